/*
 * Builds a minimal SoundFont 2 file byte by byte and measures the pitch of rendered notes.
 * Little-endian integer writers and RIFF chunk builders assemble three parts inside a RIFF "sfbk"
 * container: the INFO list, the sample data, and the preset, instrument and sample records.
 * measure_pitch finds the strongest frequency near a guess by hill-climbing over single-bin DFT
 * magnitudes of a Hann-windowed signal. cents_between turns a frequency ratio into cents.
 */
#include "soundfont_fixture.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace enginetest {

namespace {

using Bytes = std::string;

// Writes the low byte first, as RIFF requires. The mask keeps the two's-complement bits of
// negative amounts.
void put16(Bytes& b, int v)
{
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>((v >> 8) & 0xff);
}

void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A fixed-width, zero-padded name field.
void put_name(Bytes& b, const std::string& name)
{
    // The name is cut to 19 characters, so the 20-byte field always ends with at least one zero
    // byte.
    Bytes field = name.substr(0, 19);
    field.resize(20, '\0');
    b += field;
}

Bytes chunk(const std::string& id, const Bytes& data)
{
    Bytes b = id;
    put32(b, static_cast<std::uint32_t>(data.size()));
    b += data;
    // RIFF pads odd-sized data to an even length. The pad byte is not counted in the size field.
    if (data.size() % 2)
        b += '\0';
    return b;
}

// The data of a LIST chunk starts with its four-character type, followed by the nested chunks.
Bytes list(const std::string& type, const Bytes& chunks) { return chunk("LIST", type + chunks); }

void put_gen(Bytes& b, int oper, int amount)
{
    put16(b, oper);
    put16(b, amount);
}

}  // namespace

void write_sine_soundfont(const std::string& path, const std::vector<FixturePreset>& presets,
                          int release_timecents, int fine_tune_cents)
{
    // 100 samples per period at 44000 Hz is exactly 440 Hz; the loop holds whole periods.
    constexpr int RATE = 44000;
    constexpr int PERIOD = 100;
    // 4000 samples in all. The loop runs from sample 2000 to 4000, which is 20 whole periods, so
    // the loop join has no jump.
    constexpr std::uint32_t LENGTH = 40 * PERIOD;
    constexpr std::uint32_t LOOP_START = 20 * PERIOD;
    Bytes smpl;
    // The 46 extra samples are the run of trailing zeros that SoundFont asks for after each
    // sample.
    for (std::uint32_t i = 0; i < LENGTH + 46; ++i) {
        const double v = i < LENGTH ? 0.5 * std::sin(2.0 * std::numbers::pi * i / PERIOD) : 0.0;
        // An amplitude of 0.5 gives peaks of about 16384 in 16-bit PCM.
        put16(smpl, static_cast<int>(std::lround(v * 32767.0)));
    }

    Bytes ifil;
    // Format version 2.1 (major, then minor).
    put16(ifil, 2);
    put16(ifil, 1);
    const Bytes info = chunk("ifil", ifil) + chunk("isng", Bytes("EMU8000\0", 8)) +
                       chunk("INAM", Bytes("Sine test\0", 10));

    const int n = static_cast<int>(presets.size());
    Bytes phdr, pbag, pgen;
    // Each preset record is 38 bytes: name, program, bank, the index of its bag, and three unused
    // 32-bit fields. Preset i owns bag i, which starts at generator i. That generator selects
    // instrument 0, so every preset plays the same sine.
    for (int i = 0; i < n; ++i) {
        put_name(phdr, presets[static_cast<size_t>(i)].name);
        put16(phdr, presets[static_cast<size_t>(i)].program);
        put16(phdr, presets[static_cast<size_t>(i)].bank);
        put16(phdr, i);
        put32(phdr, 0);
        put32(phdr, 0);
        put32(phdr, 0);
        put16(pbag, i);
        put16(pbag, 0);
        put_gen(pgen, 41, 0);  // instrument 0
    }
    // The terminal "EOP" record's bag index n marks where the last real preset's bags end. pbag
    // and pgen also get terminal entries, so every list has an end marker.
    put_name(phdr, "EOP");
    put16(phdr, 0);
    put16(phdr, 0);
    put16(phdr, n);
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    put16(pbag, n);
    put16(pbag, 0);
    put_gen(pgen, 0, 0);

    Bytes inst;
    put_name(inst, "Sine");
    // The instrument's first bag is 0. The terminal "EOI" record's bag index 1 closes that one-bag
    // range.
    put16(inst, 0);
    put_name(inst, "EOI");
    put16(inst, 1);
    Bytes igen;
    // Masking to 16 bits stores negative amounts, such as the default release of -12000, as two's
    // complement.
    put_gen(igen, 38, release_timecents & 0xffff);  // releaseVolEnv
    put_gen(igen, 54, 1);                           // loop continuously
    put_gen(igen, 52, fine_tune_cents & 0xffff);    // fineTune
    put_gen(igen, 53, 0);                           // sample 0, always last
    Bytes ibag;
    // The single zone starts at generator 0. The terminal bag points at generator 4, just past the
    // four generators written above, and before igen's own terminal entry.
    put16(ibag, 0);
    put16(ibag, 0);
    put16(ibag, 4);
    put16(ibag, 0);
    put_gen(igen, 0, 0);

    Bytes shdr;
    put_name(shdr, "Sine");
    // Start, end, loop start and loop end are in sample frames, followed by the sample rate.
    put32(shdr, 0);
    put32(shdr, LENGTH);
    put32(shdr, LOOP_START);
    put32(shdr, LENGTH);
    put32(shdr, RATE);
    // The original key is 69 (A4) with a pitch correction of zero, then sample link 0 and sample
    // type 1.
    shdr += static_cast<char>(69);
    shdr += '\0';
    put16(shdr, 0);
    put16(shdr, 1);  // mono
    put_name(shdr, "EOS");
    // The terminal "EOS" header takes a 20-byte name plus 26 zero bytes, which makes up the
    // 46-byte size of every sample header.
    shdr += Bytes(26, '\0');

    // Ten zero bytes form one terminal modulator record. It is used for both pmod and imod, so the
    // file has no modulators.
    const Bytes mod_end(10, '\0');
    const Bytes pdta = chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", mod_end) +
                       chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
                       chunk("imod", mod_end) + chunk("igen", igen) + chunk("shdr", shdr);
    const Bytes riff = chunk("RIFF", "sfbk" + list("INFO", info) +
                                         list("sdta", chunk("smpl", smpl)) + list("pdta", pdta));
    std::ofstream out(path, std::ios::binary);
    out.write(riff.data(), static_cast<std::streamsize>(riff.size()));
    // A failed open or write leaves the stream in a failed state, which is reported as an
    // exception.
    if (!out)
        throw std::runtime_error("could not write " + path);
}

