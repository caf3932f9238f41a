/*
 * Provides a scripted sound::AudioBackend for engine tests. Public fields set the devices, which
 * (device, rate) pairs open, and which errors are thrown. Other public fields record every open
 * attempt, the accepted settings and the one-shot plays. Each accepted open replaces the stored
 * callback and the shared active flag, so pull and stop_stream act on the latest stream only.
 * Streams read their activity from that flag and count their destruction in streams_closed.
 */
#pragma once

#include "core/engine/audio_backend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

// Scripted devices: which (device, rate) pairs open, what the enumeration and the one-shot
// do, and a record of every attempt. The latest stream's callback can be pulled like a
// device would.
class FakeBackend : public sound::AudioBackend {
public:
    // A buffer given to play_once, copied, with the rate and device it was sent with.
    struct OneShot {
        std::vector<float> buf;
        int sample_rate;
        std::optional<int> device;
    };

    std::vector<std::pair<int, sound::DeviceInfo>> devices;
    std::optional<std::string> list_error;
    int default_device = -1;
    // By default every device and rate opens; a test replaces this to make opens fail with
    // open_error.
    std::function<bool(int device, int rate)> accepts = [](int, int) { return true; };
    std::string open_error = "Invalid sample rate";
    std::optional<std::string> one_shot_error;

    // One (device, rate) entry per open attempt, rejected ones included; opened holds only the
    // accepted settings.
    std::vector<std::pair<int, int>> attempts;
    std::vector<sound::StreamSettings> opened;
    std::vector<OneShot> one_shots;
    int list_calls = 0;
    int streams_closed = 0;

    void add_output_device(int index, int channels = 2)
    {
        sound::DeviceInfo info;
        info.name = "device " + std::to_string(index);
        info.max_output_channels = channels;
        devices.emplace_back(index, info);
    }

    std::vector<std::pair<int, sound::DeviceInfo>> list_devices() override
    {
        ++list_calls;
        if (list_error)
            throw sound::AudioBackendError(*list_error);
        return devices;
    }

    int default_output_device() override { return default_device; }

    std::unique_ptr<sound::OutputStream> open_output_stream(const sound::StreamSettings& settings,
                                                            sound::StreamCallback callback) override
    {
        // Recorded before the accept check, so a rejected attempt still appears.
        attempts.emplace_back(settings.device_index, settings.sample_rate);
        if (!accepts(settings.device_index, settings.sample_rate))
            throw sound::AudioBackendError(open_error);
        opened.push_back(settings);
        callback_ = std::move(callback);
        // Each open makes a new flag. An older stream keeps its own flag, which stop_stream no
        // longer reaches.
        active_ = std::make_shared<bool>(true);
        // The stream keeps a raw pointer to streams_closed, so it must be destroyed before this
        // backend.
        return std::make_unique<Stream>(active_, &streams_closed);
    }

    void play_once(std::span<const float> buf, int sample_rate, std::optional<int> device) override
    {
        if (one_shot_error)
            throw sound::AudioBackendError(*one_shot_error);
        one_shots.push_back({std::vector<float>(buf.begin(), buf.end()), sample_rate, device});
    }

    // The device asks the latest stream for its next block.
    std::vector<float> pull(unsigned long frames = 512)
    {
        // The block is prefilled with 123, so samples the callback leaves unwritten stand out.
        // Calling pull before any open throws std::bad_function_call.
        std::vector<float> block(frames, 123.0f);
        callback_(block.data(), frames);
        return block;
    }

    // Samples pulled until the mix falls silent (at most max_blocks blocks).
    std::vector<float> pull_until_silent(int max_blocks = 1000)
    {
        std::vector<float> all;
        // Stops at the first all-zero block and leaves it out. A block with any non-zero sample is
        // kept whole.
        for (int i = 0; i < max_blocks; ++i) {
            const auto block = pull();
            bool silent = true;
            for (float s : block)
                silent = silent && s == 0.0f;
            if (silent)
                break;
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    // Needs a stream to have been opened first; before that active_ is null.
    void stop_stream() { *active_ = false; }

private:
    class Stream : public sound::OutputStream {
    public:
        Stream(std::shared_ptr<bool> active, int* closed)
            : active_(std::move(active)), closed_(closed)
        {
        }
        ~Stream() override { ++*closed_; }
        bool is_active() const override { return *active_; }

    private:
        std::shared_ptr<bool> active_;
        int* closed_;
    };

    sound::StreamCallback callback_;
    std::shared_ptr<bool> active_;
};

}  // namespace enginetest
