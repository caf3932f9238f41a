/*
 * Runs the MIDI input side of the widget with one reader thread at a time. Connect checks the
 * chosen device and arms a single-shot timer, and its timeout makes the reader, whose note events
 * reach the GUI thread as key flashes and sounds. Disconnect stops the reader and waits briefly;
 * its finished signal later deletes it. Shutdown requests the backend's terminate and defers it
 * until no child reader runs.
 */
#include "piano_widget/piano_widget.h"

#include "piano_widget/midi_in/midi_input_backend.h"
#include "piano_widget/midi_in/midi_input_thread.h"

#include "common/availability.h"
#include "common/dialogs.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace piano {

namespace {

// A second Connect press within this window is ignored by _connect_midi.
constexpr int MIDI_START_DELAY_MS = 50;
constexpr int MIDI_STOP_WAIT_MS = 500;
constexpr int MIDI_FLASH_MS = 140;

void print_midi_line(const char* prefix, const char* error)
{
    std::printf("[MIDI] %s%s\n", prefix, error);
    std::fflush(stdout);
}

}  // namespace

std::shared_ptr<midi_in::MidiInputBackend> PianoWidget::midi_backend()
{
    // A backend installed by set_midi_backend wins; passing null there makes the next call create
    // the default again.
    if (!_midi_backend)
        _midi_backend = midi_in::default_backend();
    return _midi_backend;
}

void PianoWidget::set_midi_backend(std::shared_ptr<midi_in::MidiInputBackend> backend)
{
    _midi_backend = std::move(backend);
}

void PianoWidget::_populate_midi_devices()
{
    if (!tonvale::HAS_MIDI_INPUT)
        return;
    const auto backend = midi_backend();
    try {
        if (!backend->is_initialised())
            backend->initialise();
    } catch (const std::exception& e) {
        print_midi_line("init failed: ", e.what());
        return;
    }

    // Item data is the backend index, not the combo position: with device 0 an output and device 1
    // an input, the only item reads "1: ..." with data 1.
    midi_combo->clear();
    try {
        const int count = backend->count();
        for (int index = 0; index < count; ++index) {
            const midi_in::MidiDeviceInfo info = backend->device_info(index);
            if (!info.input)
                continue;
            QString text = QString::number(index) + QStringLiteral(": ") +
                           QString::fromStdString(midi_in::drop_invalid_utf8(info.name));
            if (info.opened)
                text += QStringLiteral(" (busy)");
            midi_combo->addItem(text, index);
        }
    } catch (const std::exception& e) {
        print_midi_line("enumerate failed: ", e.what());
    }
}

void PianoWidget::_connect_midi()
{
    if (!tonvale::HAS_MIDI_INPUT)
        return;
    // A start already pending counts as connected, so a quick second press starts no second
    // reader.
    if (_midi_connected || (_midi_start_timer && _midi_start_timer->isActive()))
        return;
    if (midi_combo->count() == 0) {
        tonvale::dialogs().information(this, QStringLiteral("MIDI"),
                                       QStringLiteral("No MIDI input devices found."));
        return;
    }

    const int device = midi_combo->currentData().toInt();
    std::optional<midi_in::MidiDeviceInfo> info;
    // If device_info throws, info stays empty and both checks below pass.
    try {
        info = midi_backend()->device_info(device);
    } catch (const std::exception&) {
        // Unreadable information is no reason not to try the device.
    }
    if (info && !info->input) {
        tonvale::dialogs().warning(this, QStringLiteral("MIDI"),
                                   QStringLiteral("Selected device is not an input."));
        return;
    }
    if (info && info->opened) {
        tonvale::dialogs().warning(
            this, QStringLiteral("MIDI"),
            QStringLiteral("That device is busy (already opened by another app)."));
        return;
    }

    if (!_midi_start_timer) {
        _midi_start_timer = new QTimer(this);
        _midi_start_timer->setSingleShot(true);
        _midi_start_timer->setInterval(MIDI_START_DELAY_MS);
        connect(_midi_start_timer, &QTimer::timeout, this, &PianoWidget::_start_midi_reader);
    }
    // Read by _start_midi_reader when the timer fires, so changing the combo during the delay has
    // no effect.
    _midi_pending_device = device;
    _midi_start_timer->start();
}

