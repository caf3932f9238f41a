/*
 * Plays piano notes by rendering stored samples through the effect chain and queuing them as
 * voices in a VoiceMixer, which one persistent output stream drains block by block. _ensure_stream
 * opens that stream on demand. It tries the preferred device first and a short list of rates on
 * each device, then sets fs to the rate that opened. Rendering resamples the stored samples to
 * that fs. Each callback records the mixer's frame count against the time it ran, so
 * frame_for_time can map event times to clock frames plus a latency that TimedMargin widens when
 * notes arrive late. When no stream opens, notes fall back to one-shot playback through the
 * backend.
 */
#include "core/engine/audio_engine.h"

#include "core/engine/portaudio_backend.h"
#include "core/sound/diagnostics.h"
#include "core/sound/sample_loading.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <span>

namespace sound {

namespace {

// How far the audio clock may drift from the monotonic clock, as a share, before the
// time-to-frame mapping stops following it; sound cards stay well inside this.
constexpr double CLOCK_DRIFT_ALLOWANCE = 2e-4;

}  // namespace

// Counts from steady_clock's epoch, so a value only means something next to other monotonic_ns
// readings, never as wall time.
std::int64_t monotonic_ns() noexcept
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// fs and samples_fs start equal, so nothing is resampled until a stream opens at another rate. The
// NaN offset marks that no block has been timed yet, which frame_for_time reports as no frame.
AudioEngine::AudioEngine(int sample_rate, std::shared_ptr<AudioBackend> backend)
    : fs(sample_rate), samples_fs(sample_rate),
      backend_(backend ? std::move(backend) : default_audio_backend()),
      clock_offset_(std::numeric_limits<double>::quiet_NaN())
{
}

AudioEngine::~AudioEngine()
{
    // The callback reads the voices: it must be gone before they are freed.
    stream.reset();
}

// samples_fs comes from the shared output defaults: the rate of the first stream opened so far, or
// 44100. Samples are therefore loaded for the rate playback most likely runs at.
void AudioEngine::load_dir(const std::string& s_dir)
{
    // Cleared before loading, so if loading throws, the map is left empty rather than holding old
    // samples beside a changed samples_fs.
    samples.clear();
    samples_fs = output_defaults().sample_rate_or_default();
    samples = load_sample_dir(s_dir, samples_fs, use_theory);
}

// Resamples every stored sample from samples_fs to fs in place. Afterwards samples_fs equals fs,
// so later calls return at once until the rate changes again. A sample that fails to resample is
// dropped with a message, so it later counts as missing rather than sounding at the wrong pitch.
void AudioEngine::_match_samples_to_fs()
{
    if (samples_fs == fs)
        return;
    for (auto it = samples.begin(); it != samples.end();) {
        try {
            it->second = resample_if_needed(it->second, samples_fs, fs).first;
            ++it;
        } catch (const std::exception& e) {
            print_line("[AudioEngine] Could not resample " + it->first + ": " + e.what());
            // erase returns the following element, so the iterator is not advanced a second time.
            it = samples.erase(it);
        }
    }
    samples_fs = fs;
}

// The key is checked before any resampling, so a missing key costs nothing. With even_levels set,
// the finished note is rescaled to the common level using the same master_gain the renderer used
// as its peak.
std::optional<Buffer> AudioEngine::render_note(const std::string& key_name,
                                               const PianoParams& chain_params,
                                               std::optional<double> length_ms)
{
    if (!samples.contains(key_name))
        return std::nullopt;
    _match_samples_to_fs();
    auto note = sound::render_note(samples, key_name, fs, chain_params, length_ms, master_gain);
    if (note && even_levels)
        even_out_level(*note, fs, master_gain);
    return note;
}

void AudioEngine::add_voice(const Buffer& buf)
{
    if (buf.empty())
        return;
    mixer_.reclaim();
    // Records the rate buf was made for before _ensure_stream can change fs. For example, a note
    // rendered at 44100 that meets a stream opened at 48000 is resampled here rather than played
    // sharp by 48000/44100.
    const int rendered_fs = fs;
    if (!_ensure_stream()) {
        _play_once(buf);
        return;
    }
    // The stream may just have opened at another rate; the buffer was made for the old one.
    if (fs != rendered_fs) {
        // If resampling fails, the note is dropped with a message instead of being played at the
        // wrong rate.
        try {
            _queue_voice(resample_if_needed(buf, rendered_fs, fs).first);
        } catch (const std::exception& e) {
            print_line(std::string("[AudioEngine] Could not resample the note: ") + e.what());
        }
        return;
    }
    _queue_voice(buf);
}

void AudioEngine::play(const std::string& key_name, const PianoParams& chain_params,
                       std::optional<double> length_ms)
{
    play_at(key_name, chain_params, length_ms, START_NOW);
}

void AudioEngine::play_at(const std::string& key_name, const PianoParams& chain_params,
                          std::optional<double> length_ms, std::int64_t frame, VoiceGroup group)
{
    // The frame is fixed by the caller; the lambda only gives it the same shape as play_at_time's
    // frame chooser.
    _render_and_queue(key_name, chain_params, length_ms, group, [frame] { return frame; });
}

void AudioEngine::play_at_time(const std::string& key_name, const PianoParams& chain_params,
                               std::optional<double> length_ms, std::int64_t time_ns,
                               VoiceGroup group)
{
    // Runs after rendering. Before the first timed block there is no mapping and the note starts
    // at once. Otherwise timed_margin_ is given the event time and the time now, and the frame is
    // computed only afterwards, with the latency that results.
    _render_and_queue(key_name, chain_params, length_ms, group, [this, time_ns] {
        if (!frame_for_time(time_ns))
            return START_NOW;
        timed_margin_.place(time_ns, time_source ? time_source() : monotonic_ns());
        std::int64_t frame = frame_for_time(time_ns).value_or(START_NOW);
        // A frame the mixer has passed (or is mixing now) would start the note at the next
        // block: the room grows so this note and the rest of its phrase keep their spacing.
        const std::int64_t next_block = mixer_.frames_mixed();
        // Example at 48000 Hz: an event mapped to frame 1000 while 1480 frames are already mixed
        // reports 480 × 1e9 / 48000 = 10,000,000 ns missed, and the frame is recomputed with the
        // widened margin.
        if (frame < next_block) {
            // Kept at least 1 so the division holds even if the rate reads 0.
            const int rate = std::max(1, clock_rate_.load(std::memory_order_acquire));
            timed_margin_.missed((next_block - frame) * 1'000'000'000LL / rate);
            frame = frame_for_time(time_ns).value_or(START_NOW);
        }
        return frame;
    });
}

template <typename FrameOf>
void AudioEngine::_render_and_queue(const std::string& key_name, const PianoParams& chain_params,
                                    std::optional<double> length_ms, VoiceGroup group,
                                    FrameOf frame_of)
{
    // An empty sample (a WAV file without frames) sounds like no sample at all.
    const auto sample = samples.find(key_name);
    if (sample == samples.end() || sample->second.empty())
        return;
    mixer_.reclaim();
    // The stream opens before rendering, so the note is rendered at the rate it plays at.
    const bool streaming = _ensure_stream();
    std::optional<Buffer> buf = render_note(key_name, chain_params, length_ms);
    if (!buf || buf->empty())
        return;
    // Without a stream the note plays at once and frame_of is never called, so the timing margin
    // is not touched.
    if (streaming)
        _queue_voice(std::move(*buf), frame_of(), group);
    else
        _play_once(*buf);
}

void AudioEngine::add_voice_at(const Buffer& buf, std::int64_t frame, VoiceGroup group)
{
    if (buf.empty())
        return;
    mixer_.reclaim();
    if (!_ensure_stream()) {
        _play_once(buf);
        return;
    }
    _queue_voice(buf, frame, group);
}

// Takes buf by value so a freshly rendered note can be moved in; the voice is then owned by the
// mixer.
void AudioEngine::_queue_voice(Buffer buf, std::int64_t frame, VoiceGroup group)
{
    auto voice = std::make_unique<Voice>();
    voice->buf = std::move(buf);
    voice->start_frame = frame;
    voice->group = group;
    mixer_.add(std::move(voice));
}

// frame = time in seconds × rate + offset, rounded, plus the latency. Example: rate 48000, offset
// −96000, time 2.5 s gives 120000 − 96000 = 24000; with a 512-frame block and a 2 ms margin (96
// frames) the result is 24608.
std::optional<std::int64_t> AudioEngine::frame_for_time(std::int64_t time_ns) const noexcept
{
    const double offset = clock_offset_.load(std::memory_order_acquire);
    const int rate = clock_rate_.load(std::memory_order_acquire);
    // The offset is NaN before the first block, and the rate is 0 after _ensure_stream resets, so
    // no mapping is returned in either case.
    if (std::isnan(offset) || rate <= 0)
        return std::nullopt;
    const double frame = static_cast<double>(time_ns) * 1e-9 * rate + offset;
    return static_cast<std::int64_t>(std::llround(frame)) + latency_frames();
}

int AudioEngine::latency_frames() const noexcept
{
    const int rate = clock_rate_.load(std::memory_order_acquire);
    // Falls back to fs while no stream rate is known, so a latency can still be given. Example: a
    // 512-frame block at 48000 with a 3 ms margin gives 512 + 144 = 656 frames.
    const int at = rate > 0 ? rate : fs;
    const double margin_s = static_cast<double>(timed_margin_.margin_ns()) * 1e-9;
    return output_defaults().block_size + static_cast<int>(std::lround(at * margin_s));
}

// Runs on the audio thread. While a stream runs, the callback is the only writer of the clock
// state, so relaxed loads of its own earlier values suffice; the release store publishes the new
// offset to the GUI thread.
void AudioEngine::_note_block_time(std::int64_t block_start, std::int64_t time_ns) noexcept
{
    const int rate = clock_rate_.load(std::memory_order_relaxed);
    if (rate <= 0)
        return;
    const double time_s = static_cast<double>(time_ns) * 1e-9;
    const double offset = static_cast<double>(block_start) - time_s * rate;
    const double previous = clock_offset_.load(std::memory_order_relaxed);
    double next = offset;
    if (!std::isnan(previous)) {
        // Let the estimate sink slowly, so a drifting clock is followed while a late
        // callback is not.
        const double elapsed = std::max(0.0, time_s - last_block_time_s_);
        // A higher offset (an earlier-arriving block) is taken at once, but the offset sinks by at
        // most elapsed × rate × allowance. Example: previous 1000, 0.5 s elapsed at 48000 Hz
        // allows 4.8 frames, so a late block whose offset is 900 only lowers it to 995.2.
        next = std::max(offset, previous - elapsed * rate * CLOCK_DRIFT_ALLOWANCE);
    }
    last_block_time_s_ = time_s;
    clock_offset_.store(next, std::memory_order_release);
}

// Uses the configured output device, or the backend's default when none is set. On failure the
// message is printed and the note is lost.
void AudioEngine::_play_once(const Buffer& buf)
{
    try {
        backend_->play_once(buf, fs, output_defaults().device.output);
    } catch (const std::exception& e) {
        print_line(std::string("[AudioEngine] Fallback playback failed: ") + e.what());
    }
}

// On a query failure the list is empty, which _ensure_stream treats like having no devices.
// Input-only devices are removed.
std::vector<std::pair<int, DeviceInfo>> AudioEngine::_list_output_devices()
{
    std::vector<std::pair<int, DeviceInfo>> devices;
    try {
        devices = backend_->list_devices();
    } catch (const std::exception& e) {
        print_line(std::string("[AudioEngine] Device query failed: ") + e.what());
        return {};
    }
    std::erase_if(devices, [](const auto& d) { return d.second.max_output_channels <= 0; });
    return devices;
}

bool AudioEngine::_ensure_stream()
{
    // An active stream is reused as is; only a missing or stopped one leads to a new search.
    if (stream && stream->is_active())
        return true;
    // A stream that stopped is closed before its replacement opens, so two callbacks never
    // mix the same voices.
    stream.reset();
    // A new stream may run at another rate: its time mapping starts afresh.
    clock_rate_.store(0, std::memory_order_release);
    clock_offset_.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_release);

    // Example: fs 44100 tries 44100 then 48000; fs 48000 tries 48000 then 44100. Each device tries
    // both rates before the next device is tried.
    const std::vector<int> rates =
        fs != 48000 ? std::vector<int>{fs, 48000} : std::vector<int>{48000, 44100};
    const auto devices = _list_output_devices();
    if (devices.empty()) {
        print_line("[AudioEngine] No output-capable audio devices found.");
        return false;
    }

    std::vector<int> preference;
    // Order of devices: the configured output, else the system default (a query error is ignored
    // and −1 is skipped), then every other output device in index order, each listed once.
    std::optional<int> preferred = output_defaults().device.output;
    if (!preferred) {
        try {
            preferred = backend_->default_output_device();
        } catch (const std::exception&) {
        }
    }
    if (preferred && *preferred >= 0)
        preference.push_back(*preferred);
    for (const auto& [index, info] : devices) {
        if (std::find(preference.begin(), preference.end(), index) == preference.end())
            preference.push_back(index);
    }

    // The first device and rate that open win.
    for (const int device : preference) {
        for (const int rate : rates) {
            auto opened = _try_open_stream(rate, device);
            if (!opened)
                continue;
            stream = std::move(opened);
            // fs, the callback's rate and the shared defaults are all updated. Later load_dir
            // calls and one-shot playback then use the rate and device that opened.
            fs = rate;
            clock_rate_.store(rate, std::memory_order_release);
            output_device_index = device;
            output_defaults().sample_rate = fs;
            output_defaults().device.output = device;
            print_line("[AudioEngine] Opened stream on device " + std::to_string(device) + " @ " +
                       std::to_string(rate) + " Hz");
            return true;
        }
    }

    print_line("[AudioEngine] Failed to open the persistent output stream on any device.");
    // Holds the text of the most recent failed open, which may be from an earlier call.
    if (_last_open_error && !_last_open_error->empty())
        print_line("[AudioEngine] Last error: " + *_last_open_error);
    return false;
}

std::unique_ptr<OutputStream> AudioEngine::_try_open_stream(int samplerate, int device_index)
{
    StreamSettings settings;
    settings.device_index = device_index;
    settings.sample_rate = samplerate;
    // Block size and latency come from the shared output defaults.
    settings.frames_per_buffer = output_defaults().block_size;
    settings.latency = output_defaults().latency;
    try {
        return backend_->open_output_stream(
            settings, [this](float* out, unsigned long frames) { _callback(out, frames); });
    } catch (const std::exception& e) {
        _last_open_error = e.what();
        return nullptr;
    }
}

void AudioEngine::_callback(float* outdata, unsigned long frames) noexcept
{
    // Read before mixing, so the recorded time belongs to the first frame of this block.
    // time_source, when set, replaces the monotonic clock.
    const std::int64_t block_start = mixer_.frames_mixed();
    _note_block_time(block_start, time_source ? time_source() : monotonic_ns());
    mixer_.mix(std::span<float>(outdata, frames));
}

}  // namespace sound
