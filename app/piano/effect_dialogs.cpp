/*
 * Builds the effect tool windows from the sound parameter table. The key constructor takes its
 * title from the table and adds one row per listed parameter: a check box for an enable switch, a
 * combo box for a choice, a slider with a value label for a number. Each control reads its
 * starting value from params once, while it is built, and sends each later change through the
 * setter. The seven subclasses only supply a key, and make_effect_dialog builds the class whose
 * key matches.
 */
#include "app/piano/effect_dialogs.h"

#include "core/sound/effect_params.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace piano {

namespace {

// The C library rounds the exact binary value, so 0.125 shows as 0.12 like every other
// correctly rounded formatter; Qt's own formatting would show 0.13.
QString two_decimals(double value)
{
    char text[64];
    // The digits, sign and point this produces are ASCII, so fromLatin1 reads them unchanged.
    std::snprintf(text, sizeof text, "%.2f", value);
    return QString::fromLatin1(text);
}

}  // namespace

BaseEffectDialog::BaseEffectDialog(const QString& title, const sound::PianoParams& params_,
                                   ParamSetter setp_cb, QWidget* parent)
    : QDialog(parent), params(params_), _setp(std::move(setp_cb))
{
    setWindowTitle(title);
    // Qt::Tool makes it a tool window of its parent rather than an ordinary top-level window.
    setWindowFlags(windowFlags() | Qt::Tool);
    setMinimumWidth(360);
    // The one layout that _enable_box and _add_controls append to; this constructor adds nothing
    // else.
    _layout = new QVBoxLayout(this);
}