void PianoWidget::_start_midi_reader()
{
    midi_in::MidiInputThread* thread = nullptr;
    try {
        thread = midi_in::make_midi_input_thread(_midi_pending_device, midi_backend(), this);
        // Queued, since the signals are emitted on the reader thread; the slots run on the GUI
        // thread.
        connect(thread->note_signals, &midi_in::MidiNoteEvent::noteOn, this,
                &PianoWidget::_on_midi_note_on, Qt::QueuedConnection);
        connect(thread->note_signals, &midi_in::MidiNoteEvent::noteOff, this,
                &PianoWidget::_on_midi_note_off, Qt::QueuedConnection);
        // The lambda keeps the thread pointer so the handler can tell the current reader from one
        // already abandoned by a disconnect.
        connect(thread, &QThread::finished, this,
                [this, thread] { _on_midi_reader_finished(thread); }, Qt::QueuedConnection);
        // A start drops any pending terminate so the backend is not terminated under the new
        // reader.
        _midi_terminate_pending = false;
        thread->start();
        // A thread that already ran to its end counts as started; the throw reuses the cleanup and
        // dialog below.
        if (!thread->isRunning() && !thread->isFinished())
            throw midi_in::MidiError("the reader thread could not be started");
    } catch (const std::exception& e) {
        delete thread;
        tonvale::dialogs().critical(
            this, QStringLiteral("MIDI Error"),
            QStringLiteral("Could not open MIDI input:\n") + QString::fromLocal8Bit(e.what()) +
                QStringLiteral("\nClose other apps using MIDI and try again."));
        return;
    }

    // State changes only after a successful start, so a failure leaves Connect enabled.
    _midi_thread = thread;
    _midi_connected = true;
    midi_status->setText(QStringLiteral("✅ Connected"));
    midi_connect_btn->setEnabled(false);
    midi_disconnect_btn->setEnabled(true);
}

void PianoWidget::_disconnect_midi()
{
    if (!_midi_connected)
        return;
    // A reader that outlasts the wait ends by itself at its next loop check; it is deleted
    // when it reports finished.
    if (midi_in::MidiInputThread* thread = std::exchange(_midi_thread, nullptr)) {
        // Because _midi_thread is cleared first, the later finished signal finds no current reader
        // and only deletes the thread.
        thread->stop();
        thread->wait(QDeadlineTimer(MIDI_STOP_WAIT_MS));
    }
    _show_midi_disconnected();
}

void PianoWidget::_show_midi_disconnected()
{
    _midi_connected = false;
    midi_status->setText(QStringLiteral("⏺ Not connected"));
    midi_connect_btn->setEnabled(true);
    midi_disconnect_btn->setEnabled(false);
}

void PianoWidget::_on_midi_reader_finished(midi_in::MidiInputThread* thread)
{
    // Still the current reader: it ended by itself after an error, so the connection is gone.
    if (thread == _midi_thread) {
        _midi_thread = nullptr;
        _show_midi_disconnected();
    }
    // Deferred deletion, as this runs from the thread's own finished signal.
    thread->deleteLater();
    _terminate_midi_layer_when_idle();
}

void PianoWidget::_shutdown_midi_layer()
{
    // Stopped first so a pending start cannot make a reader after shutdown.
    if (_midi_start_timer)
        _midi_start_timer->stop();
    if (!tonvale::HAS_MIDI_INPUT)
        return;
    // If a reader still runs, the flag lets _on_midi_reader_finished complete the terminate later.
    _midi_terminate_pending = true;
    _terminate_midi_layer_when_idle();
}

void PianoWidget::_terminate_midi_layer_when_idle()
{
    if (!_midi_terminate_pending)
        return;
    // A reader that outlived its disconnect may still hold a stream; terminating under it is
    // unsafe, so the last reader to finish does it.
    const auto readers = findChildren<midi_in::MidiInputThread*>(Qt::FindDirectChildrenOnly);
    for (const midi_in::MidiInputThread* reader : readers) {
        if (reader->isRunning())
            return;
    }
    // Cleared first so the terminate is attempted once; its exceptions are swallowed.
    _midi_terminate_pending = false;
    const auto backend = midi_backend();
    try {
        if (backend->is_initialised())
            backend->terminate();
    } catch (const std::exception&) {
    }
}

void PianoWidget::_on_midi_note_on(int midi_note, int)
{
    if (!tonvale::HAS_MIDI_INPUT)
        return;
    // Notes with no key on the keyboard yield no name and are dropped; velocity is ignored.
    const auto name = _midi_note_to_key_name(midi_note);
    if (!name)
        return;
    // The current params are handed over at each note, so effect changes apply to the next note.
    _keyboard->flash(*name, MIDI_FLASH_MS);
    engine->play(*name, params);
}

void PianoWidget::_on_midi_note_off(int, int) {}

}  // namespace piano
