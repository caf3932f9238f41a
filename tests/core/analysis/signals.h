/*
 * Builds synthetic audio for the analysis tests: harmonic notes at MIDI pitches, plain sines and
 * noise click tracks, plus a 16-bit WAV writer and a per-test temporary directory. Generators
 * either add into a caller's float buffer or return a new one at the caller's sample rate. Noise
 * comes from a fixed-seed linear congruential generator, so every run produces identical samples.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace analysis_test {

// Equal temperament with MIDI 69 at 440 Hz; fractional values detune, e.g. 69.4 is 40 cents sharp,
// about 450 Hz.
inline double midi_hz(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

// A note with a few decaying harmonics, as an instrument would have, added into x.
inline void add_note(std::vector<float>& x, int rate, double start_s, double length_s, double midi,
                     double amplitude)
{
    const double f0 = midi_hz(midi);
    const auto begin = static_cast<std::size_t>(start_s * rate);
    // Clamping to x.size() cuts off notes that run past the buffer; a start beyond the end leaves
    // the loop empty.
    const auto end = std::min(x.size(), static_cast<std::size_t>((start_s + length_s) * rate));
    for (std::size_t i = begin; i < end; ++i) {
        const double t = static_cast<double>(i - begin) / rate;
        // A 10 ms linear attack avoids an onset click, then exponential decay: after 1 s the
        // envelope is exp(-1.5), about 0.22.
        const double envelope = std::min(1.0, t / 0.01) * std::exp(-t * 1.5);
        double v = 0.0;
        // Harmonic h is weighted 1/h², so the fourth is 1/16 of the fundamental.
        for (int h = 1; h <= 4; ++h)
            v += std::sin(2.0 * std::numbers::pi * f0 * h * t) / (h * h);
        x[i] += static_cast<float>(amplitude * envelope * v);
    }
}

inline std::vector<float> sine(int rate, double seconds, double hz, double amplitude)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return x;
}

// Short noise-like clicks on every beat, the first of each bar louder.
inline std::vector<float> click_track(int rate, double seconds, double bpm)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    const double beat = 60.0 / bpm;
    std::uint32_t noise = 12345;
    for (int k = 0; k * beat < seconds; ++k) {
        const auto start = static_cast<std::size_t>(k * beat * rate);
        const double gain = k % 4 == 0 ? 0.8 : 0.5;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.03 * rate) && start + i < x.size();
             ++i) {
            // The generator state carries across clicks, so each click differs while the whole
            // track stays reproducible; the top 24 bits map to [-1, 1).
            noise = noise * 1664525u + 1013904223u;
            const double white = static_cast<double>(noise >> 8) / (1u << 24) * 2.0 - 1.0;
            x[start + i] +=
                static_cast<float>(gain * std::exp(-static_cast<double>(i) / rate * 150.0) * white);
        }
    }
    return x;
}

// 16-bit PCM WAV with interleaved channels.
inline void write_wav(const std::filesystem::path& path,
                      const std::vector<std::vector<float>>& channels, int rate)
{
    const auto frames = static_cast<std::uint32_t>(channels.at(0).size());
    const auto count = static_cast<std::uint16_t>(channels.size());
    // Every channel must hold at least as many samples as the first, since ch[i] is read
    // unchecked.
    const std::uint32_t data_bytes = frames * count * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", the 24-byte fmt chunk,
    // the 8-byte data header and the samples.
    u32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(count);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * count * 2);
    u16(static_cast<std::uint16_t>(count * 2));
    u16(16);
    out.write("data", 4);
    u32(data_bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (const auto& ch : channels) {
            // Clamping first makes out-of-range samples saturate instead of overflowing the int16
            // conversion.
            const double v = std::clamp(static_cast<double>(ch[i]), -1.0, 1.0);
            const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
            out.write(reinterpret_cast<const char*>(&s), 2);
        }
    }
}

// A private directory under the system temp folder, removed at the end of the test.
class TempDir {
public:
    TempDir()
    {
        // Process id plus counter keeps directories apart across concurrent test processes and
        // across TempDirs within one process.
        path_ = std::filesystem::temp_directory_path() /
                ("tonvale_analysis_test_" + std::to_string(::getpid()) + "_" +
                 std::to_string(counter()++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // Copying is disabled so only one object removes the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

}  // namespace analysis_test
