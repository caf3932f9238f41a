/*
 * Builds the effect settings tool windows on one base dialog. BaseEffectDialog holds the params
 * given at construction, the setter callback and a vertical layout; each effect's constructor adds
 * an optional enable checkbox and slider rows to that layout, reads starting values from the
 * params and sends every change through the setter with the effect's key. Integer rows pass the
 * slider value as it is; float rows keep value × scale on the slider, rounding halves to even, and
 * show two decimals. Building a dialog writes nothing, since each control gets its value before
 * its signal is connected.
 */
#include "piano_widget/effect_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace piano {

namespace {

// Rounds halves to even, as the rows' start positions require (0.125 × 100 is 12, not 13).
int round_half_even(double value) { return static_cast<int>(std::nearbyint(value)); }

// The C library rounds the exact binary value, so 0.125 shows as 0.12 like every other
// correctly rounded formatter; Qt's own formatting would show 0.13.
QString two_decimals(double value)
{
    // snprintf truncates text that would not fit and always terminates the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return QString::fromLatin1(text);
}

}  // namespace

// The layout is created here so that every subclass constructor can add to _layout.
BaseEffectDialog::BaseEffectDialog(const QString& title, const sound::PianoParams& params_,
                                   ParamSetter setp_cb, QWidget* parent)
    : QDialog(parent), params(params_), _setp(std::move(setp_cb))
{
    setWindowTitle(title);
    setWindowFlags(windowFlags() | Qt::Tool);
    setMinimumWidth(360);
    _layout = new QVBoxLayout(this);
}

// Integer row: the slider gets value_int before the connection, so building the row writes
// nothing; each later move updates the number label and then calls on_change with the raw slider
// value. Returns the row for the caller to add and the slider.
std::pair<QHBoxLayout*, QSlider*> BaseEffectDialog::_row(const QString& label_text,
                                                         int slider_min, int slider_max,
                                                         int value_int,
                                                         std::function<void(int)> on_change_int)
{
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(label_text);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(slider_min, slider_max);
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

// Float row: the slider holds value × scale and each move reports slider / scale. With scale 100,
// a stored 0.125 sets the slider to 12 and shows "0.12", and moving the slider to 37 reports 0.37.
std::pair<QHBoxLayout*, QSlider*> BaseEffectDialog::_row_float(
    const QString& label_text, int slider_min, int slider_max, double value_float, int scale,
    std::function<void(double)> on_change_float)
{
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(label_text);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(slider_min, slider_max);
    slider->setValue(round_half_even(value_float * scale));
    // The label shows the stored value itself, so before any move it can differ from slider /
    // scale, e.g. 0.123 shows "0.12" beside a slider at 12.
    auto* value_label = new QLabel(two_decimals(value_float));
    row->addWidget(label);
    row->addWidget(slider);
    row->addWidget(value_label);
    connect(slider, &QSlider::valueChanged, this,
            [value_label, scale, on_change = std::move(on_change_float)](int v) {
                const double value = static_cast<double>(v) / scale;
                value_label->setText(two_decimals(value));
                on_change(value);
            });
    return {row, slider};
}

// The box goes straight into _layout, so it sits above every row added after it; it is checked
// from on_key's flag before the connection, so only user toggles write on_key.
QCheckBox* BaseEffectDialog::_enable_box(const QString& text, const std::string& on_key)
{
    auto* box = new QCheckBox(text);
    box->setChecked(sound::param_flag(params, on_key));
    connect(box, &QCheckBox::toggled, this, [this, on_key](bool on) { _setp(on_key, on); });
    _layout->addWidget(box);
    return box;
}

double BaseEffectDialog::_stored_real(const std::string& key, double fallback) const
{
    return sound::param_real(params, key, fallback);
}

// Scales before rounding, e.g. comp_ratio 4.0 with factor 10 gives a slider position of 40.
int BaseEffectDialog::_stored_int(const std::string& key, double fallback, double factor) const
{
    return round_half_even(_stored_real(key, fallback) * factor);
}

// Mix slider 0–100 stands for 0.00–1.00.
ReverbDialog::ReverbDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(QStringLiteral("Reverb"), params, std::move(setp_cb), parent)
{
    _enable_box(QStringLiteral("Enable Reverb"), "reverb_on");
    _layout->addLayout(_row_float(QStringLiteral("Mix"), 0, 100, _stored_real("reverb_mix", 0.2),
                                  100, [this](double v) { _setp("reverb_mix", v); })
                           .first);
    _layout->addStretch();
}

DelayDialog::DelayDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(QStringLiteral("Delay"), params, std::move(setp_cb), parent)
{
    _enable_box(QStringLiteral("Enable Delay"), "delay_on");

    // The tempo row is built by hand because it writes the chosen text, not a number.
    auto* tempo_row = new QHBoxLayout();
    tempo_row->addWidget(new QLabel(QStringLiteral("Tempo")));
    auto* tempo = new QComboBox();
    tempo->addItems({"1/2", "1/4", "1/8", "1/16", "1/8T"});
    // this->params names the base class member, not the constructor argument of the same name; a
    // stored text not in the list leaves the first item, "1/2", shown without writing it.
    tempo->setCurrentText(
        QString::fromStdString(sound::param_text(this->params, "delay_tempo", "1/4")));
    connect(tempo, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { _setp("delay_tempo", text.toStdString()); });
    tempo_row->addWidget(tempo);
    _layout->addLayout(tempo_row);

    // Feedback stops at 0.95 (slider 95).
    _layout->addLayout(_row_float(QStringLiteral("Feedback"), 0, 95,
                                  _stored_real("delay_feedback", 0.5), 100,
                                  [this](double v) { _setp("delay_feedback", v); })
                           .first);
    _layout->addLayout(_row_float(QStringLiteral("Mix"), 0, 100, _stored_real("delay_mix", 0.25),
                                  100, [this](double v) { _setp("delay_mix", v); })
                           .first);
    _layout->addStretch();
}

ChorusDialog::ChorusDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(QStringLiteral("Chorus"), params, std::move(setp_cb), parent)
{
    _enable_box(QStringLiteral("Enable Chorus"), "chorus_on");
    // Depth is an integer slider but written as a real number: slider 8 writes 8.0.
    _layout->addLayout(_row(QStringLiteral("Depth (ms)"), 1, 20, _stored_int("chorus_depth", 8.0),
                            [this](int v) { _setp("chorus_depth", static_cast<double>(v)); })
                           .first);
    // Rate slider 1–200 covers 0.01–2.00 Hz in steps of 0.01.
    _layout->addLayout(_row_float(QStringLiteral("Rate (Hz)"), 1, 200,
                                  _stored_real("chorus_rate", 0.25), 100,
                                  [this](double v) { _setp("chorus_rate", v); })
                           .first);
    _layout->addLayout(_row_float(QStringLiteral("Mix"), 0, 100, _stored_real("chorus_mix", 0.3),
                                  100, [this](double v) { _setp("chorus_mix", v); })
                           .first);
    _layout->addStretch();
}

TremoloDialog::TremoloDialog(const sound::PianoParams& params, ParamSetter setp_cb,
                             QWidget* parent)
    : BaseEffectDialog(QStringLiteral("Tremolo"), params, std::move(setp_cb), parent)
{
    _enable_box(QStringLiteral("Enable Tremolo"), "trem_on");
    // Tremolo rate 1–1200 covers 0.01–12.00 Hz.
    _layout->addLayout(_row_float(QStringLiteral("Rate (Hz)"), 1, 1200,
                                  _stored_real("trem_rate", 5.0), 100,
                                  [this](double v) { _setp("trem_rate", v); })
                           .first);
    _layout->addLayout(_row_float(QStringLiteral("Depth"), 0, 100,
                                  _stored_real("trem_depth", 0.5), 100,
                                  [this](double v) { _setp("trem_depth", v); })
                           .first);
    _layout->addStretch();
}

DistortionDialog::DistortionDialog(const sound::PianoParams& params, ParamSetter setp_cb,
                                   QWidget* parent)
    : BaseEffectDialog(QStringLiteral("Distortion"), params, std::move(setp_cb), parent)
{
    _enable_box(QStringLiteral("Enable Distortion"), "dist_on");
    // Drive slider 10–400 covers 0.10–4.00.
    _layout->addLayout(_row_float(QStringLiteral("Drive"), 10, 400,
                                  _stored_real("dist_drive", 1.0), 100,
                                  [this](double v) { _setp("dist_drive", v); })
                           .first);
    _layout->addStretch();
}

// Filters have no enable box; both cutoffs are written as integers and start from a stored default
// of 0.
FilterDialog::FilterDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent)
    : BaseEffectDialog(QStringLiteral("Filters"), params, std::move(setp_cb), parent)
{
    _layout->addLayout(_row(QStringLiteral("High-Pass (Hz)"), 0, 5000, _stored_int("hp_cut", 0),
                            [this](int v) { _setp("hp_cut", v); })
                           .first);
    _layout->addLayout(_row(QStringLiteral("Low-Pass (Hz)"), 0, 20000, _stored_int("lp_cut", 0),
                            [this](int v) { _setp("lp_cut", v); })
                           .first);
    _layout->addStretch();
}

