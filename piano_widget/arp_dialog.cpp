/*
 * Builds a tool window that edits the arpeggiator settings through two callbacks: one returns the
 * current PianoParams, the other writes a single key and value. The constructor creates the
 * controls, lays each out in a labelled row, connects every control's change signal to _set with
 * its arp_ key, and then fills the controls from the getter. Because the connections are made
 * before _load_values runs, a stored value that differs from a control's starting state is also
 * written back through the setter.
 */
#include "piano_widget/arp_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace piano {

namespace {

// Formats a value for the percent labels, e.g. 70 becomes "70%".
QString percent(int v) { return QString::number(v) + QLatin1Char('%'); }

// Returns a new row of label, control and optional trailing widget; the caller's layout takes the
// row when it adds it.
QHBoxLayout* labelled_row(const QString& text, QWidget* control, QWidget* trailing = nullptr)
{
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(text));
    row->addWidget(control);
    if (trailing)
        row->addWidget(trailing);
    return row;
}

}  // namespace

ArpDialog::ArpDialog(QWidget* parent, ParamGetter get_params_cb, ParamSetter set_params_cb)
    : QDialog(parent), getp(std::move(get_params_cb)), setp(std::move(set_params_cb))
{
    setWindowTitle(QStringLiteral("Arpeggiator"));
    setWindowFlags(windowFlags() | Qt::Tool);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);

    pattern_cb = new QComboBox();
    pattern_cb->addItems({"Up", "Down", "UpDown", "Random", "As-Listed"});
    subdiv_cb = new QComboBox();
    subdiv_cb->addItems({"1/4", "1/8", "1/8T", "1/16", "1/32"});
    gate_slider = new QSlider(Qt::Horizontal);
    gate_slider->setRange(10, 100);
    gate_val = new QLabel();
    swing_slider = new QSlider(Qt::Horizontal);
    swing_slider->setRange(0, 75);
    swing_val = new QLabel();
    octaves_spin = new QSpinBox();
    octaves_spin->setRange(1, 4);
    enable_box = new QCheckBox(QStringLiteral("Enable Arpeggiator"));

    layout->addLayout(labelled_row(QStringLiteral("Pattern"), pattern_cb));
    layout->addLayout(labelled_row(QStringLiteral("Subdivision"), subdiv_cb));
    layout->addLayout(labelled_row(QStringLiteral("Gate %"), gate_slider, gate_val));
    layout->addLayout(labelled_row(QStringLiteral("Swing %"), swing_slider, swing_val));
    layout->addLayout(labelled_row(QStringLiteral("Octave Range"), octaves_spin));
    layout->addWidget(enable_box);
    layout->addStretch();

    connect(pattern_cb, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { _set("arp_pattern", t.toStdString()); });
    connect(subdiv_cb, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { _set("arp_subdiv", t.toStdString()); });
    connect(gate_slider, &QSlider::valueChanged, this, [this](int v) {
        gate_val->setText(percent(v));
        _set("arp_gate", v);
    });
    connect(swing_slider, &QSlider::valueChanged, this, [this](int v) {
        swing_val->setText(percent(v));
        _set("arp_swing", v);
    });
    connect(octaves_spin, &QSpinBox::valueChanged, this, [this](int v) { _set("arp_octaves", v); });
    connect(enable_box, &QCheckBox::toggled, this, [this](bool on) { _set("arp_on", on); });

    // Without a getter the controls keep their construction defaults and nothing is written.
    if (getp)
        _load_values();
}

// With no setter a change only shows in the dialog.
void ArpDialog::_set(const std::string& k, const sound::ParamValue& v)
{
    if (setp)
        setp(k, v);
}

void ArpDialog::_load_values()
{
    const sound::PianoParams& p = getp();
    pattern_cb->setCurrentText(QString::fromStdString(sound::param_text(p, "arp_pattern", "Up")));
    subdiv_cb->setCurrentText(QString::fromStdString(sound::param_text(p, "arp_subdiv", "1/8")));
    // 70 and 0 are used when the keys are absent; the result is narrowed to int for the sliders.
    const int gate = static_cast<int>(sound::param_trunc(p, "arp_gate", 70));
    const int swing = static_cast<int>(sound::param_trunc(p, "arp_swing", 0));
    gate_slider->setValue(gate);
    swing_slider->setValue(swing);
    octaves_spin->setValue(static_cast<int>(sound::param_trunc(p, "arp_octaves", 1)));
    enable_box->setChecked(sound::param_flag(p, "arp_on"));
    // The labels are set here because setValue emits valueChanged only when the value changes: a
    // stored swing of 0 matches the slider's starting 0, so no signal would fill its label.
    gate_val->setText(percent(gate));
    swing_val->setText(percent(swing));
}

}  // namespace piano
