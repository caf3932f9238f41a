#pragma once

#include "app/piano/effect_dialogs.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace piano {

class Arpeggiator;

using ParamGetter = std::function<const sound::PianoParams&()>;

// The arpeggiator's settings: a modeless tool window writing every change at once.
class ArpDialog : public QDialog {
    Q_OBJECT
public:
    ArpDialog(QWidget* parent, ParamGetter get_params_cb, ParamSetter set_params_cb);

    void _set(const std::string& k, const sound::ParamValue& v);

    ParamGetter getp;
    ParamSetter setp;
    QComboBox* pattern_cb = nullptr;
    QComboBox* subdiv_cb = nullptr;
    QSlider* gate_slider = nullptr;
    QLabel* gate_val = nullptr;
    QSlider* swing_slider = nullptr;
    QLabel* swing_val = nullptr;
    QSpinBox* octaves_spin = nullptr;
    QCheckBox* enable_box = nullptr;
    // Live-play controls of the arpeggiator itself (not piano parameters): "Latch" keeps it
    // running after the chord is released; "Repeats" plays the pattern 1–16 times or, at ∞,
    // until stopped.
    QCheckBox* latch_box = nullptr;
    QSpinBox* repeats_spin = nullptr;

    // The arpeggiator the latch and repeats drive: the one among the parent's children
    // unless set here.
    void set_arpeggiator(Arpeggiator* arp);

private:
    void _load_values();
    void _load_live_values();

    Arpeggiator* _arp = nullptr;
};

}  // namespace piano
