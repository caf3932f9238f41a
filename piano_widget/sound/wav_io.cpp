/*
 * Reads and writes sound files through libsndfile. Each handle is held in a unique_ptr whose
 * deleter calls sf_close, so every throw after a successful open still closes the file. Reading
 * returns interleaved float frames together with the channel count and sample rate. Writing
 * produces a one-channel 32-bit float WAV.
 */
#include "piano_widget/sound/wav_io.h"

#include <sndfile.h>

#include <limits>
#include <memory>

namespace sound {

namespace {
struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;
}  // namespace

AudioData read_audio_file(const std::string& path)
{
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file)
        throw AudioFileError("cannot read " + path + ": " + sf_strerror(nullptr));
    // Rejects headers that libsndfile opened but that cannot size a buffer.
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0)
        throw AudioFileError("cannot read " + path + ": unsupported audio format");
    constexpr sf_count_t MAX_SAMPLES = std::numeric_limits<int>::max();
    // Total samples are capped at INT_MAX. Dividing the cap by the channel count, instead of
    // multiplying frames by channels, keeps the check itself from overflowing.
    if (info.frames > MAX_SAMPLES / info.channels)
        throw AudioFileError("cannot read " + path + ": file too long");
    AudioData data;
    data.channels = info.channels;
    data.sample_rate = info.samplerate;
    data.interleaved.resize(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(file.get(), data.interleaved.data(), info.frames);
    if (got < 0)
        throw AudioFileError("cannot read " + path + ": " + sf_strerror(file.get()));
    // A short read shrinks the buffer to the frames actually read, so it always holds whole
    // frames.
    data.interleaved.resize(static_cast<size_t>(got * info.channels));
    return data;
}

void write_wav_float(const std::string& path, std::span<const float> mono, int sample_rate)
{
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file)
        throw AudioFileError("cannot write " + path + ": " + sf_strerror(nullptr));
    const sf_count_t n = static_cast<sf_count_t>(mono.size());
    // A partial write is treated as a failure too.
    if (sf_writef_float(file.get(), mono.data(), n) != n)
        throw AudioFileError("cannot write " + path + ": " + sf_strerror(file.get()));
}

}  // namespace sound
