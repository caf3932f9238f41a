#pragma once

#include "core/sound/piano_params.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

class QCheckBox;
class QHBoxLayout;
class QSlider;
class QVBoxLayout;

namespace sound {
struct EffectParam;
}

namespace piano {

// The panel's single write path into PianoParams.
using ParamSetter = std::function<void(const std::string& key, const sound::ParamValue& value)>;

// A modeless tool window that writes every change at once through the panel's setter. It
// reads the live table only while it is being built.
class BaseEffectDialog : public QDialog {
    Q_OBJECT
public:
    BaseEffectDialog(const QString& title, const sound::PianoParams& params, ParamSetter setp_cb,
                     QWidget* parent);

    const sound::PianoParams& params;
    ParamSetter _setp;

protected:
    // The effect dialog of a launcher key: its title and its controls from the parameter table.
    BaseEffectDialog(std::string_view key, const sound::PianoParams& params, ParamSetter setp_cb,
                     QWidget* parent);

    // A label, a slider over [slider_min, slider_max] and a label showing the slider's value.
    std::pair<QHBoxLayout*, QSlider*> _row(const QString& label_text, int slider_min,
                                           int slider_max, int value_int,
                                           std::function<void(int)> on_change_int);
    // The same for a real value: the slider counts in steps of 1/scale, the label shows two
    // decimals.
    std::pair<QHBoxLayout*, QSlider*> _row_float(const QString& label_text, int slider_min,
                                                 int slider_max, double value_float, int scale,
                                                 std::function<void(double)> on_change_float);

    // The enable box of an effect, showing and writing its on key.
    QCheckBox* _enable_box(const QString& text, const std::string& on_key);

    // The dialog's controls as the parameter table lists them, then a stretch.
    void _add_controls(std::string_view dialog);

    QVBoxLayout* _layout;

private:
    // A label and a combo box of the parameter's choices.
    QHBoxLayout* _choice_row(const QString& label_text, const sound::EffectParam& param);
};

class ReverbDialog : public BaseEffectDialog {
    Q_OBJECT
public:
    static constexpr std::string_view KEY = "reverb";
    ReverbDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent);
};

class DelayDialog : public BaseEffectDialog {
    Q_OBJECT
public:
    static constexpr std::string_view KEY = "delay";
    DelayDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent);
};

class ChorusDialog : public BaseEffectDialog {
    Q_OBJECT
public:
    static constexpr std::string_view KEY = "chorus";
    ChorusDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent);
};

class TremoloDialog : public BaseEffectDialog {
    Q_OBJECT
public:
    static constexpr std::string_view KEY = "tremolo";
    TremoloDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent);
};

class DistortionDialog : public BaseEffectDialog {
    Q_OBJECT
public:
    static constexpr std::string_view KEY = "distortion";
    DistortionDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent);
};

class FilterDialog : public BaseEffectDialog {
    Q_OBJECT
public:
    static constexpr std::string_view KEY = "filters";
    FilterDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent);
};

class CompressorDialog : public BaseEffectDialog {
    Q_OBJECT
public:
    static constexpr std::string_view KEY = "compressor";
    CompressorDialog(const sound::PianoParams& params, ParamSetter setp_cb, QWidget* parent);
};

// Builds the effect dialog of a launcher key; nothing for a key that has none (the arpeggiator's
// dialog is not an effect dialog).
QDialog* make_effect_dialog(std::string_view key, const sound::PianoParams& params,
                            ParamSetter setter, QWidget* parent);

}  // namespace piano
