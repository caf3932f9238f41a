/*
 * Synthesises songs of struck triads over a click track, runs them through the analysis stages,
 * and checks the named chords, bar lines and meter against what was played. render builds the
 * audio from a Song, optionally detuned or hard-clipped. recognise chains onset_envelope,
 * chord_chroma, harmonic_change, estimate_tempo and song_chords in that order, feeding the first
 * tempo candidate into song_chords. The remaining tests probe lower-level pieces directly: chord
 * names and Harte labels, decode_chords on hand-built spans, track_beats on a click track, and
 * place_bars on a synthetic harmonic-change curve.
 */
#include "signals.h"

#include "core/analysis/analyze.h"
#include "core/analysis/beats.h"
#include "core/analysis/chords.h"
#include "core/io/audio_decoder.h"
#include "core/music/chord.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using analysis::ChordLabel;
using analysis::ChordQuality;

// All synthesis and analysis run at this one rate, so samples and seconds convert with a single
// constant.
constexpr int RATE = analysis::ANALYSIS_RATE;

// A bar of chord tones struck on every beat over a bass note an octave below the root.
struct Bar {
    // render also plays notes.front() an octave down as the bass, so every bar needs at least one
    // note.
    std::vector<int> notes;  // MIDI; the first is the root
};

// Bar timing follows from bpm and beats_per_bar alone. At 120 BPM in 4/4 with no intro, beat() is
// 0.5 s and bar_start(3) is 6.0 s.
struct Song {
    std::vector<Bar> bars;
    double bpm = 120.0;
    int beats_per_bar = 4;
    double drum_intro_s = 0.0;  // clicks only before the first bar

    // Seconds per beat: 60 / 120 BPM gives 0.5 s.
    double beat() const { return 60.0 / bpm; }
    double bar_start(std::size_t i) const
    {
        // Bars begin after the intro. With drum_intro_s 6.0 at 120 BPM in 4/4, bar_start(0) is 6.0
        // and bar_start(1) is 8.0.
        return drum_intro_s + static_cast<double>(i) * beats_per_bar * beat();
    }
    // bar_start(bars.size()) is the end of the last bar. The extra half second leaves room for the
    // last notes' tail, and the click track is rendered to this full length.
    double seconds() const { return bar_start(bars.size()) + 0.5; }
};

// How a song is played: in tune or not, clean or through a distortion.
struct Playing {
    double cents = 0.0;  // every note this far off equal temperament at A 440
    double drive = 0.0;  // > 0: the mix amplified this much and hard-clipped at ±0.25
};

// Starts from a click track spanning the whole song. On every beat of every bar it adds each chord
// tone at amplitude 0.08 and the root an octave down at 0.12, each lasting one beat.
std::vector<float> render(const Song& song, const Playing& playing = {})
{
    auto x = analysis_test::click_track(RATE, song.seconds(), song.bpm);
    // Cents become a fractional MIDI offset: 40 cents adds 0.4 to every note number, bass
    // included.
    const double shift = playing.cents / 100.0;
    for (std::size_t b = 0; b < song.bars.size(); ++b) {
        for (int k = 0; k < song.beats_per_bar; ++k) {
            const double t = song.bar_start(b) + k * song.beat();
            for (int m : song.bars[b].notes)
                analysis_test::add_note(x, RATE, t, song.beat(), m + shift, 0.08);
            // The bass is the bar's first note minus 12 semitones, louder than the chord tones.
            analysis_test::add_note(x, RATE, t, song.beat(),
                                    song.bars[b].notes.front() - 12 + shift, 0.12);
        }
    }
    // Clipping is applied to the finished mix, so clicks and notes distort together. With drive 8,
    // a sample of 0.02 becomes 0.16, and anything above 0.03125 is held at 0.25.
    if (playing.drive > 0.0)
        for (float& v : x)
            v = static_cast<float>(std::clamp(playing.drive * v, -0.25, 0.25));
    return x;
}

// The order is fixed by the data flow. harmonic_change needs the treble chroma and its frame rate.
// estimate_tempo weighs onsets together with harmonic change. song_chords takes the total length
// in seconds, computed as samples divided by RATE.
analysis::SongChords recognise(const std::vector<float>& x)
{
    const auto onsets = analysis::onset_envelope(x, RATE);
    const auto chroma = analysis::chord_chroma(x, RATE);
    const analysis::HarmonicChange harmony =
        analysis::harmonic_change(chroma.treble, chroma.frames_per_second);
    // The first of estimate_tempo's candidates is taken as the song's tempo.
    const double bpm = analysis::estimate_tempo(onsets, harmony).front();
    return analysis::song_chords(onsets, bpm, chroma, static_cast<double>(x.size()) / RATE);
}

