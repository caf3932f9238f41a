#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QWidget;

namespace midi_in {
class MidiInputBackend;
class MidiInputThread;
}  // namespace midi_in

namespace piano {

struct MidiInputDevice {
    QString text;  // "3: USB Keys", with " (busy)" when another program has it open
    int index;     // the device index of the MIDI system
};

// The connection to a MIDI keyboard: lists the input devices, starts a reader thread for the
// chosen one 50 ms after the request, stops it on disconnect, and shuts the MIDI system down
// once no reader holds a stream any more. Notes arrive on the GUI thread as noteOn / noteOff.
// The host widget parents the reader threads and the message boxes; all calls are made on
// the GUI thread.
class MidiInputController : public QObject {
    Q_OBJECT
public:
    explicit MidiInputController(QWidget* host);

    // The MIDI system it lists and reads; the process default until replaced.
    std::shared_ptr<midi_in::MidiInputBackend> backend();
    void set_backend(std::shared_ptr<midi_in::MidiInputBackend> backend);

    // The input devices in index order. None when the MIDI system cannot be initialised; a
    // failure part-way keeps the devices listed before it.
    std::optional<std::vector<MidiInputDevice>> list_devices();
    // Checks the device (none: there is no device to choose) and starts its reader 50 ms later.
    // A request while connected or while a start is pending does nothing.
    void connect_device(std::optional<int> device);
    void disconnect();
    // Disconnects, cancels a pending start and terminates the MIDI system once the last reader
    // has ended.
    void shutdown();

    bool isConnected() const { return _connected; }
    // The current reader thread, or null.
    midi_in::MidiInputThread* reader() const { return _reader; }

signals:
    // time_ns: when the note came, in nanoseconds on the steady clock.
    void noteOn(int note, int velocity, qint64 time_ns);
    void noteOff(int note, int velocity, qint64 time_ns);
    // The status text to show with the new state.
    void connectionChanged(bool connected, const QString& status);

private:
    void _start_reader();
    void _on_reader_finished(midi_in::MidiInputThread* thread);
    void _set_disconnected();
    void _terminate_when_idle();

    QWidget* _host;
    std::shared_ptr<midi_in::MidiInputBackend> _backend;
    midi_in::MidiInputThread* _reader = nullptr;
    bool _connected = false;
    QTimer* _start_timer = nullptr;
    int _pending_device = -1;
    bool _terminate_pending = false;
};

}  // namespace piano
