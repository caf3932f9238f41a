#include "piano_widget/piano_widget.h"

// A build without the MIDI-input layer: the controls stay hidden and every MIDI operation
// returns at once.
namespace piano {

std::shared_ptr<midi_in::MidiInputBackend> PianoWidget::midi_backend() { return _midi_backend; }
void PianoWidget::set_midi_backend(std::shared_ptr<midi_in::MidiInputBackend> backend)
{
    _midi_backend = std::move(backend);
}
void PianoWidget::_populate_midi_devices() {}
void PianoWidget::_connect_midi() {}
void PianoWidget::_disconnect_midi() {}
void PianoWidget::_start_midi_reader() {}
void PianoWidget::_on_midi_reader_finished(midi_in::MidiInputThread*) {}
void PianoWidget::_show_midi_disconnected() {}
void PianoWidget::_shutdown_midi_layer() {}
void PianoWidget::_terminate_midi_layer_when_idle() {}
void PianoWidget::_on_midi_note_on(int, int) {}
void PianoWidget::_on_midi_note_off(int, int) {}

}  // namespace piano
