/*
 * Runs one MIDI reader per device on its own thread and turns each decoded note into a signal of
 * its MidiNoteEvent. run() hands the backend, device, running flag and a SignalSink to run_reader,
 * polling with 2 ms sleeps, then records failure and completion in atomics. New threads come from
 * a replaceable factory kept in a function-local static, so tests can hand out their own thread
 * objects.
 */
#include "app/piano/midi_input_thread.h"

#include "core/midi_in/midi_reader.h"

#include "app/common/availability.h"

#include <utility>

namespace midi_in {

namespace {

// The untimed calls stamp the note with reader_clock_ns() when it is emitted; the _at calls pass
// the reader's own time through unchanged.
class SignalSink final : public NoteSink {
public:
    explicit SignalSink(MidiNoteEvent& events) : signals_(events) {}
    void note_on(int note, int velocity) override
    {
        emit signals_.noteOn(note, velocity, reader_clock_ns());
    }
    void note_off(int note, int velocity) override
    {
        emit signals_.noteOff(note, velocity, reader_clock_ns());
    }
    void note_on_at(int note, int velocity, std::int64_t time_ns) override
    {
        emit signals_.noteOn(note, velocity, time_ns);
    }
    void note_off_at(int note, int velocity, std::int64_t time_ns) override
    {
        emit signals_.noteOff(note, velocity, time_ns);
    }

private:
    MidiNoteEvent& signals_;
};

// Initialised on first use, so a factory installed during any setup finds the static already
// constructed.
MidiInputThreadFactory& installed_factory()
{
    static MidiInputThreadFactory factory;
    return factory;
}

}  // namespace

MidiInputThread::MidiInputThread(int device_id_, std::shared_ptr<MidiInputBackend> backend,
                                 QObject* parent)
    : QThread(parent), device_id(device_id_), note_signals(new MidiNoteEvent(this)),
      backend_(std::move(backend))
{
}

MidiInputThread::~MidiInputThread()
{
    stop();
    wait();
    ended_.load(std::memory_order_acquire);
}

void MidiInputThread::stop() { running.store(false); }

void MidiInputThread::run()
{
    // Without MIDI input support or without a backend, run returns at once with error_ still
    // false, so the thread ends as if it had been stopped normally.
    if (tonvale::HAS_MIDI_INPUT && backend_) {
        SignalSink sink(*note_signals);
        const bool ok = run_reader(
            *backend_, device_id, running, sink, [] { QThread::msleep(2); }, _inp);
        error_.store(!ok);
    }
    ended_.store(true, std::memory_order_release);
}

MidiInputThread* make_midi_input_thread(int device_id, std::shared_ptr<MidiInputBackend> backend,
                                        QObject* parent)
{
    // A default-constructed std::function tests false, so with no factory installed this falls
    // through to the plain thread.
    if (const auto& factory = installed_factory())
        return factory(device_id, std::move(backend), parent);
    return new MidiInputThread(device_id, std::move(backend), parent);
}

MidiInputThreadFactory install_midi_input_thread_factory(MidiInputThreadFactory factory)
{
    return std::exchange(installed_factory(), std::move(factory));
}

}  // namespace midi_in
