#pragma once

#include "core/midi_in/midi_input_backend.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace midi_in {

// Carries decoded notes from the reader thread, each with the time it came (nanoseconds on
// the steady clock); connect with queued connections.
class MidiNoteEvent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void noteOn(int note, int velocity, qint64 time_ns);
    void noteOff(int note, int velocity, qint64 time_ns);
};

// Reads one input device until stopped or until an error. It alone opens, reads and closes
// its input; the GUI thread shares only the running flag with it.
class MidiInputThread : public QThread {
    Q_OBJECT
public:
    MidiInputThread(int device_id, std::shared_ptr<MidiInputBackend> backend,
                    QObject* parent = nullptr);
    // Stops and waits, so a panel torn down while connected never leaves a thread running.
    ~MidiInputThread() override;

    void stop();
    bool ended_with_error() const { return error_.load(); }

    const int device_id;
    std::atomic<bool> running{true};
    // `signals` is taken by Qt's keyword.
    MidiNoteEvent* const note_signals;

protected:
    void run() override;

private:
    std::shared_ptr<MidiInputBackend> backend_;
    std::unique_ptr<MidiInputStream> _inp;
    std::atomic<bool> error_{false};
    // Set last thing in run(). wait() synchronises through Qt's own locks, which
    // ThreadSanitizer cannot see; reading this after wait() makes the reader's writes visibly
    // complete.
    std::atomic<bool> ended_{false};
};

using MidiInputThreadFactory = std::function<MidiInputThread*(
    int device_id, std::shared_ptr<MidiInputBackend> backend, QObject* parent)>;

// Creates a reader thread (not started): a plain MidiInputThread unless a test installed
// another factory.
MidiInputThread* make_midi_input_thread(int device_id, std::shared_ptr<MidiInputBackend> backend,
                                        QObject* parent);
// Installs a factory and returns the previous one (an empty factory restores the default).
MidiInputThreadFactory install_midi_input_thread_factory(MidiInputThreadFactory factory);

}  // namespace midi_in
