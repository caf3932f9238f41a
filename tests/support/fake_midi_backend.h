#pragma once

#include "core/midi_in/midi_input_backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace midi_in {

// A scripted MIDI system for tests and benchmarks. Scripting and inspection are safe from any
// thread while a reader uses a stream.
class FakeMidiBackend final : public MidiInputBackend {
public:
    struct ReadCall {
        int requested;
        int returned;
    };

    // Scripting.
    void set_devices(std::vector<MidiDeviceInfo> devices);
    void fail_initialise(std::optional<std::string> error);
    void fail_device_info_at(int index, std::string error);
    void fail_open(std::optional<std::string> error);
    void fail_poll(std::optional<std::string> error);
    void fail_read(std::optional<std::string> error);
    void fail_close(std::optional<std::string> error);
    // While held, opening a stream blocks until release_open.
    void hold_open();
    void release_open();
    // All events become readable at once, in this order, on the open stream.
    void push_events(const std::vector<std::uint32_t>& messages);
    // As push_events, each with the time stamp the device gave it.
    void push_timed_events(const std::vector<MidiEvent>& events);

    // Inspection.
    int initialise_calls() const;
    int terminate_calls() const;
    int open_calls() const;
    int close_calls() const;
    int open_streams() const;
    int waiting_events() const;
    // Open calls now blocked by hold_open.
    int held_opens() const;
    std::vector<ReadCall> reads() const;
    // True once terminate ran while a stream was open or being opened.
    bool terminated_with_open_stream() const;
    // Waits until pred holds or the timeout passes; pred may call the inspection functions.
    bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;
    // Blocks until an open call is waiting at hold_open.
    bool wait_for_held_open(std::chrono::milliseconds timeout) const;

    bool is_initialised() const override;
    void initialise() override;
    int count() override;
    MidiDeviceInfo device_info(int index) override;
    std::unique_ptr<MidiInputStream> open_input(int device_id, int buffer_size) override;
    void terminate() override;

private:
    class Stream;
    friend class Stream;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<MidiDeviceInfo> devices_;
    std::optional<std::string> initialise_error_;
    std::map<int, std::string> info_errors_;
    std::optional<std::string> open_error_;
    std::optional<std::string> poll_error_;
    std::optional<std::string> read_error_;
    std::optional<std::string> close_error_;
    bool open_held_ = false;
    int opens_waiting_ = 0;
    bool initialised_ = false;
    int initialise_calls_ = 0;
    int terminate_calls_ = 0;
    int open_calls_ = 0;
    int close_calls_ = 0;
    int open_streams_ = 0;
    int opening_ = 0;
    bool terminated_with_open_stream_ = false;
    std::deque<MidiEvent> events_;
    std::vector<ReadCall> reads_;
};

}  // namespace midi_in
