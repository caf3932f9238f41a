/*
 * Manages one MIDI input connection for a host widget. It lists input devices from a lazily
 * created backend, starts a reader thread on a chosen device after a short single-shot delay,
 * forwards the reader's note events as queued signals, and stops it again. connect_device
 * validates and records the device, the timer then calls _start_reader, and connectionChanged
 * reports each change with a status text. shutdown disconnects and defers terminating the backend
 * until no reader thread under the host is still running, checking again each time a reader
 * finishes.
 */
#include "app/piano/midi_input_controller.h"

#include "app/piano/midi_input_thread.h"
#include "core/midi_in/midi_input_backend.h"

#include "app/common/availability.h"
#include "app/common/dialogs.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <utility>

namespace piano {

namespace {

constexpr int MIDI_START_DELAY_MS = 50;
// disconnect waits at most this long for the reader before going on without it.
constexpr int MIDI_STOP_WAIT_MS = 500;

const QString CONNECTED_TEXT = QStringLiteral("✅ Connected");
const QString NOT_CONNECTED_TEXT = QStringLiteral("⏺ Not connected");

void print_midi_line(const char* prefix, const char* error)
{
    // Errors go to standard output with a [MIDI] prefix and are flushed at once, so they appear
    // even if the process ends soon after.
    std::printf("[MIDI] %s%s\n", prefix, error);
    std::fflush(stdout);
}

}  // namespace

MidiInputController::MidiInputController(QWidget* host) : QObject(host), _host(host)
{
    _start_timer = new QTimer(this);
    _start_timer->setSingleShot(true);
    _start_timer->setInterval(MIDI_START_DELAY_MS);
    connect(_start_timer, &QTimer::timeout, this, &MidiInputController::_start_reader);
}

std::shared_ptr<midi_in::MidiInputBackend> MidiInputController::backend()
{
    // The backend is created on first use, so a backend installed with set_backend beforehand
    // replaces the default entirely.
    if (!_backend)
        _backend = midi_in::default_backend();
    return _backend;
}

void MidiInputController::set_backend(std::shared_ptr<midi_in::MidiInputBackend> backend)
{
    _backend = std::move(backend);
}

std::optional<std::vector<MidiInputDevice>> MidiInputController::list_devices()
{
    if (!tonvale::HAS_MIDI_INPUT)
        return std::nullopt;
    const auto midi = backend();
    try {
        // A failed initialisation makes the list unknown (nullopt), which differs from an empty
        // list of devices.
        if (!midi->is_initialised())
            midi->initialise();
    } catch (const std::exception& e) {
        print_midi_line("init failed: ", e.what());
        return std::nullopt;
    }

    std::vector<MidiInputDevice> devices;
    try {
        const int count = midi->count();
        for (int index = 0; index < count; ++index) {
            const midi_in::MidiDeviceInfo info = midi->device_info(index);
            if (!info.input)
                continue;
            // Each entry reads "index: name", for example "2: Keyboard" or "2: Keyboard (busy)";
            // the index is stored alongside it for connect_device.
            QString text = QString::number(index) + QStringLiteral(": ") +
                           QString::fromStdString(midi_in::drop_invalid_utf8(info.name));
            if (info.opened)
                text += QStringLiteral(" (busy)");
            devices.push_back({text, index});
        }
    } catch (const std::exception& e) {
        // An error partway through keeps the devices already listed, so the result may be partial
        // but is still a value.
        print_midi_line("enumerate failed: ", e.what());
    }
    return devices;
}

void MidiInputController::connect_device(std::optional<int> device)
{
    if (!tonvale::HAS_MIDI_INPUT)
        return;
    // A start already pending counts as connected, so a quick second press starts no second
    // reader.
    if (_connected || _start_timer->isActive())
        return;
    // An empty device shows an information dialog and starts nothing.
    if (!device) {
        tonvale::dialogs().information(_host, QStringLiteral("MIDI"),
                                       QStringLiteral("No MIDI input devices found."));
        return;
    }

    std::optional<midi_in::MidiDeviceInfo> info;
    try {
        info = backend()->device_info(*device);
    } catch (const std::exception&) {
        // Unreadable information is no reason not to try the device.
    }
    // Only known facts stop the connection: without device info, both the input check and the busy
    // check are skipped.
    if (info && !info->input) {
        tonvale::dialogs().warning(_host, QStringLiteral("MIDI"),
                                   QStringLiteral("Selected device is not an input."));
        return;
    }
    if (info && info->opened) {
        tonvale::dialogs().warning(
            _host, QStringLiteral("MIDI"),
            QStringLiteral("That device is busy (already opened by another app)."));
        return;
    }

    _pending_device = *device;
    // Opening is deferred to the timer; while the timer is active, a second connect_device returns
    // early.
    _start_timer->start();
}

void MidiInputController::_start_reader()
{
    midi_in::MidiInputThread* thread = nullptr;
    try {
        thread = midi_in::make_midi_input_thread(_pending_device, backend(), _host);
        // Queued connections deliver note events from the reader thread on this object's thread.
        connect(thread->note_signals, &midi_in::MidiNoteEvent::noteOn, this,
                &MidiInputController::noteOn, Qt::QueuedConnection);
        connect(thread->note_signals, &midi_in::MidiNoteEvent::noteOff, this,
                &MidiInputController::noteOff, Qt::QueuedConnection);
        // The finished handler also runs queued, so the thread object is scheduled for deletion on
        // this thread after it has ended.
        connect(
            thread, &QThread::finished, this, [this, thread] { _on_reader_finished(thread); },
            Qt::QueuedConnection);
        // A new reader cancels a pending terminate, since the backend is in use again.
        _terminate_pending = false;
        thread->start();
        // A thread that neither runs nor has finished right after start did not start; throwing
        // sends it to the error path below.
        if (!thread->isRunning() && !thread->isFinished())
            throw midi_in::MidiError("the reader thread could not be started");
    } catch (const std::exception& e) {
        // On failure the thread is deleted directly and the controller stays disconnected.
        delete thread;
        tonvale::dialogs().critical(
            _host, QStringLiteral("MIDI Error"),
            QStringLiteral("Could not open MIDI input:\n") + QString::fromLocal8Bit(e.what()) +
                QStringLiteral("\nClose other apps using MIDI and try again."));
        return;
    }

    _reader = thread;
    _connected = true;
    emit connectionChanged(true, CONNECTED_TEXT);
}

void MidiInputController::disconnect()
{
    if (!_connected)
        return;
    // A reader that outlasts the wait ends by itself at its next loop check; it is deleted
    // when it reports finished.
    if (midi_in::MidiInputThread* thread = std::exchange(_reader, nullptr)) {
        // _reader was cleared before stopping, so this thread's later finished signal is not taken
        // as an error disconnect.
        thread->stop();
        thread->wait(QDeadlineTimer(MIDI_STOP_WAIT_MS));
    }
    _set_disconnected();
}

void MidiInputController::_set_disconnected()
{
    _connected = false;
    emit connectionChanged(false, NOT_CONNECTED_TEXT);
}

void MidiInputController::_on_reader_finished(midi_in::MidiInputThread* thread)
{
    // Still the current reader: it ended by itself after an error, so the connection is gone.
    if (thread == _reader) {
        _reader = nullptr;
        _set_disconnected();
    }
    // Every finished reader is deleted, whether it was stopped or ended by itself, and its end may
    // let a pending terminate go ahead.
    thread->deleteLater();
    _terminate_when_idle();
}

void MidiInputController::shutdown()
{
    disconnect();
    // The timer is stopped so a start still pending cannot open a reader after shutdown.
    _start_timer->stop();
    if (!tonvale::HAS_MIDI_INPUT)
        return;
    _terminate_pending = true;
    _terminate_when_idle();
}

void MidiInputController::_terminate_when_idle()
{
    if (!_terminate_pending)
        return;
    // A reader that outlived its disconnect may still hold a stream; terminating under it is
    // unsafe, so the last reader to finish does it.
    const auto readers = _host->findChildren<midi_in::MidiInputThread*>(Qt::FindDirectChildrenOnly);
    for (const midi_in::MidiInputThread* reader : readers) {
        if (reader->isRunning())
            return;
    }
    _terminate_pending = false;
    const auto midi = backend();
    // Errors from terminate are swallowed, so this call always returns normally.
    try {
        if (midi->is_initialised())
            midi->terminate();
    } catch (const std::exception&) {
    }
}

}  // namespace piano
