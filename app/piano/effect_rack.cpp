/*
 * Holds the panel's piano parameter values and the launcher buttons that each open one dialog.
 * launchers() builds, once, a table from the sound library's effect dialogs with each launcher's
 * button text, key and the id of its on switch. A click, openDialog or closeDialog first sets that
 * switch to the button's state, then opens, raises or closes the key's single dialog. Dialogs
 * write back through set(), which emits paramChanged. A dialog that finishes on its own unchecks
 * its button and switch and is deleted later.
 */
#include "app/piano/effect_rack.h"

#include "app/piano/arp_dialog.h"
#include "app/piano/flow_layout.h"
#include "core/sound/effect_params.h"

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace piano {

namespace {

const EffectRack::Launcher* find_launcher(const std::string& key)
{
    for (const auto& entry : EffectRack::launchers())
        if (key == entry.key)
            return &entry;
    return nullptr;
}

std::string on_key_of(const std::string& key)
{
    const EffectRack::Launcher* entry = find_launcher(key);
    // Empty both for an unknown key and for a launcher without an on switch; callers test for
    // empty.
    return entry ? entry->on_key : std::string();
}

}  // namespace

const std::vector<EffectRack::Launcher>& EffectRack::launchers()
{
    // Built on first call and kept for the program's life, so the returned reference and the
    // addresses from find_launcher stay valid.
    static const std::vector<Launcher> table = [] {
        std::vector<Launcher> row;
        for (const sound::EffectDialogInfo& d : sound::effect_dialogs()) {
            const sound::EffectParam* on = sound::dialog_switch(d.key);
            row.push_back({std::string(d.launcher_text), std::string(d.key),
                           on ? std::string(on->id) : std::string()});
        }
        return row;
    }();
    return table;
}

EffectRack::EffectRack(QWidget* panel)
    : QObject(panel), _panel(panel), _values(sound::default_piano_params()),
      _factory([this](const std::string& key) { return _make_dialog(key); })
{
}

const sound::ParamValue& EffectRack::value(const std::string& id) const
{
    const auto it = _values.find(id);
    if (it == _values.end())
        throw std::out_of_range("no piano parameter \"" + id + "\"");
    return it->second;
}

bool EffectRack::set(const std::string& id, const sound::ParamValue& value)
{
    const auto it = _values.find(id);
    if (it == _values.end())
        return false;
    it->second = value;
    emit paramChanged(id);
    return true;
}

QWidget* EffectRack::buildLauncherRow()
{
    auto* row_widget = new QWidget();
    auto* row = new FlowLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    for (const Launcher& entry : launchers()) {
        auto* btn = new QPushButton(QString::fromStdString(entry.text));
        btn->setCheckable(true);
        btn->setSizePolicy(QSizePolicy::Expanding, btn->sizePolicy().verticalPolicy());
        // Starts checked only when the launcher has a switch and that switch is on.
        btn->setChecked(!entry.on_key.empty() && sound::param_flag(_values, entry.on_key));
        const std::string key = entry.key;
        connect(btn, &QPushButton::clicked, this,
                [this, key, btn] { handleLauncherClick(key, btn); });
        row->addWidget(btn);
        _buttons[key] = btn;
    }
    return row_widget;
}

QPushButton* EffectRack::button(const std::string& key) const
{
    const auto it = _buttons.find(key);
    return it == _buttons.end() ? nullptr : it->second;
}

QDialog* EffectRack::dialog(const std::string& key) const
{
    const auto it = _dialogs.find(key);
    // The QPointer turns null once its dialog is destroyed, so a deleted dialog reads as none.
    return it == _dialogs.end() ? nullptr : it->second.data();
}

void EffectRack::openDialog(const std::string& key) { _click(key, true); }

void EffectRack::closeDialog(const std::string& key) { _click(key, false); }

void EffectRack::_click(const std::string& key, bool checked)
{
    QPushButton* btn = button(key);
    if (!btn)
        return;
    // setChecked does not emit clicked, so the handler is called directly.
    btn->setChecked(checked);
    handleLauncherClick(key, btn);
}

void EffectRack::setDialogFactory(DialogFactory make) { _factory = std::move(make); }

QDialog* EffectRack::_make_dialog(const std::string& key)
{
    // All writes go through set(), so a dialog writing an unknown id changes nothing.
    ParamSetter setter = [this](const std::string& k, const sound::ParamValue& v) { set(k, v); };
    if (key == "arp")
        return new ArpDialog(
            _panel, [this]() -> const sound::PianoParams& { return _values; }, setter);
    QDialog* dialog = make_effect_dialog(key, _values, std::move(setter), _panel);
    if (!dialog)
        throw std::invalid_argument("no dialog for this launcher");
    return dialog;
}

void EffectRack::handleLauncherClick(const std::string& key, QPushButton* btn)
{
    const std::string on_key = on_key_of(key);
    const bool checked = btn->isChecked();
    // The switch follows the button before any dialog work, even when a dialog is already open.
    if (!on_key.empty())
        set(on_key, checked);

    // operator[] creates a null entry the first time a key is used.
    QPointer<QDialog>& open = _dialogs[key];
    if (!checked) {
        if (open) {
            QDialog* dialog = open;
            // The entry is cleared before close(), so if close() ends in finished, the handler
            // finds no entry of its own to clear and only unchecks the button and schedules
            // deletion.
            open = nullptr;
            dialog->close();
        }
        return;
    }
    if (open) {
        // An open dialog is brought forward; a key never has two dialogs.
        open->raise();
        open->activateWindow();
        return;
    }

    try {
        QDialog* dialog = _factory(key);
        if (!dialog)
            throw std::runtime_error("no dialog was built");
        open = dialog;
        connect(dialog, &QDialog::finished, this,
                [this, key, btn, dialog] { _on_dialog_finished(key, btn, dialog); });
        if (!on_key.empty()) {
            // For an effect with a switch, the first check box found is checked to match the
            // switch; its toggled connection writes true again.
            if (auto* box = dialog->findChild<QCheckBox*>())
                box->setChecked(true);
        }
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    } catch (const std::exception& e) {
        // The failure is only printed, flushed so it shows at once.
        std::printf("Error opening dialog %s: %s\n", key.c_str(), e.what());
        std::fflush(stdout);
        if (open) {
            // Built but not shown: it never opens, and nothing keeps it.
            QDialog* dialog = open;
            open = nullptr;
            dialog->deleteLater();
        }
        // Button and switch go back to off, as if the dialog had never been asked for.
        btn->setChecked(false);
        if (!on_key.empty())
            set(on_key, false);
    }
}

void EffectRack::_on_dialog_finished(const std::string& key, QPushButton* btn, QDialog* dialog)
{
    btn->setChecked(false);
    const std::string on_key = on_key_of(key);
    if (!on_key.empty())
        set(on_key, false);
    QPointer<QDialog>& open = _dialogs[key];
    // The entry is cleared only if it still points at this dialog; otherwise it was already
    // cleared or replaced.
    if (open == dialog)
        open = nullptr;
    // A finished dialog is never shown again.
    dialog->deleteLater();
}

}  // namespace piano