CompressorDialog::CompressorDialog(const sound::PianoParams& params, ParamSetter setp_cb,
                                   QWidget* parent)
    : BaseEffectDialog(QStringLiteral("Compressor"), params, std::move(setp_cb), parent)
{
    _enable_box(QStringLiteral("Enable Compressor"), "comp_on");
    _layout->addLayout(_row(QStringLiteral("Threshold (dB)"), -40, 0,
                            _stored_int("comp_thr", -18), [this](int v) { _setp("comp_thr", v); })
                           .first);
    // Ratio is shown ×10: a stored 4.0 puts the slider at 40, and moving it to 25 writes 2.5; the
    // value written is never below 1.0.
    _layout->addLayout(_row(QStringLiteral("Ratio x:1 (x10)"), 10, 200,
                            _stored_int("comp_ratio", 4.0, 10.0),
                            [this](int v) {
                                _setp("comp_ratio", std::max(1.0, static_cast<double>(v) / 10.0));
                            })
                           .first);
    // Makeup, attack and release write the slider integer directly; a stored real starts the
    // slider rounded half to even, e.g. 2.5 dB starts at 2.
    _layout->addLayout(_row(QStringLiteral("Makeup (dB)"), 0, 24, _stored_int("comp_makeup", 3.0),
                            [this](int v) { _setp("comp_makeup", v); })
                           .first);
    _layout->addLayout(_row(QStringLiteral("Attack (ms)"), 1, 100,
                            _stored_int("comp_attack", 5.0),
                            [this](int v) { _setp("comp_attack", v); })
                           .first);
    _layout->addLayout(_row(QStringLiteral("Release (ms)"), 10, 500,
                            _stored_int("comp_release", 50.0),
                            [this](int v) { _setp("comp_release", v); })
                           .first);
    _layout->addStretch();
}

}  // namespace piano
