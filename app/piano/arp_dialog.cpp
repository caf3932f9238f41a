/*
 * Builds the arpeggiator's settings dialog. The parameter controls take their labels, choices and
 * ranges from sound::effect_param, and each change goes straight out through the setter callback
 * as a named value. Latch and repeats are not parameters: they drive an Arpeggiator object
 * directly and are disabled while none is attached. At construction the current values are read
 * through the getter, if there is one, and the arpeggiator is looked up among the parent's
 * children.
 */
#include "app/piano/arp_dialog.h"

#include "app/piano/arpeggiator.h"

#include "core/sound/effect_params.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace piano {

namespace {

QString percent(int v) { return QString::number(v) + QLatin1Char('%'); }

QString text_of(std::string_view text)
{
    // The explicit size means the view needs no terminating zero.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString label_of(const char* id) { return text_of(sound::effect_param(id).label); }

QStringList choices_of(const char* id)
{
    QStringList items;
    for (std::string_view choice : sound::effect_param(id).choices)
        items << text_of(choice);
    return items;
}

template <typename Control>
void set_range_of(Control* control, const char* id)
{
    const sound::EffectParam& p = sound::effect_param(id);
    control->setRange(p.slider_min(), p.slider_max());
}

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
    // Qt::Tool makes it a tool window that floats over its parent.
    setWindowFlags(windowFlags() | Qt::Tool);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);

    pattern_cb = new QComboBox();
    pattern_cb->addItems(choices_of("arp_pattern"));
    subdiv_cb = new QComboBox();
    subdiv_cb->addItems(choices_of("arp_subdiv"));
    gate_slider = new QSlider(Qt::Horizontal);
    set_range_of(gate_slider, "arp_gate");
    gate_val = new QLabel();
    swing_slider = new QSlider(Qt::Horizontal);
    set_range_of(swing_slider, "arp_swing");
    swing_val = new QLabel();
    octaves_spin = new QSpinBox();
    set_range_of(octaves_spin, "arp_octaves");
    enable_box = new QCheckBox(label_of("arp_on"));
    latch_box = new QCheckBox(QStringLiteral("Latch"));
    repeats_spin = new QSpinBox();
    // The lowest value stands for "no end", shown as ∞.
    repeats_spin->setRange(ARP_REPEAT_FOREVER, 16);
    repeats_spin->setSpecialValueText(QStringLiteral("∞"));

    layout->addLayout(labelled_row(label_of("arp_pattern"), pattern_cb));
    layout->addLayout(labelled_row(label_of("arp_subdiv"), subdiv_cb));
    layout->addLayout(labelled_row(label_of("arp_gate"), gate_slider, gate_val));
    layout->addLayout(labelled_row(label_of("arp_swing"), swing_slider, swing_val));
    layout->addLayout(labelled_row(label_of("arp_octaves"), octaves_spin));
    layout->addWidget(enable_box);
    auto* live_row = new QHBoxLayout();
    live_row->addWidget(latch_box);
    live_row->addStretch();
    live_row->addWidget(new QLabel(QStringLiteral("Repeats")));
    live_row->addWidget(repeats_spin);
    layout->addLayout(live_row);
    layout->addStretch();

    // The combos send the item text as the parameter value, not its index.
    connect(pattern_cb, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { _set("arp_pattern", t.toStdString()); });
    connect(subdiv_cb, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { _set("arp_subdiv", t.toStdString()); });
    // The handler refreshes the label, but setValue emits nothing when the value is unchanged. For
    // that reason _load_values also sets both label texts itself.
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

    connect(latch_box, &QCheckBox::toggled, this, [this](bool on) {
        // With no arpeggiator these boxes are disabled, but the null check still guards each
        // change.
        if (_arp)
            _arp->set_latch(on);
    });
    connect(repeats_spin, &QSpinBox::valueChanged, this, [this](int v) {
        if (_arp)
            _arp->set_repeats(v);
    });

    // The connections already exist, so every control that this load changes also writes its value
    // back through setp during construction.
    if (getp)
        _load_values();
    // A null parent means no arpeggiator, so latch and repeats start disabled.
    set_arpeggiator(parent ? parent->findChild<Arpeggiator*>() : nullptr);
}

void ArpDialog::set_arpeggiator(Arpeggiator* arp)
{
    _arp = arp;
    _load_live_values();
}

void ArpDialog::_load_live_values()
{
    // The blockers keep the values just read from the arpeggiator from being sent back to it.
    const QSignalBlocker latch_blocker(latch_box);
    const QSignalBlocker repeats_blocker(repeats_spin);
    latch_box->setEnabled(_arp != nullptr);
    repeats_spin->setEnabled(_arp != nullptr);
    // Without an arpeggiator the boxes show latched and ∞ as placeholders.
    latch_box->setChecked(_arp ? _arp->latch() : true);
    repeats_spin->setValue(_arp ? _arp->repeats() : ARP_REPEAT_FOREVER);
}

void ArpDialog::_set(const std::string& k, const sound::ParamValue& v)
{
    // With no setter, changes are dropped.
    if (setp)
        setp(k, v);
}

void ArpDialog::_load_values()
{
    // getp is called unchecked; the constructor calls this only when a getter was given.
    const sound::PianoParams& p = getp();
    pattern_cb->setCurrentText(QString::fromStdString(sound::param_text(p, "arp_pattern")));
    subdiv_cb->setCurrentText(QString::fromStdString(sound::param_text(p, "arp_subdiv")));
    const int gate = static_cast<int>(sound::param_trunc(p, "arp_gate"));
    const int swing = static_cast<int>(sound::param_trunc(p, "arp_swing"));
    gate_slider->setValue(gate);
    swing_slider->setValue(swing);
    octaves_spin->setValue(static_cast<int>(sound::param_trunc(p, "arp_octaves")));
    enable_box->setChecked(sound::param_flag(p, "arp_on"));
    gate_val->setText(percent(gate));
    swing_val->setText(percent(swing));
}

}  // namespace piano
