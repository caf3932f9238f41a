#pragma once

#include "app/piano/effect_dialogs.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace piano {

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

private:
    void _load_values();
};

}  // namespace piano