// The segment sounding at `t` seconds.
std::string chord_at(const analysis::SongChords& song, double t)
{
    // Segments are half-open [start, end), so a time exactly on a boundary belongs to the later
    // segment.
    for (const auto& seg : song.segments)
        if (seg.start <= t && t < seg.end)
            return seg.name;
    // This differs from the analyser's "N", so a time outside every segment fails a check that
    // expects no chord.
    return "(none)";
}

// Root, third (3 semitones for minor, 4 for major) and fifth. For example, triad(57, true) gives
// 57, 60, 64: A, C, E.
Bar triad(int root, bool minor) { return {{root, root + (minor ? 3 : 4), root + 7}}; }

// One key for the I–V–vi–IV test. expected holds the four bar names in order, spelled as the
// analyser spells them.
struct ProgressionCase {
    const char* name;
    int tonic;  // MIDI note of the key's tonic around middle C
    std::vector<std::string> expected;
};

class PopProgression : public ::testing::TestWithParam<ProgressionCase> {};

// Builds I, V, vi, IV, with V and vi dropped an octave so every chord stays near the tonic. The
// four chords repeat three times, giving twelve bars.
TEST_P(PopProgression, FourChordsLandOnTheirBars)
{
    const ProgressionCase& c = GetParam();
    const int t = c.tonic;
    Song song;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (const Bar& bar : {triad(t, false), triad(t + 7 - 12, false), triad(t + 9 - 12, true),
                               triad(t + 5, false)})
            song.bars.push_back(bar);
    const auto result = recognise(render(song));

    EXPECT_EQ(result.beats_per_bar, 4);
    for (std::size_t b = 0; b < song.bars.size(); ++b) {
        // Looks up each bar at its middle (beat 2 of 4), so small errors in the detected bar lines
        // do not move the lookup into a neighbouring bar.
        const double middle = song.bar_start(b) + 2.0 * song.beat();
        const auto bar = std::find_if(result.bars.begin(), result.bars.end(), [&](const auto& r) {
            return r.start <= middle && middle < r.end;
        });
        ASSERT_NE(bar, result.bars.end()) << "bar " << b;
        EXPECT_EQ(bar->name, c.expected[b % 4]) << "bar " << b;
        // Bar lines within a tenth of a beat of where they are played (the first bar starts at 0).
        EXPECT_NEAR(bar->start, song.bar_start(b), 0.1 * song.beat() + 0.05) << "bar " << b;
    }
}

