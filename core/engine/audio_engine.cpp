#include "core/engine/audio_engine.h"

#include "core/sound/diagnostics.h"
#include "core/engine/portaudio_backend.h"
#include "core/sound/sample_loading.h"

#include <algorithm>
#include <exception>
#include <span>

namespace sound {

AudioEngine::AudioEngine(int sample_rate, std::shared_ptr<AudioBackend> backend)
    : fs(sample_rate), samples_fs(sample_rate),
      backend_(backend ? std::move(backend) : default_audio_backend())
{
}

AudioEngine::~AudioEngine()
{
    // The callback reads the voices: it must be gone before they are freed.
    stream.reset();
}

void AudioEngine::load_dir(const std::string& s_dir)
{
    samples.clear();
    samples_fs = output_defaults().sample_rate_or_default();
    samples = load_sample_dir(s_dir, samples_fs, use_theory);
}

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
            it = samples.erase(it);
        }
    }
    samples_fs = fs;
}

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
    const int rendered_fs = fs;
    if (!_ensure_stream()) {
        _play_once(buf);
        return;
    }
    // The stream may just have opened at another rate; the buffer was made for the old one.
    if (fs != rendered_fs) {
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
    if (streaming)
        _queue_voice(std::move(*buf));
    else
        _play_once(*buf);
}

void AudioEngine::_queue_voice(Buffer buf)
{
    auto voice = std::make_unique<Voice>();
    voice->buf = std::move(buf);
    mixer_.add(std::move(voice));
}

void AudioEngine::_play_once(const Buffer& buf)
{
    try {
        backend_->play_once(buf, fs, output_defaults().device.output);
    } catch (const std::exception& e) {
        print_line(std::string("[AudioEngine] Fallback playback failed: ") + e.what());
    }
}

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
    if (stream && stream->is_active())
        return true;
    // A stream that stopped is closed before its replacement opens, so two callbacks never
    // mix the same voices.
    stream.reset();

    const std::vector<int> rates =
        fs != 48000 ? std::vector<int>{fs, 48000} : std::vector<int>{48000, 44100};
    const auto devices = _list_output_devices();
    if (devices.empty()) {
        print_line("[AudioEngine] No output-capable audio devices found.");
        return false;
    }

    std::vector<int> preference;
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

    for (const int device : preference) {
        for (const int rate : rates) {
            auto opened = _try_open_stream(rate, device);
            if (!opened)
                continue;
            stream = std::move(opened);
            fs = rate;
            output_device_index = device;
            output_defaults().sample_rate = fs;
            output_defaults().device.output = device;
            print_line("[AudioEngine] Opened stream on device " + std::to_string(device) + " @ " +
                       std::to_string(rate) + " Hz");
            return true;
        }
    }

    print_line("[AudioEngine] Failed to open the persistent output stream on any device.");
    if (_last_open_error && !_last_open_error->empty())
        print_line("[AudioEngine] Last error: " + *_last_open_error);
    return false;
}

std::unique_ptr<OutputStream> AudioEngine::_try_open_stream(int samplerate, int device_index)
{
    StreamSettings settings;
    settings.device_index = device_index;
    settings.sample_rate = samplerate;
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
    mixer_.mix(std::span<float>(outdata, frames));
}

}  // namespace sound
