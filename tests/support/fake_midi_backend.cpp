/*
 * Implements a scripted MIDI input system that many threads can use. Every member, and the nested
 * Stream, locks the owner's single mutex. changed_ is notified when events, reads, opens or closes
 * change, and wait_until and wait_for_held_open rely on this. Tests script failures as optional
 * messages that are thrown as MidiError, and queue events that open streams drain in order.
 * open_input can be held until release_open, so a close or terminate can race an open, and
 * terminate records whether a stream was open or still opening.
 */
#include "tests/support/fake_midi_backend.h"

#include <utility>

namespace midi_in {

class FakeMidiBackend::Stream final : public MidiInputStream {
public:
    // Keeps a reference, so the backend must outlive every stream it opened.
    explicit Stream(FakeMidiBackend& owner) : owner_(owner) {}

    bool poll() override
    {
        std::lock_guard lock(owner_.mutex_);
        if (owner_.poll_error_)
            throw MidiError(*owner_.poll_error_);
        // The event queue belongs to the backend, not the stream, so every open stream sees the
        // same events.
        return !owner_.events_.empty();
    }

    int read(std::span<MidiEvent> events) override
    {
        std::lock_guard lock(owner_.mutex_);
        if (owner_.read_error_)
            throw MidiError(*owner_.read_error_);
        // Takes up to events.size() events from the front of the queue. For example, a span of 4
        // with 6 waiting returns 4, leaves 2, and records (4, 4).
        const int requested = static_cast<int>(events.size());
        int got = 0;
        while (got < requested && !owner_.events_.empty()) {
            events[static_cast<size_t>(got)] = owner_.events_.front();
            owner_.events_.pop_front();
            ++got;
        }
        // Every read is recorded, including those that return 0.
        owner_.reads_.push_back({requested, got});
        owner_.changed_.notify_all();
        return got;
    }

    void close() override
    {
        std::lock_guard lock(owner_.mutex_);
        ++owner_.close_calls_;
        // A second close on the same stream still counts in close_calls but does not lower
        // open_streams again.
        if (open_) {
            open_ = false;
            --owner_.open_streams_;
        }
        owner_.changed_.notify_all();
        // The stream is already closed and counted when the scripted error is thrown, so a failing
        // close still releases it.
        if (owner_.close_error_)
            throw MidiError(*owner_.close_error_);
    }

private:
    FakeMidiBackend& owner_;
    bool open_ = true;
};

void FakeMidiBackend::set_devices(std::vector<MidiDeviceInfo> devices)
{
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void FakeMidiBackend::fail_initialise(std::optional<std::string> error)
{
    std::lock_guard lock(mutex_);
    initialise_error_ = std::move(error);
}

void FakeMidiBackend::fail_device_info_at(int index, std::string error)
{
    std::lock_guard lock(mutex_);
    // Only this index fails; other indices answer normally.
    info_errors_[index] = std::move(error);
}

void FakeMidiBackend::fail_open(std::optional<std::string> error)
{
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
}

void FakeMidiBackend::fail_poll(std::optional<std::string> error)
{
    std::lock_guard lock(mutex_);
    poll_error_ = std::move(error);
}

void FakeMidiBackend::fail_read(std::optional<std::string> error)
{
    std::lock_guard lock(mutex_);
    read_error_ = std::move(error);
}

void FakeMidiBackend::fail_close(std::optional<std::string> error)
{
    std::lock_guard lock(mutex_);
    close_error_ = std::move(error);
}

void FakeMidiBackend::hold_open()
{
    std::lock_guard lock(mutex_);
    open_held_ = true;
}

void FakeMidiBackend::release_open()
{
    std::lock_guard lock(mutex_);
    open_held_ = false;
    changed_.notify_all();
}

void FakeMidiBackend::push_events(const std::vector<std::uint32_t>& messages)
{
    std::lock_guard lock(mutex_);
    for (const std::uint32_t message : messages)
        events_.push_back({message, 0});
    changed_.notify_all();
}

void FakeMidiBackend::push_timed_events(const std::vector<MidiEvent>& events)
{
    std::lock_guard lock(mutex_);
    events_.insert(events_.end(), events.begin(), events.end());
    changed_.notify_all();
}

int FakeMidiBackend::initialise_calls() const
{
    std::lock_guard lock(mutex_);
    return initialise_calls_;
}

int FakeMidiBackend::terminate_calls() const
{
    std::lock_guard lock(mutex_);
    return terminate_calls_;
}

int FakeMidiBackend::open_calls() const
{
    std::lock_guard lock(mutex_);
    return open_calls_;
}

int FakeMidiBackend::close_calls() const
{
    std::lock_guard lock(mutex_);
    return close_calls_;
}

int FakeMidiBackend::open_streams() const
{
    std::lock_guard lock(mutex_);
    return open_streams_;
}

int FakeMidiBackend::waiting_events() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(events_.size());
}

int FakeMidiBackend::held_opens() const
{
    std::lock_guard lock(mutex_);
    return opens_waiting_;
}

std::vector<FakeMidiBackend::ReadCall> FakeMidiBackend::reads() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}

bool FakeMidiBackend::terminated_with_open_stream() const
{
    std::lock_guard lock(mutex_);
    return terminated_with_open_stream_;
}

bool FakeMidiBackend::wait_until(const std::function<bool()>& pred,
                                 std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate runs without the lock, because it may call inspection functions that take the
    // lock. The 2 ms wait limits how long a missed notification can go unseen.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
    return true;
}

bool FakeMidiBackend::wait_for_held_open(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Returns false if no open call reaches the hold before the timeout.
    return changed_.wait_for(lock, timeout, [this] { return opens_waiting_ > 0; });
}

bool FakeMidiBackend::is_initialised() const
{
    std::lock_guard lock(mutex_);
    return initialised_;
}

void FakeMidiBackend::initialise()
{
    std::lock_guard lock(mutex_);
    ++initialise_calls_;
    if (initialise_error_)
        throw MidiError(*initialise_error_);
    initialised_ = true;
}

int FakeMidiBackend::count()
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(devices_.size());
}

MidiDeviceInfo FakeMidiBackend::device_info(int index)
{
    std::lock_guard lock(mutex_);
    if (auto it = info_errors_.find(index); it != info_errors_.end())
        throw MidiError(it->second);
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        throw MidiError("invalid device ID");
    return devices_[static_cast<size_t>(index)];
}

std::unique_ptr<MidiInputStream> FakeMidiBackend::open_input(int device_id, int)
{
    std::unique_lock lock(mutex_);
    ++open_calls_;
    // opening_ covers the time spent blocked by the hold, so a terminate during the hold is still
    // reported.
    ++opening_;
    ++opens_waiting_;
    changed_.notify_all();
    // The wait releases the mutex, so other threads can script, inspect or call release_open while
    // this open is blocked.
    changed_.wait(lock, [this] { return !open_held_; });
    --opens_waiting_;
    --opening_;
    // Both the scripted error and the device range check come after the hold, so a held open can
    // still fail once released.
    if (open_error_)
        throw MidiError(*open_error_);
    if (device_id < 0 || device_id >= static_cast<int>(devices_.size()))
        throw MidiError("invalid device ID");
    ++open_streams_;
    changed_.notify_all();
    return std::make_unique<Stream>(*this);
}

void FakeMidiBackend::terminate()
{
    std::lock_guard lock(mutex_);
    ++terminate_calls_;
    // The flag is never cleared once set. terminate does not close open streams.
    if (open_streams_ > 0 || opening_ > 0)
        terminated_with_open_stream_ = true;
    initialised_ = false;
}

}  // namespace midi_in
