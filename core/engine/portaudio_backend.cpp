/*
 * Implements the audio layer on PortAudio. Each persistent stream is a mono float32 PaStream whose
 * C callback forwards blocks to the engine's std::function. One-shot buffers are copied into
 * OneShot records that play to the end; they are closed on a later play_once or when the backend
 * is destroyed. PortAudio is initialised on the first query or open and terminated with the
 * backend. Errors become AudioBackendError carrying PortAudio's text. default_audio_backend hands
 * out one shared backend for the process.
 */
#include "core/engine/portaudio_backend.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace sound {

namespace {

std::string error_text(PaError err)
{
    std::string text = Pa_GetErrorText(err);
    // For unanticipated host errors the host API's own message is appended, only when it is
    // non-empty.
    if (err == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
            host && host->errorText && *host->errorText)
            text += std::string(": ") + host->errorText;
    }
    return text;
}

void check(PaError err)
{
    // PortAudio reports failures as negative codes, so non-negative results such as device counts
    // pass through.
    if (err < 0)
        throw AudioBackendError(error_text(err));
}

PaStreamParameters output_parameters(int device_index, Latency latency)
{
    // A negative index or an unknown device throws paInvalidDevice's text before any open is
    // tried. The suggested latency is the device's own high or low default.
    const PaDeviceInfo* info = device_index >= 0 ? Pa_GetDeviceInfo(device_index) : nullptr;
    if (!info)
        throw AudioBackendError(error_text(paInvalidDevice));
    PaStreamParameters params{};
    params.device = device_index;
    params.channelCount = 1;
    params.sampleFormat = paFloat32;
    params.suggestedLatency =
        latency == Latency::High ? info->defaultHighOutputLatency : info->defaultLowOutputLatency;
    params.hostApiSpecificStreamInfo = nullptr;
    return params;
}

// Opens and starts; a stream that opened but failed to start is closed again.
PaStream* open_and_start(const PaStreamParameters& params, int sample_rate,
                         unsigned long frames_per_buffer, PaStreamCallback* callback,
                         void* user_data)
{
    PaStream* stream = nullptr;
    check(Pa_OpenStream(&stream, nullptr, &params, sample_rate, frames_per_buffer, paNoFlag,
                        callback, user_data));
    if (const PaError err = Pa_StartStream(stream); err < 0) {
        Pa_CloseStream(stream);
        throw AudioBackendError(error_text(err));
    }
    return stream;
}

// Owns one PaStream and passes its own address as the callback's user data. It is created only
// through make_unique in open_output_stream, so that address stays fixed.
class PortAudioStream final : public OutputStream {
public:
    PortAudioStream(const StreamSettings& settings, StreamCallback callback)
        : callback_(std::move(callback))
    {
        stream_ = open_and_start(output_parameters(settings.device_index, settings.latency),
                                 settings.sample_rate,
                                 static_cast<unsigned long>(settings.frames_per_buffer),
                                 &PortAudioStream::on_block, this);
    }

    ~PortAudioStream() override
    {
        // Aborting does not wait for queued buffers to play out; once closing returns, the
        // callback no longer runs.
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
    }

    // Pa_IsStreamActive returns 1, 0 or a negative error. Only 1 counts as active, so an error
    // makes _ensure_stream open a new stream.
    bool is_active() const override { return Pa_IsStreamActive(stream_) == 1; }

private:
    static int on_block(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user_data)
    {
        static_cast<PortAudioStream*>(user_data)->callback_(static_cast<float*>(output), frames);
        // Always continues: the stream runs until the destructor aborts it.
        return paContinue;
    }

    StreamCallback callback_;
    PaStream* stream_ = nullptr;
};

}  // namespace

// Holds a copy of the buffer and the number of frames already played.
struct PortAudioBackend::OneShot {
    std::vector<float> buf;
    size_t pos = 0;
    PaStream* stream = nullptr;

