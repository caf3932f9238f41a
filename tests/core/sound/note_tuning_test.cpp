/*
 * Tests pitch measurement, pitch shifting, tuning to equal temperament and level evening on
 * synthetic struck-string notes. string_note builds each note from a Tone description with a fixed
 * random seed, so every run sees the same signals, and rms measures level over a sample range.
 * Each test loops over a table of cases and tags any failure with its case.
 */
#include "core/sound/note_tuning.h"
#include "core/sound/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

namespace {

using sound::Buffer;

// Brace initialisation fills the fields in order, as Tone{hz, fundamental, partials, seconds,
// decay}.
struct Tone {
    double hz = 440.0;
    // Amplitude of the fundamental against the second partial's 1/2, third's 1/3, ...
    double fundamental = 1.0;
    int partials = 8;
    double seconds = 2.0;
    // Each partial decays this much faster per second than the one below it.
    double decay = 0.6;
};

// A struck-string note: harmonic partials that decay, each played by three strings a
// little out of unison (as a piano's are), with random starting phases.
Buffer string_note(const Tone& tone, int fs, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> start(0.0, 2.0 * std::numbers::pi);
    Buffer x(static_cast<size_t>(tone.seconds * fs), 0.0f);
    // Partials stop at the count, or once they reach 0.45 of the rate: a 4186 Hz tone at 22050 Hz
    // keeps only the first two, because the third at 12558 Hz passes 9922.5 Hz.
    for (int n = 1; n <= tone.partials && n * tone.hz < 0.45 * fs; ++n) {
        // Partial n has amplitude 0.2 / n, except the fundamental, which has 0.2 × fundamental;
        // each amplitude is split equally across three strings.
        const double amplitude = 0.2 * (n == 1 ? tone.fundamental : 1.0 / n);
        for (const double detune_cents : {-0.7, 0.0, 0.7}) {
            // The strings sit at −0.7, 0 and +0.7 cents, and at 440 Hz an offset of 0.7 cents is
            // about 0.18 Hz.
            const double hz = n * tone.hz * std::pow(2.0, detune_cents / 1200.0);
            // Phases are drawn partial by partial and string by string, so the same seed and tone
            // always give the same note.
            const double phase = start(rng);
            for (size_t i = 0; i < x.size(); ++i) {
                const double t = static_cast<double>(i) / fs;
                // Partial n decays at decay × n per second: with decay 0.6, the third partial is
                // at exp(-1.8) ≈ 0.17 after one second.
                x[i] += static_cast<float>(amplitude / 3.0 * std::exp(-tone.decay * n * t) *
                                           std::sin(2.0 * std::numbers::pi * hz * t + phase));
            }
        }
    }
    return x;
}

double rms(const Buffer& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    // from must be below to, or the division is by zero.
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(MeasurePitch, ReadsStruckStringsWhateverTheirFundamental)
{
    struct Case {
        int midi;
        double cents;
        double fundamental;
        int fs;
    };
    // From the lowest key, whose sample may hold almost no fundamental, to the highest.
    for (const Case c :
         {Case{21, 12.0, 1.0, 44100}, Case{21, -9.0, 0.02, 44100}, Case{28, 7.0, 0.0, 44100},
          Case{45, -20.0, 0.1, 48000}, Case{60, 3.0, 1.0, 44100}, Case{69, -45.0, 1.0, 44100},
          Case{69, 0.0, 1.0, 22050}, Case{84, 15.0, 1.0, 48000}, Case{100, -30.0, 1.0, 44100},
          Case{108, 27.0, 1.0, 44100}}) {
        // The tone is the key's frequency moved by c.cents, so the measurement against key_hz must
        // read back c.cents within one cent; a fundamental of 0.0 leaves no fundamental at all, so
        // the pitch has to come from the upper partials.
        const double key_hz = sound::equal_tempered_hz(c.midi);
        const Tone tone{key_hz * std::pow(2.0, c.cents / 1200.0), c.fundamental};
        const auto cents = sound::measure_pitch_cents(string_note(tone, c.fs), c.fs, key_hz);
        ASSERT_TRUE(cents.has_value()) << "midi " << c.midi;
        EXPECT_NEAR(*cents, c.cents, 1.0) << "midi " << c.midi << " at " << c.fs;
    }
}

TEST(MeasurePitch, NothingWithoutASteadyToneNearTheKey)
{
    const int fs = 44100;
    Buffer noise(fs * 2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (float& x : noise)
        x = uniform(rng);
    const Tone a4{440.0};
    const Tone fifth_above{660.0};
    const Buffer held = string_note(a4, fs);
    // fs / 20 samples is the first 50 ms of the held note.
    const Buffer blip(held.begin(), held.begin() + fs / 20);
    struct Case {
        const char* what;
        Buffer note;
        int fs;
        double expected_hz;
    };
    // 660 Hz is about 702 cents above 440 Hz and so far from the key; 30000 Hz lies above the
    // 22050 Hz Nyquist limit; a rate of 0 and an empty buffer leave nothing to measure.
    for (const Case& c :
         {Case{"silence", Buffer(fs * 2, 0.0f), fs, 440.0}, Case{"noise", noise, fs, 440.0},
          Case{"a fifth away", string_note(fifth_above, fs), fs, 440.0},
          Case{"too short", blip, fs, 440.0},
          Case{"above Nyquist", string_note(a4, fs), fs, 30000.0},
          Case{"no rate", string_note(a4, fs), 0, 440.0}, Case{"empty", Buffer{}, fs, 440.0}})
        EXPECT_FALSE(sound::measure_pitch_cents(c.note, c.fs, c.expected_hz).has_value()) << c.what;
}

TEST(ShiftPitch, MovesThePitchAndLengthTogetherAndKeepsTheLevel)
{
    const int fs = 44100;
    Buffer sine(static_cast<size_t>(2 * fs));
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * i / fs));
    for (const double cents : {-100.0, -50.0, -7.5, 0.6, 12.0, 50.0, 100.0}) {
        // A shift of 100 cents plays 2^(100/1200) ≈ 1.0595 times faster, so 88200 samples become
        // about 83250 and 440 Hz becomes about 466.2 Hz.
        const Buffer shifted = sound::shift_pitch(sine, cents);
        const double ratio = std::pow(2.0, cents / 1200.0);
        EXPECT_NEAR(static_cast<double>(shifted.size()), sine.size() / ratio, 1.0) << cents;
        const double heard = 440.0 * ratio;
        const auto off = sound::measure_pitch_cents(shifted, fs, heard);
        ASSERT_TRUE(off.has_value()) << cents;
        EXPECT_NEAR(*off, 0.0, 0.1) << cents;
        // Away from the ends, the level is the sine's.
        const size_t n = shifted.size();
        // The level must stay within 0.05 dB of the sine's.
        EXPECT_NEAR(20.0 * std::log10(rms(shifted, n / 4, 3 * n / 4) / rms(sine, n / 4, 3 * n / 4)),
                    0.0, 0.05)
            << cents;
    }
}

TEST(ShiftPitch, EdgeCases)
{
    const Buffer x = {0.5f, -0.25f, 0.125f};
    // An empty buffer stays empty, zero cents returns the input unchanged, and a single sample
    // stays one sample; ±100 cents work in the test above, while 150, −101, NaN and infinity
    // throw.
    EXPECT_TRUE(sound::shift_pitch({}, 10.0).empty());
    EXPECT_EQ(sound::shift_pitch(x, 0.0), x);
    EXPECT_EQ(sound::shift_pitch(Buffer{0.5f}, 30.0).size(), 1u);
    for (const double bad : {150.0, -101.0, std::nan(""), HUGE_VAL})
        EXPECT_THROW(sound::shift_pitch(x, bad), std::invalid_argument) << bad;
}

TEST(TuneToEqualTemperament, CorrectsWhatIsOffAndLeavesTheRest)
{
    const int fs = 44100;
    struct Case {
        const char* what;
        double cents_off;
        bool corrected;
    };
    for (const Case c : {Case{"sharp", 14.0, true}, Case{"flat", -26.0, true},
                         Case{"in tune within half a cent", 0.2, false},
                         Case{"more than half a semitone away", 70.0, false}}) {
        // Each note is middle C, MIDI 60, moved off by cents_off.
        const Tone tone{sound::equal_tempered_hz(60) * std::pow(2.0, c.cents_off / 1200.0)};
        const Buffer original = string_note(tone, fs);
        Buffer note = original;
        // Tuning works in place and returns the shift it applied in cents, the opposite of the
        // error: a note 14 cents sharp returns about −14.
        const double applied = sound::tune_to_equal_temperament(note, fs, 60);
        // Within half a cent, or more than 50 cents away, the note is left bit for bit and 0 is
        // returned.
        if (!c.corrected) {
            EXPECT_EQ(applied, 0.0) << c.what;
            EXPECT_EQ(note, original) << c.what;
            continue;
        }
        EXPECT_NEAR(applied, -c.cents_off, 1.0) << c.what;
        const auto now = sound::measure_pitch_cents(note, fs, sound::equal_tempered_hz(60));
        ASSERT_TRUE(now.has_value()) << c.what;
        EXPECT_NEAR(*now, 0.0, 0.5) << c.what;
    }
}

TEST(EvenOutLevel, BringsLoudNotesDownToTheCommonLevelOnly)
{
    const int fs = 44100;
    const double gain = 0.9;
    // The common level is EVEN_LEVEL_BELOW_PEAK_DB below the gain, converted to a linear
    // amplitude.
    const double target = gain * std::pow(10.0, -sound::EVEN_LEVEL_BELOW_PEAK_DB / 20.0);
    // A held tone at the peak (an organ) is far above the common level.
    Buffer organ = string_note({440.0, 1.0, 1, 2.0, 0.0}, fs);
    // A single undecaying partial of amplitude 0.2 is scaled by gain / 0.2, so its peak sits close
    // to gain.
    for (float& x : organ)
        x *= static_cast<float>(gain / 0.2);
    sound::even_out_level(organ, fs, gain);
    // The RMS over the first second must land within 0.1 % of the target.
    EXPECT_NEAR(rms(organ, 0, fs), target, 1e-3 * target);
    // A short organ note is judged over its own length.
    Buffer blip(organ.begin(), organ.begin() + fs / 10);
    // The 4410 samples are made four times louder, so the note is loud over its whole short
    // length.
    for (float& x : blip)
        x *= 4.0f;
    sound::even_out_level(blip, fs, gain);
    EXPECT_NEAR(rms(blip, 0, blip.size()), target, 1e-3 * target);
    // A plucked note that dies away is already below it and stays as it is.
    const Buffer pluck = string_note({440.0, 1.0, 8, 2.0, 8.0}, fs);
    Buffer played = pluck;
    sound::even_out_level(played, fs, gain);
    // With a decay of 8 per second per partial, the note stays below the target and is left bit
    // for bit.
    EXPECT_EQ(played, pluck);
    // Nothing to judge.
    Buffer empty;
    sound::even_out_level(empty, fs, gain);
    Buffer silent = organ;
    // A gain of 0 leaves the note unchanged; the empty call above only has to complete without
    // error.
    sound::even_out_level(silent, fs, 0.0);
    EXPECT_EQ(silent, organ);
}

}  // namespace