// The E-flat case expects sharp spellings (D#, A#, G#) for the flat degrees. The lambda names each
// instance after ProgressionCase::name.
INSTANTIATE_TEST_SUITE_P(TwoKeys, PopProgression,
                         ::testing::Values(ProgressionCase{"CMajor", 60, {"C", "G", "Am", "F"}},
                                           ProgressionCase{
                                               "EbMajor", 63, {"D#", "A#", "Cm", "G#"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 3/4 progression at 132 BPM: Am, Dm, E an octave down, then Am, repeated four times for 16
// bars. The loop below skips bar 0's start and checks bars 1 to 15.
TEST(SongChords, WaltzHasThreeBeatsToTheBar)
{
    Song song;
    song.bpm = 132.0;
    song.beats_per_bar = 3;
    for (int repeat = 0; repeat < 4; ++repeat)
        for (const Bar& bar :
             {triad(57, true), triad(62, true), triad(64 - 12, false), triad(57, true)})
            song.bars.push_back(bar);
    const auto result = recognise(render(song));
    EXPECT_EQ(result.beats_per_bar, 3);
    ASSERT_GE(result.bars.size(), 16u);
    for (std::size_t b = 1; b < 16; ++b)
        EXPECT_NEAR(result.bars[b].start, song.bar_start(b), 0.1 * song.beat() + 0.05)
            << "bar " << b;
}

// Six seconds of clicks come before alternating D major and D minor bars. Every half second from
// 0.5 to 5.0 s must read "N", so must the first detected bar, and one second into bar 0 must read
// D.
TEST(SongChords, DrumsAloneAreNoChord)
{
    Song song;
    song.drum_intro_s = 6.0;
    for (int i = 0; i < 4; ++i)
        song.bars.push_back(triad(62, i % 2 == 1));
    const auto result = recognise(render(song));
    for (double t = 0.5; t < 5.5; t += 0.5)
        EXPECT_EQ(chord_at(result, t), "N") << "at " << t << " s";
    EXPECT_EQ(chord_at(result, song.bar_start(0) + 1.0), "D");
    ASSERT_FALSE(result.bars.empty());
    EXPECT_EQ(result.bars.front().name, "N");
}

// Bars of C, C, G, F. The two bars of C must merge into one segment from 0 up to bar 2's start
// (4.0 s at 120 BPM), followed by G.
TEST(SongChords, ChordHeldAcrossABarLineIsOneSegment)
{
    Song song;
    song.bars = {triad(60, false), triad(60, false), triad(67 - 12, false), triad(65, false)};
    const auto result = recognise(render(song));
    ASSERT_GE(result.segments.size(), 3u);
    EXPECT_EQ(result.segments[0].name, "C");
    EXPECT_NEAR(result.segments[0].start, 0.0, 1e-9);
    EXPECT_NEAR(result.segments[0].end, song.bar_start(2), 0.1);
    EXPECT_EQ(result.segments[1].name, "G");
}

TEST(SongChords, ClearSeventhsAreNamed)
{
    Song song;
    // ii7–V7–Imaj7 in C, each chord for two bars, then A half-diminished's triad.
    const std::vector<Bar> chords = {
        {{62, 65, 69, 72}}, {{55, 59, 62, 65}}, {{60, 64, 67, 71}}, {{59, 62, 65}}};
    // Each of the four chords fills two bars, and the whole run repeats twice: 16 bars. Bar b
    // expects entry (b / 2) % 4, so bar 5 expects Cmaj7.
    for (int repeat = 0; repeat < 2; ++repeat)
        for (const Bar& bar : chords) {
            song.bars.push_back(bar);
            song.bars.push_back(bar);
        }
    const auto result = recognise(render(song));
    const std::vector<std::string> expected = {"Dm7", "G7", "Cmaj7", "Bdim"};
    for (std::size_t b = 0; b < song.bars.size(); ++b)
        EXPECT_EQ(chord_at(result, song.bar_start(b) + 2.0 * song.beat()), expected[(b / 2) % 4])
            << "bar " << b;
}

// Calls song_chords directly at a fixed 120 BPM, skipping tempo estimation. Three seconds of
// silence give one "N" segment ending at 3.0; a duration of 0 gives no segments.
TEST(SongChords, SilenceAndNoAudioGiveNoChordOrNothing)
{
    const std::vector<float> silence(static_cast<std::size_t>(RATE * 3), 0.0f);
    const auto onsets = analysis::onset_envelope(silence, RATE);
    const auto chroma = analysis::chord_chroma(silence, RATE);
    const auto result = analysis::song_chords(onsets, 120.0, chroma, 3.0);
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].name, "N");
    EXPECT_DOUBLE_EQ(result.segments[0].end, 3.0);
    EXPECT_TRUE(analysis::song_chords(onsets, 120.0, chroma, 0.0).segments.empty());
}

// The chord named in the middle of every bar.
std::vector<std::string> names_per_bar(const Song& song, const analysis::SongChords& result)
{
    std::vector<std::string> names;
    for (std::size_t b = 0; b < song.bars.size(); ++b)
        names.push_back(
            chord_at(result, song.bar_start(b) + 0.5 * song.beats_per_bar * song.beat()));
    return names;
}

// C, G, Am, F with absolute roots 60, 55, 57 and 53, played twice for eight bars.
Song pop_song()
{
    Song song;
    for (int repeat = 0; repeat < 2; ++repeat)
        for (const Bar& bar :
             {triad(60, false), triad(55, false), triad(57, true), triad(53, false)})
            song.bars.push_back(bar);
    return song;
}

// The expected name for each of pop_song's eight bars.
const std::vector<std::string> POP_SONG_CHORDS = {"C", "G", "Am", "F", "C", "G", "Am", "F"};

TEST(SongChords, OutOfTuneRecordingsGiveTheSameChords)
{
    // Older recordings are often tuned well away from A 440; 40 cents is almost
    // half-way to the next semitone.
    const Song song = pop_song();
    for (double cents : {-40.0, 40.0})
        EXPECT_EQ(names_per_bar(song, recognise(render(song, {.cents = cents}))), POP_SONG_CHORDS)
            << cents << " cents";
}

TEST(SongChords, DistortedChordsAreNamedNotNoChord)
{
    // Hard clipping turns every note square-ish, with strong odd harmonics and
    // intermodulation: noise-like, yet still the chord.
    const Song song = pop_song();
    // At drive 30, any sample above about 0.0083 already reaches the 0.25 ceiling, so most of the
    // mix is squared off.
    for (double drive : {8.0, 30.0})
        EXPECT_EQ(names_per_bar(song, recognise(render(song, {.drive = drive}))), POP_SONG_CHORDS)
            << "drive " << drive;
}

TEST(SongChords, BrightTonesKeepTheirRoots)
{
    // Strong overtones, as brass, an organ or a bright guitar have: the third
    // harmonics of a major triad's notes are the major triad a fifth above.
    const Song song = pop_song();
    // Each added partial sits at m + 12·log2(h) with amplitude 0.08·0.8^(h−1). For h = 3 that is
    // 19.02 semitones up at 0.0512; for h = 8 it is 36 semitones up at about 0.017.
    auto x = render(song);
    for (std::size_t b = 0; b < song.bars.size(); ++b)
        for (int m : song.bars[b].notes)
            for (int h = 2; h <= 8; ++h)
                analysis_test::add_note(x, RATE, song.bar_start(b), 4.0 * song.beat(),
                                        m + 12.0 * std::log2(h), 0.08 * std::pow(0.8, h - 1));
    EXPECT_EQ(names_per_bar(song, recognise(x)), POP_SONG_CHORDS);
}

TEST(SongChords, NoiseAndSilenceAreNoChord)
{
    std::vector<float> noise(static_cast<std::size_t>(RATE * 6));
    // A linear congruential generator with a fixed seed, so every run gets the same noise. The top
    // 24 bits of each state map to [−1, 1), then scale to ±0.3.
    std::uint32_t state = 99;
    for (float& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>((static_cast<double>(state >> 8) / (1u << 24) * 2.0 - 1.0) * 0.3);
    }
    std::vector<float> silence(noise.size(), 0.0f);
    // Both noise and silence must give at least one segment, and every segment must be "N".
    for (const std::vector<float>* x : {&noise, &silence}) {
        const auto result = analysis::song_chords(analysis::onset_envelope(*x, RATE), 120.0,
                                                  analysis::chord_chroma(*x, RATE), 6.0);
        ASSERT_FALSE(result.segments.empty());
        for (const auto& seg : result.segments)
            EXPECT_EQ(seg.name, "N") << (x == &noise ? "noise" : "silence") << " at " << seg.start;
    }
}

TEST(SongChords, PlainTriadsAreNeverNamedWithASeventh)
{
    // Rich tones whose 7th and 15th harmonics sit near the minor and major
    // seventh, in close and open voicings and on roots across the octave.
    struct Case {
        const char* name;
        std::vector<int> notes;
        const char* expected;
    };
    // The 7th harmonic lands 33.69 semitones up, about 31 cents below a minor seventh two octaves
    // above. The 15th lands 46.88 semitones up, about 12 cents below a major seventh three octaves
    // above.
    const std::vector<Case> cases = {
        {"C close", {60, 64, 67}, "C"},       {"F open", {53, 60, 69, 72}, "F"},
        {"A doubled", {57, 61, 64, 69}, "A"}, {"Eb close", {63, 67, 70}, "D#"},
        {"Dm open", {50, 57, 62, 65}, "Dm"},  {"Bm close", {59, 62, 66}, "Bm"},
    };
    for (const Case& c : cases) {
        Song song;
        for (int i = 0; i < 4; ++i)
            song.bars.push_back({c.notes});
        // The triad bars get the usual render; the extra partials, at 0.04/h, are laid over each
        // whole bar.
        auto x = render(song);
        // Extra harmonics 5 to 16, as a bright organ or a guitar through an amplifier has.
        for (std::size_t b = 0; b < song.bars.size(); ++b)
            for (int m : c.notes)
                for (int h = 5; h <= 16; ++h)
                    analysis_test::add_note(x, RATE, song.bar_start(b), 4.0 * song.beat(),
                                            m + 12.0 * std::log2(h), 0.04 / h);
        for (const std::string& name : names_per_bar(song, recognise(x)))
            EXPECT_EQ(name, c.expected) << c.name;
    }
}

TEST(SongChords, ASixMinuteRecordingHasBarsToItsEnd)
{
    Song song;
    // 45 repeats of four bars make 180 bars of 2 s each at 120 BPM: 360 s, plus the 0.5 s tail.
    for (int repeat = 0; repeat < 45; ++repeat)
        for (const Bar& bar :
             {triad(60, false), triad(55, false), triad(57, true), triad(53, false)})
            song.bars.push_back(bar);
    analysis_test::TempDir dir;
    const auto path = dir.path() / "six_minutes.wav";
    analysis_test::write_wav(path, {render(song)}, RATE);

    // analyze_file reads key and tempo from only the first DEFAULT_MAX_SECONDS, which is what
    // result.seconds reports. The chord bars and segments must still end at the recording's full
    // length.
    const auto result = analysis::analyze_file(path.string(), {.chords = true});
    // Key and tempo keep to the opening; the chords cover the whole recording.
    EXPECT_NEAR(result.seconds, analysis::DEFAULT_MAX_SECONDS, 0.01);
    const auto& bars = result.chords.bars;
    ASSERT_GE(bars.size(), 175u);
    EXPECT_NEAR(bars.back().end, song.seconds(), 0.01);
    EXPECT_NEAR(result.chords.segments.back().end, song.seconds(), 0.01);
    int right = 0, counted = 0;
    // Only bars 150 to 179, the last thirty, are scored, and at most one miss is allowed.
    for (std::size_t b = 150; b < song.bars.size(); ++b, ++counted)
        right += chord_at(result.chords, song.bar_start(b) + 2.0 * song.beat()) ==
                 POP_SONG_CHORDS[b % 4];
    EXPECT_GE(right, counted - 1) << right << " of " << counted;
}

// For every root and quality, the name from chord_name is parsed back with parse_chord_symbol, and
// its pitch classes must equal the root plus the intervals, mod 12. For example, root 9 with
// Minor7 gives {9, 0, 4, 7}.
TEST(ChordNames, EveryLabelParsesToItsOwnPitchClasses)
{
    const std::vector<std::pair<ChordQuality, std::set<int>>> qualities = {
        {ChordQuality::Major, {0, 4, 7}},         {ChordQuality::Minor, {0, 3, 7}},
        {ChordQuality::Dominant7, {0, 4, 7, 10}}, {ChordQuality::Major7, {0, 4, 7, 11}},
        {ChordQuality::Minor7, {0, 3, 7, 10}},    {ChordQuality::Diminished, {0, 3, 6}}};
    for (int root = 0; root < 12; ++root) {
        for (const auto& [quality, intervals] : qualities) {
            const ChordLabel label{root, quality};
            const std::string name = analysis::chord_name(label);
            std::set<int> expected;
            for (int i : intervals)
                expected.insert((root + i) % 12);
            std::set<int> parsed;
            for (const auto& p : theory::parse_chord_symbol(name))
                parsed.insert(p.pitch_class());
            EXPECT_EQ(parsed, expected) << name;
        }
    }
    // A default-constructed ChordLabel is the no-chord label.
    EXPECT_EQ(analysis::chord_name({}), "N");
}

// Spans of equal length, each with the given pitch classes equally loud and no bass.
analysis::SpanChroma spans_of(const std::vector<std::vector<int>>& pitch_classes)
{
    analysis::SpanChroma spans;
    spans.bounds.push_back(0.0);
    for (const auto& classes : pitch_classes) {
        std::array<float, 12> treble{};
        for (int pc : classes)
            treble[pc] = 1.0f;
        spans.treble.push_back(treble);
        spans.bass.push_back({});
        spans.bounds.push_back(spans.bounds.back() + 0.5);
    }
    return spans;
}

// Four spans of the preceding triad, then four spans of the six-note set. Spans 4 to 7 must all
// take the expected root: 0 (C) after G, 6 (F#) after B.
TEST(DecodeChords, AnAmbiguousChordFollowsTheCommonChange)
{
    // C E G with F# A# C# fits C and F# alike; a chord a fourth up or a fifth
    // down from the one before is far more common than one a semitone away.
    const std::vector<int> both = {0, 4, 7, 6, 10, 1};
    struct Case {
        const char* before;
        std::vector<int> before_notes;
        int expected_root;
    };
    const std::vector<Case> cases = {
        {"after G", {7, 11, 2}, 0},
        {"after B", {11, 3, 6}, 6},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<int>> notes(4, c.before_notes);
        notes.insert(notes.end(), 4, both);
        const auto labels = analysis::decode_chords(spans_of(notes));
        ASSERT_EQ(labels.size(), 8u);
        for (std::size_t i = 4; i < labels.size(); ++i)
            EXPECT_EQ(labels[i].root, c.expected_root) << c.before << ", span " << i;
    }
}

TEST(ChordNames, HarteLabels)
{
    const std::vector<std::pair<ChordLabel, std::string>> cases = {
        {{0, ChordQuality::Major}, "C:maj"},   {{9, ChordQuality::Minor}, "A:min"},
        {{7, ChordQuality::Dominant7}, "G:7"}, {{0, ChordQuality::Major7}, "C:maj7"},
        {{9, ChordQuality::Minor7}, "A:min7"}, {{11, ChordQuality::Diminished}, "B:dim"},
        {{1, ChordQuality::Minor}, "C#:min"},  {{}, "N"}};
    for (const auto& [label, harte] : cases)
        EXPECT_EQ(analysis::harte_label(label), harte);
}

// 100 BPM puts a beat every 0.6 s, and each tracked beat must fall within 30 ms of a multiple of
// 0.6. Twelve seconds hold 20 beats, of which at least 18 are required. One second of silence must
// give none.
TEST(Beats, FollowAClickTrack)
{
    const auto x = analysis_test::click_track(RATE, 12.0, 100.0);
    const auto beats = analysis::track_beats(analysis::onset_envelope(x, RATE), 100.0);
    ASSERT_GE(beats.size(), 18u);
    for (double t : beats) {
        const double nearest = std::round(t / 0.6) * 0.6;
        EXPECT_NEAR(t, nearest, 0.03) << t;
    }
    EXPECT_TRUE(
        analysis::track_beats(analysis::onset_envelope(std::vector<float>(RATE, 0.0f), RATE), 100.0)
            .empty());
}

TEST(Beats, StartWithTheMusicAfterASilence)
{
    // Three seconds of silence, then clicks at 100 BPM: no beat is invented in
    // the silence, where there is nothing to follow.
    std::vector<float> x(static_cast<std::size_t>(3 * RATE), 0.0f);
    const auto clicks = analysis_test::click_track(RATE, 12.0, 100.0);
    x.insert(x.end(), clicks.begin(), clicks.end());
    const auto beats = analysis::track_beats(analysis::onset_envelope(x, RATE), 100.0);
    ASSERT_GE(beats.size(), 18u);
    // The first beat must fall where the clicks begin, at 3.0 s.
    EXPECT_NEAR(beats.front(), 3.0, 0.03);
}

// Each case is a 48-beat change curve: peaks of 0.6 every `period` beats, starting at `phase`,
// over a 0.05 floor. A period of 2 must still read as four to the bar. The first downbeat is
// checked only modulo the period.
TEST(Bars, MeterAndDownbeatFromWhereTheHarmonyChanges)
{
    struct Case {
        int period;
        int phase;
        int expected_meter;
    };
    for (const Case c : {Case{4, 1, 4}, Case{3, 2, 3}, Case{4, 0, 4}, Case{2, 0, 4}}) {
        std::vector<float> change(48, 0.05f);
        for (std::size_t i = c.phase; i < change.size(); i += c.period)
            change[i] = 0.6f;
        const auto grid = analysis::place_bars(change);
        EXPECT_EQ(grid.beats_per_bar, c.expected_meter) << c.period;
        ASSERT_FALSE(grid.downbeats.empty());
        EXPECT_EQ(grid.downbeats.front() % c.period, static_cast<std::size_t>(c.phase) % c.period)
            << c.period;
    }
    // Without any pattern: four to the bar.
    EXPECT_EQ(analysis::place_bars(std::vector<float>(30, 0.2f)).beats_per_bar, 4);
    // A flat curve falls back to four beats per bar, and an empty curve gives no downbeats.
    EXPECT_TRUE(analysis::place_bars({}).downbeats.empty());
}

}  // namespace