namespace {

QString text_of(std::string_view text)
{
    // A string_view need not end in a NUL, so the size is passed explicitly.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString title_of(std::string_view key)
{
    const sound::EffectDialogInfo* info = sound::find_effect_dialog(key);
    // A key with no table entry shows the key itself as the title.
    return info ? text_of(info->title) : text_of(key);
}

}  // namespace

BaseEffectDialog::BaseEffectDialog(std::string_view key, const sound::PianoParams& params_,
                                   ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(title_of(key), params_, std::move(setp_cb), parent)
{
    // The delegated constructor has built the window and layout by now, so the controls can be
    // added.
    _add_controls(key);
}

std::pair<QHBoxLayout*, QSlider*> BaseEffectDialog::_row(const QString& label_text, int slider_min,
                                                         int slider_max, int value_int,
                                                         std::function<void(int)> on_change_int)
{
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(label_text);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(slider_min, slider_max);
    // The value is set before the connection below, so building the row writes nothing back
    // through the callback.
    slider->setValue(value_int);
    auto* value_label = new QLabel(QString::number(value_int));
    row->addWidget(label);
    row->addWidget(slider);
    row->addWidget(value_label);
    connect(slider, &QSlider::valueChanged, this,
            [value_label, on_change = std::move(on_change_int)](int v) {
                value_label->setText(QString::number(v));
                on_change(v);
            });
    return {row, slider};
}

std::pair<QHBoxLayout*, QSlider*>
BaseEffectDialog::_row_float(const QString& label_text, int slider_min, int slider_max,
                             double value_float, int scale,
                             std::function<void(double)> on_change_float)
{
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(label_text);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(slider_min, slider_max);
    // Halves go to even: 0.125 starts at 12, not 13.
    slider->setValue(static_cast<int>(std::nearbyint(value_float * scale)));
    auto* value_label = new QLabel(two_decimals(value_float));
    row->addWidget(label);
    row->addWidget(slider);
    row->addWidget(value_label);
    connect(slider, &QSlider::valueChanged, this,
            [value_label, scale, on_change = std::move(on_change_float)](int v) {
                // Example: with scale 100, slider position 37 gives 0.37, shown as "0.37" and
                // passed on.
                const double value = static_cast<double>(v) / scale;
                value_label->setText(two_decimals(value));
                on_change(value);
            });
    return {row, slider};
}

QCheckBox* BaseEffectDialog::_enable_box(const QString& text, const std::string& on_key)
{
    auto* box = new QCheckBox(text);
    // Checked before the connection, so building writes nothing. Because toggled also fires for
    // setChecked, a later programmatic check writes through _setp too.
    box->setChecked(sound::param_flag(params, on_key));
    connect(box, &QCheckBox::toggled, this, [this, on_key](bool on) { _setp(on_key, on); });
    _layout->addWidget(box);
    return box;
}

void BaseEffectDialog::_add_controls(std::string_view dialog)
{
    // Rows appear in the order the table lists the dialog's parameters.
    for (const sound::EffectParam* p : sound::dialog_params(dialog)) {
        // The id is copied into a string so each lambda holds its own copy, not a view.
        const std::string id(p->id);
        const QString label = QString::fromUtf8(p->label.data(), qsizetype(p->label.size()));
        switch (p->control) {
        // _enable_box adds its box to the layout itself; the other branches return layouts that
        // are added here.
        case sound::ParamControl::EnableBox: _enable_box(label, id); break;
        case sound::ParamControl::Choice: _layout->addLayout(_choice_row(label, *p)); break;
        case sound::ParamControl::DecimalSlider:
            // Real values use the parameter's scale, so the slider counts in steps of 1/scale.
            _layout->addLayout(_row_float(label, p->slider_min(), p->slider_max(),
                                          sound::param_real(params, id), p->scale,
                                          [this, id](double v) { _setp(id, v); })
                                   .first);
            break;
        case sound::ParamControl::Slider:
        case sound::ParamControl::PercentSlider:
        case sound::ParamControl::Spin:
            // These three kinds share the integer row: slider_position maps the stored value to a
            // slider step, and slider_value maps a step back before it is written.
            _layout->addLayout(_row(label, p->slider_min(), p->slider_max(),
                                    sound::slider_position(*p, sound::param_real(params, id)),
                                    [this, p, id](int v) { _setp(id, sound::slider_value(*p, v)); })
                                   .first);
            break;
        }
    }
    // The stretch keeps the rows packed at the top when the window is taller.
    _layout->addStretch();
}

QHBoxLayout* BaseEffectDialog::_choice_row(const QString& label_text, const sound::EffectParam& p)
{
    const std::string id(p.id);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(label_text));
    auto* choices = new QComboBox();
    for (std::string_view choice : p.choices)
        choices->addItem(QString::fromUtf8(choice.data(), qsizetype(choice.size())));
    // Set before connecting, so this writes nothing back. On a non-editable combo box, text
    // matching no item leaves the selection where it was.
    choices->setCurrentText(QString::fromStdString(sound::param_text(params, id)));
    connect(choices, &QComboBox::currentTextChanged, this,
            [this, id](const QString& text) { _setp(id, text.toStdString()); });
    row->addWidget(choices);
    return row;
}

// Each subclass passes its own KEY to the key constructor, which builds the title and controls.
ReverbDialog::ReverbDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(KEY, params, std::move(setp_cb), parent)
{
}

DelayDialog::DelayDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(KEY, params, std::move(setp_cb), parent)
{
}

ChorusDialog::ChorusDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(KEY, params, std::move(setp_cb), parent)
{
}

TremoloDialog::TremoloDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(KEY, params, std::move(setp_cb), parent)
{
}

DistortionDialog::DistortionDialog(const sound::PianoParams& params, ParamSetter setp_cb,
                                   QWidget* parent)
    : BaseEffectDialog(KEY, params, std::move(setp_cb), parent)
{
}

FilterDialog::FilterDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(KEY, params, std::move(setp_cb), parent)
{
}

CompressorDialog::CompressorDialog(const sound::PianoParams& params, ParamSetter setp_cb,
                                   QWidget* parent)
    : BaseEffectDialog(KEY, params, std::move(setp_cb), parent)
{
}

namespace {

template <typename... Dialogs>
QDialog* make_one_of(std::string_view key, const sound::PianoParams& params, ParamSetter& setter,
                     QWidget* parent)
{
    QDialog* made = nullptr;
    // The first class whose key it is builds the dialog.
    (void)((key == Dialogs::KEY && (made = new Dialogs(params, std::move(setter), parent))) || ...);
    return made;
}

}  // namespace

QDialog* make_effect_dialog(std::string_view key, const sound::PianoParams& params,
                            ParamSetter setter, QWidget* parent)
{
    // "arp" matches none of these keys, so it gets nullptr here.
    return make_one_of<ReverbDialog, DelayDialog, ChorusDialog, TremoloDialog, DistortionDialog,
                       FilterDialog, CompressorDialog>(key, params, setter, parent);
}

}  // namespace piano
