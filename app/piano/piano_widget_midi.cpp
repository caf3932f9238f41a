/*
 * Builds the MIDI-in row and, when built with the MIDI-input layer, wires a MidiInputController to
 * it. The controller's noteOn reaches _on_midi_note_on, which maps the note onto a visible key,
 * flashes it and plays it either at once or at its arrival time. connectionChanged rewrites the
 * status label and swaps which of Connect and Disc is enabled. The device combo, the buttons and
 * the latency tooltip are driven by the methods below.
 */
#include "app/piano/piano_widget.h"

#include "app/common/availability.h"

#ifdef TONVALE_PIANO_HAS_MIDI_INPUT
#include "app/piano/flow_layout.h"
#include "app/piano/midi_input_controller.h"
#endif

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// A build without the MIDI-input layer has no controller: the pointer stays null, the controls
// stay hidden and every MIDI operation returns at once.
namespace piano {

namespace {

constexpr int MIDI_FLASH_MS = 140;

}  // namespace

QWidget* PianoWidget::_build_midi_controls()
{
    // The container and its controls are built in every build, so the fields are non-null even
    // while hidden.
    midi_controls_container = new QWidget(this);
    // In a narrow window the device, the buttons and the status take lines of their own.
    auto* row = new FlowLayout(midi_controls_container);
    row->setContentsMargins(8, 0, 0, 0);
    auto* device = new QHBoxLayout();
    device->addWidget(new QLabel(QStringLiteral("MIDI In:")));
    midi_combo = new QComboBox();
    // A refresh may bring longer device names; the combo grows with them.
    midi_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _return_focus_after_choice(midi_combo);
    device->addWidget(midi_combo);
    row->addLayout(device);
    auto* buttons = new QHBoxLayout();
    midi_refresh_btn = new QPushButton(QStringLiteral("Refresh"));
    midi_connect_btn = new QPushButton(QStringLiteral("Connect"));
    midi_disconnect_btn = new QPushButton(QStringLiteral("Disc"));
    // Disc starts disabled; only connectionChanged enables it.
    midi_disconnect_btn->setEnabled(false);
    buttons->addWidget(midi_refresh_btn);
    buttons->addWidget(midi_connect_btn);
    buttons->addWidget(midi_disconnect_btn);
    row->addLayout(buttons);
    midi_status = new QLabel(QStringLiteral("⏺ Not connected"));
    row->addWidget(midi_status);

#ifdef TONVALE_PIANO_HAS_MIDI_INPUT
    _midi = new MidiInputController(this);
    connect(_midi, &MidiInputController::noteOn, this, &PianoWidget::_on_midi_note_on);
    connect(_midi, &MidiInputController::noteOff, this, &PianoWidget::_on_midi_note_off);
    connect(_midi, &MidiInputController::connectionChanged, this,
            [this](bool connected, const QString& status) {
                midi_status->setText(status);
                midi_connect_btn->setEnabled(!connected);
                midi_disconnect_btn->setEnabled(connected);
            });
#endif

    // When the layer is missing, at build or at run time, the hidden container stays a child of
    // this widget and nullptr is returned.
    if (!tonvale::HAS_MIDI_INPUT || !_midi) {
        midi_controls_container->hide();
        return nullptr;
    }
    // The device list and tooltip are filled before the buttons are connected.
    _populate_midi_devices();
    _show_midi_latency();
    connect(midi_refresh_btn, &QPushButton::clicked, this, &PianoWidget::_populate_midi_devices);
    connect(midi_connect_btn, &QPushButton::clicked, this, &PianoWidget::_connect_midi);
    connect(midi_disconnect_btn, &QPushButton::clicked, this, &PianoWidget::_disconnect_midi);
    return midi_controls_container;
}

#ifdef TONVALE_PIANO_HAS_MIDI_INPUT

std::shared_ptr<midi_in::MidiInputBackend> PianoWidget::midi_backend()
{
    return _midi ? _midi->backend() : nullptr;
}

midi_in::MidiInputThread* PianoWidget::_midi_thread() const
{
    return _midi ? _midi->reader() : nullptr;
}

bool PianoWidget::_midi_connected() const { return _midi && _midi->isConnected(); }

void PianoWidget::_populate_midi_devices()
{
    if (!_midi)
        return;
    const auto devices = _midi->list_devices();
    // No list at all leaves the combo's old entries in place; an empty list clears it.
    if (!devices)
        return;
    midi_combo->clear();
    for (const MidiInputDevice& device : *devices)
        midi_combo->addItem(device.text, device.index);
}

void PianoWidget::_connect_midi()
{
    if (!_midi)
        return;
    // With no devices listed, no index is passed and the choice is left to the controller.
    std::optional<int> device;
    if (midi_combo->count() > 0)
        device = midi_combo->currentData().toInt();
    _midi->connect_device(device);
    // The latency can change with the connection, so the tooltip is rebuilt.
    _show_midi_latency();
}

void PianoWidget::_show_midi_latency()
{
    // Notes are placed one audio block and a little room after they came, so they keep their
    // spacing; the room grows while the machine is too busy to hand them over in time.
    const double latency_ms = engine->input_latency_ms();
    QString tip = QStringLiteral("MIDI notes sound one audio block after they arrive");
    if (latency_ms > 0.0)
        tip += QStringLiteral(" (%1 ms, more on a busy machine)").arg(latency_ms, 0, 'f', 1);
    midi_controls_container->setToolTip(tip + QStringLiteral(", spaced as played."));
}

void PianoWidget::_disconnect_midi()
{
    if (_midi)
        _midi->disconnect();
}

void PianoWidget::_shutdown_midi_layer()
{
    if (_midi)
        _midi->shutdown();
}

#else

// Without the MIDI-input layer every operation is an empty stub and every query returns null or
// false.
std::shared_ptr<midi_in::MidiInputBackend> PianoWidget::midi_backend() { return nullptr; }
midi_in::MidiInputThread* PianoWidget::_midi_thread() const { return nullptr; }
bool PianoWidget::_midi_connected() const { return false; }
void PianoWidget::_populate_midi_devices() {}
void PianoWidget::_connect_midi() {}
void PianoWidget::_show_midi_latency() {}
void PianoWidget::_disconnect_midi() {}
void PianoWidget::_shutdown_midi_layer() {}

#endif

void PianoWidget::_on_midi_note_on(int midi_note, int, qint64 time_ns)
{
    // Checked at run time as well, since this slot is callable directly.
    if (!tonvale::HAS_MIDI_INPUT || !_midi)
        return;
    const auto name = _midi_note_to_key_name(midi_note);
    // A note outside the visible keys is dropped: no light and no sound.
    if (!name)
        return;
    _keyboard->flash(*name, MIDI_FLASH_MS);
    // Only a positive timestamp is scheduled on the engine's time line; zero or less plays at
    // once.
    if (time_ns > 0)
        engine->play_at_time(*name, params, time_ns);
    else
        engine->play(*name, params);
}

// Note-off is accepted for the signal's signature but has no effect.
void PianoWidget::_on_midi_note_off(int, int) {}

}  // namespace piano
