/*
 * Plays a three-chord progression end to end through the window's play button, with ALSA output
 * routed into a raw float file. A soundfont of pure sines makes each note a single frequency. The
 * test waits until enough audio has reached the file, stops playback, then measures each
 * one-second chord with a Goertzel filter. It expects every note of that chord to be clearly
 * louder than the other semitones nearby. If no ALSA device opens, the test is skipped instead of
 * failing.
 */
#include "app/main_window/analysis_result.h"
#include "app/main_window/chord_progression_list.h"
#include "app/main_window/progression_panel.h"
#include "app/main_window/progression_player.h"
#include "app/main_window/tonvale_gui.h"
#include "soundfont_fixture.h"
#include "test_support.h"
#include "tests/support/recording_dialogs.h"

#include "tests/support/alsa_file_device.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

using namespace tonvale;

namespace {

constexpr double PI = 3.14159265358979323846;

using tonvale::test::read_raw_floats;
using tonvale::test::route_alsa_to_file;

// The level of one frequency in a stretch (Goertzel, Hann window).
double level_at(const std::vector<float>& x, size_t from, size_t to, double hz, int fs)
{
    // w is the target frequency in radians per sample, and coeff drives the Goertzel recurrence.
    // The stretch must be non-empty, since n divides the Hann phase.
    const double w = 2.0 * PI * hz / fs;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    const double n = static_cast<double>(to - from);
    for (size_t i = from; i < to; ++i) {
        // The Hann weight tapers both ends of the stretch, so energy from neighbouring notes leaks
        // less into the measured bin.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * PI * static_cast<double>(i - from) / n);
        const double s = x[i] * hann + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude from the last two states. std::max stops rounding from producing a
    // negative value under the root.
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2));
}

// Equal temperament with MIDI 69 at 440 Hz. For example, 60 gives 440 · 2^(−9/12), about 261.6 Hz.
double hz_of(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

TEST(ProgressionPlayEndToEnd, PlaySoundsTheChordsThroughTheDevice)
{
    QTemporaryDir home;
    QTemporaryDir fonts;
    ASSERT_TRUE(home.isValid() && fonts.isValid());
    const QString raw_path = home.path() + "/out.raw";
    route_alsa_to_file(home.path(), raw_path);
    // A sine soundfont: every note is one clean partial, so each chord's notes stand out.
    const std::string font = fonts.filePath("sine.sf2").toStdString();
    enginetest::write_sine_soundfont(font, {{"Sine Piano", 0, 0}});

    test::ScopedTempRoot temp_root;
    ScopedRecordingDialogs recorded;
    TonvaleGUI window;
    window.progression_panel->player()->set_soundfont(font);
    window.progression_panel->set_chords({"C", "Am", "F"});
    // 240 BPM: each whole-note chord lasts one second.
    window.analysis_result = AnalysisResult{240, "C", "Major", {}};
    // The stream is built separately so the expected chords can be read from exactly what the
    // button plays.
    const auto stream = window.create_progression_stream();
    ASSERT_TRUE(stream);

    testing::internal::CaptureStdout();
    window.play_progression_button->click();
    const std::string out = testing::internal::GetCapturedStdout();
    // The player's stdout must report an opened stream; otherwise there is no audio to check.
    if (out.find("Opened stream") == std::string::npos)
        GTEST_SKIP() << "no ALSA device could be opened: " << out;
    EXPECT_TRUE(recorded->shown.empty());
    EXPECT_TRUE(window.stop_progression_button->isEnabled());

    // The rate the player actually opened, used to turn seconds into sample counts.
    const int fs = window.progression_panel->player()->output_rate();
    ASSERT_GT(fs, 0);
    // The null device takes silence as fast as it comes until the mix is queued, so the
    // wait is for three chords after the first sound.
    const auto first_sound = [](const std::vector<float>& x) {
        return std::find_if(x.begin(), x.end(), [](float s) { return std::abs(s) > 1e-3f; });
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto x = read_raw_floats(raw_path);
            const auto at = first_sound(x);
            // The wait ends once 3.2 seconds have been written after the first sample louder than
            // 1e-3. That covers three one-second chords plus a margin, within a 20-second limit.
            return at != x.end() && x.end() - at >= static_cast<std::ptrdiff_t>(3.2 * fs);
        },
        20000));
    window.stop_progression_button->click();
    EXPECT_FALSE(window.stop_progression_button->isEnabled());

    const std::vector<float> written = read_raw_floats(raw_path);
    const auto first =
        std::find_if(written.begin(), written.end(), [](float s) { return std::abs(s) > 1e-3f; });
    ASSERT_NE(first, written.end()) << "nothing reached the device";
    const auto start = static_cast<size_t>(first - written.begin());

    // Each chord's own notes, from the stream that was played.
    std::vector<std::set<int>> chords;
    // Single notes are ignored. Chords are collected in stream order, so index k is the k-th chord
    // played.
    stream->visit_notes_and_chords([](double, const theory::Note&) {},
                                   [&](double, const theory::Chord& chord) {
                                       std::set<int> notes;
                                       for (const auto& p : chord.pitches)
                                           notes.insert(p.midi());
                                       chords.push_back(notes);
                                   });
    ASSERT_EQ(chords.size(), 3u);
    for (size_t k = 0; k < chords.size(); ++k) {
        SCOPED_TRACE("chord " + std::to_string(k));
        // Only the middle 70 % of each second is measured, away from onsets and releases. With fs
        // = 48000 and k = 1 the stretch runs from start + 55200 to start + 88800.
        const size_t from = start + static_cast<size_t>((k + 0.15) * fs);
        const size_t to = start + static_cast<size_t>((k + 0.85) * fs);
        ASSERT_LE(to, written.size());
        // The scan covers every semitone from two below the lowest chord note to two above the
        // highest.
        const int low = *chords[k].begin() - 2;
        const int high = *chords[k].rbegin() + 2;
        double quietest_chord_note = 1e30;
        double loudest_other = 0.0;
        for (int m = low; m <= high; ++m) {
            const double level = level_at(written, from, to, hz_of(m), fs);
            if (chords[k].count(m))
                quietest_chord_note = std::min(quietest_chord_note, level);
            else
                loudest_other = std::max(loudest_other, level);
        }
        // Even the weakest chord note must be more than four times the strongest non-chord
        // semitone.
        EXPECT_GT(quietest_chord_note, 4.0 * loudest_other);
    }
}

}  // namespace