    static int on_block(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user_data)
    {
        auto* self = static_cast<OneShot*>(user_data);
        auto* out = static_cast<float*>(output);
        // Example: 1000 frames, pos 512, block 512 gives take 488 and 24 zeros. pos becomes 1000,
        // so paComplete ends the stream.
        const size_t take = std::min<size_t>(frames, self->buf.size() - self->pos);
        std::memcpy(out, self->buf.data() + self->pos, take * sizeof(float));
        std::fill(out + take, out + frames, 0.0f);
        self->pos += take;
        return self->pos < self->buf.size() ? paContinue : paComplete;
    }
};

PortAudioBackend::PortAudioBackend() = default;

PortAudioBackend::~PortAudioBackend()
{
    // One-shots still held are aborted and closed, whether or not they finished.
    for (auto& one_shot : one_shots_) {
        Pa_AbortStream(one_shot->stream);
        Pa_CloseStream(one_shot->stream);
    }
    one_shots_.clear();
    // Terminates only if this backend initialised PortAudio.
    if (initialized_)
        Pa_Terminate();
}

void PortAudioBackend::ensure_initialized()
{
    if (initialized_)
        return;
    check(Pa_Initialize());
    initialized_ = true;
}

std::vector<std::pair<int, DeviceInfo>> PortAudioBackend::list_devices()
{
    ensure_initialized();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // A negative count is an error code, and check throws it.
    check(count);
    std::vector<std::pair<int, DeviceInfo>> devices;
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* pa = Pa_GetDeviceInfo(i);
        // Skipping a missing entry leaves a gap, but every listed index stays a PortAudio index.
        if (!pa)
            continue;
        DeviceInfo info;
        info.name = pa->name ? pa->name : "";
        info.max_output_channels = pa->maxOutputChannels;
        info.default_high_output_latency = pa->defaultHighOutputLatency;
        info.default_low_output_latency = pa->defaultLowOutputLatency;
        info.default_sample_rate = pa->defaultSampleRate;
        devices.emplace_back(i, std::move(info));
    }
    return devices;
}

int PortAudioBackend::default_output_device()
{
    ensure_initialized();
    // PortAudio's no-device value, −1, is returned as is, matching the interface's none.
    return Pa_GetDefaultOutputDevice();
}

std::unique_ptr<OutputStream> PortAudioBackend::open_output_stream(const StreamSettings& settings,
                                                                   StreamCallback callback)
{
    ensure_initialized();
    return std::make_unique<PortAudioStream>(settings, std::move(callback));
}

void PortAudioBackend::close_finished_one_shots()
{
    // Streams that ended, through paComplete or otherwise, are closed and their buffers freed;
    // playing ones are kept.
    std::erase_if(one_shots_, [](const std::unique_ptr<OneShot>& one_shot) {
        if (Pa_IsStreamActive(one_shot->stream) == 1)
            return false;
        Pa_CloseStream(one_shot->stream);
        return true;
    });
}

void PortAudioBackend::play_once(std::span<const float> buf, int sample_rate,
                                 std::optional<int> device)
{
    ensure_initialized();
    // Runs before the empty check, so even an empty call closes finished one-shots.
    close_finished_one_shots();
    if (buf.empty())
        return;
    // When no device is given, PortAudio's default is used; if there is none, output_parameters
    // throws.
    const int index = device.value_or(Pa_GetDefaultOutputDevice());
    auto one_shot = std::make_unique<OneShot>();
    one_shot->buf.assign(buf.begin(), buf.end());
    // If opening throws, one_shot is freed and never stored. On success it stays in one_shots_,
    // which keeps the user-data pointer valid while the stream plays.
    one_shot->stream =
        open_and_start(output_parameters(index, output_defaults().latency), sample_rate,
                       paFramesPerBufferUnspecified, &OneShot::on_block, one_shot.get());
    one_shots_.push_back(std::move(one_shot));
}

std::shared_ptr<AudioBackend> default_audio_backend()
{
    // A function-local static, created on the first call and shared by every engine built without
    // its own backend.
    static const std::shared_ptr<AudioBackend> backend = std::make_shared<PortAudioBackend>();
    return backend;
}

}  // namespace sound
