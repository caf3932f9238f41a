/*
 * Builds the row of effect launcher buttons and opens, raises and closes each effect's dialog. A
 * static table pairs each label with a dialog key and an optional on-flag parameter. A button
 * toggles that flag and its dialog, which is tracked per key in _dialogs, and a dialog's finish
 * unchecks the button and clears the flag. Every parameter edit goes through _set_param, which
 * refreshes the arp step timing for arp_ keys.
 */
#include "piano_widget/piano_widget.h"

#include "piano_widget/arp_dialog.h"
#include "piano_widget/effect_dialogs.h"
#include "piano_widget/flow_layout.h"

#include <QCheckBox>
#include <QPushButton>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace piano {

const std::vector<PianoWidget::Launcher>& PianoWidget::launchers()
{
    // Built once; entry order is button order. An entry with no on_key, such as Filters, only
    // opens its dialog.
    static const std::vector<Launcher> table = {
        {"Reverb…", "reverb", "reverb_on"},
        {"Delay…", "delay", "delay_on"},
        {"Chorus…", "chorus", "chorus_on"},
        {"Tremolo…", "tremolo", "trem_on"},
        {"Distortion…", "distortion", "dist_on"},
        {"Filters…", "filters", nullptr},
        {"Compressor…", "compressor", "comp_on"},
        {"Arp…", "arp", "arp_on"},
    };
    return table;
}

namespace {

// Returns a pointer into the static table, valid for the whole program; nullptr for an unknown
// key.
const PianoWidget::Launcher* find_launcher(const std::string& key)
{
    for (const auto& launcher : PianoWidget::launchers())
        if (key == launcher.key)
            return &launcher;
    return nullptr;
}

}  // namespace

QWidget* PianoWidget::_build_launcher_row()
{
    auto* launcher = new QWidget();
    auto* row = new FlowLayout(launcher);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    for (const Launcher& entry : launchers()) {
        auto* btn = new QPushButton(QString::fromUtf8(entry.text));
        btn->setCheckable(true);
        btn->setSizePolicy(QSizePolicy::Expanding, btn->sizePolicy().verticalPolicy());
        // Checked at start only when the entry has a flag and params has it set.
        btn->setChecked(entry.on_key && sound::param_flag(params, entry.on_key));
        const std::string key = entry.key;
        connect(btn, &QPushButton::clicked, this, [this, key, btn] { _open_dialog(key, btn); });
        row->addWidget(btn);
        launcher_buttons[key] = btn;
    }
    return launcher;
}

void PianoWidget::_set_param(const std::string& key, const sound::ParamValue& value)
{
    params[key] = value;
    // Prefix test: "arp_on" matches, "tremolo" does not.
    if (key.rfind("arp_", 0) == 0)
        _update_arp_step_ms();
}

QDialog* PianoWidget::_make_dialog(const std::string& key)
{
    ParamSetter setter = [this](const std::string& k, const sound::ParamValue& v) {
        _set_param(k, v);
    };
    if (key == "arp")
        return new ArpDialog(this, [this]() -> const sound::PianoParams& { return params; },
                             setter);
    if (key == "reverb")
        return new ReverbDialog(params, setter, this);
    if (key == "delay")
        return new DelayDialog(params, setter, this);
    if (key == "chorus")
        return new ChorusDialog(params, setter, this);
    if (key == "tremolo")
        return new TremoloDialog(params, setter, this);
    if (key == "distortion")
        return new DistortionDialog(params, setter, this);
    if (key == "filters")
        return new FilterDialog(params, setter, this);
    if (key == "compressor")
        return new CompressorDialog(params, setter, this);
    // _open_dialog catches this and unchecks the button.
    throw std::invalid_argument("no dialog for this launcher");
}

void PianoWidget::_open_dialog(const std::string& key, QPushButton* btn)
{
    const Launcher* launcher = find_launcher(key);
    const char* on_key = launcher ? launcher->on_key : nullptr;
    const bool checked = btn->isChecked();
    // The flag follows the button before any dialog exists; the catch below resets it if the
    // dialog cannot be made.
    if (on_key)
        _set_param(on_key, checked);

    // operator[] makes an empty entry on first use; the QPointer goes null once its dialog is
    // destroyed.
    QPointer<QDialog>& open = _dialogs[key];
    if (!checked) {
        if (open) {
            QDialog* dialog = open;
            // Cleared before close, so anything run by the close finds no entry for this dialog.
            open = nullptr;
            dialog->close();
        }
        return;
    }
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }

    try {
        QDialog* dialog = _make_dialog(key);
        open = dialog;
        connect(dialog, &QDialog::finished, this,
                [this, key, btn, dialog] { _on_dialog_finished(key, btn, dialog); });
        // The first check box found in the dialog is set to match the flag just turned on.
        if (on_key) {
            if (auto* box = dialog->findChild<QCheckBox*>())
                box->setChecked(true);
        }
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    } catch (const std::exception& e) {
        std::printf("Error opening dialog %s: %s\n", key.c_str(), e.what());
        std::fflush(stdout);
        btn->setChecked(false);
        if (on_key)
            _set_param(on_key, false);
    }
}

void PianoWidget::_on_dialog_finished(const std::string& key, QPushButton* btn, QDialog* dialog)
{
    btn->setChecked(false);
    const Launcher* launcher = find_launcher(key);
    if (launcher && launcher->on_key)
        _set_param(launcher->on_key, false);
    QPointer<QDialog>& open = _dialogs[key];
    // A newer dialog for the same key stays tracked.
    if (open == dialog)
        open = nullptr;
    // A finished dialog is never shown again.
    dialog->deleteLater();
}

}  // namespace piano