double measure_pitch(const std::vector<float>& x, int sample_rate, double near_hz)
{
    const size_t n = x.size();
    std::vector<double> windowed(n);
    for (size_t i = 0; i < n; ++i)
        windowed[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)));
    // Computes the DFT magnitude at one arbitrary frequency. The complex phasor is rotated by a
    // fixed step per sample instead of calling sin and cos each time.
    auto magnitude = [&](double hz) {
        const std::complex<double> step =
            std::polar(1.0, -2.0 * std::numbers::pi * hz / sample_rate);
        std::complex<double> phase = 1.0;
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < n; ++i) {
            sum += windowed[i] * phase;
            phase *= step;
        }
        return std::abs(sum);
    };
    // A coarse grid over a semitone each way, then narrowing around the best point.
    double best = near_hz;
    double best_mag = -1.0;
    // A 2-cent grid from -100 to +100 cents around near_hz: 101 probes.
    for (int c = -100; c <= 100; c += 2) {
        const double hz = near_hz * std::pow(2.0, c / 1200.0);
        if (const double m = magnitude(hz); m > best_mag) {
            best_mag = m;
            best = hz;
        }
    }
    // Spans of 2, 1, 0.5, and so on down to 0.015625 cents make eight rounds. Each round tries one
    // step either side of the current best and moves only when the magnitude grows.
    for (double span = 2.0; span > 0.01; span /= 2.0) {
        for (const double c : {-span, span}) {
            const double hz = best * std::pow(2.0, c / 1200.0);
            if (const double m = magnitude(hz); m > best_mag) {
                best_mag = m;
                best = hz;
            }
        }
    }
    return best;
}

double cents_between(double hz, double reference_hz)
{
    // For example, 880 Hz against 440 Hz gives 1200 cents, and a ratio of 2^(1/12) gives 100.
    return 1200.0 * std::log2(hz / reference_hz);
}

}  // namespace enginetest
