/*
 * Tests soundfont rendering, note-name parsing and the soundfont instrument source against the
 * generated sine soundfont and, when one is installed, the machine's own General MIDI soundfont.
 * Soundfont renders single notes for a bank, program and key under a NoteShape, which is hold
 * seconds, a limit on the time after the hold, and velocity. The tests check pitch, length, level,
 * repeatability and error messages. SoundfontSource loads all 88 keys through a LoadControl that
 * receives progress, delivered parts and cancellation, with preferred keys first. Its note
 * renderer makes any key on demand, and its tuning puts melodic presets on equal-tempered pitch
 * while leaving the drum bank as recorded.
 */
#include "soundfont_fixture.h"
#include "test_support.h"

#include "core/sound/note_tuning.h"
#include "core/sound/soundfont_catalog.h"
#include "core/sound/soundfont_source.h"
#include "core/sound/soundfont_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using enginetest::cents_between;
using enginetest::measure_pitch;
using sound::Soundfont;
using sound::SoundfontError;

// Three presets listed out of bank and program order. Bank 128 is the drum-kit bank, which the
// tuning test treats differently.
const std::vector<enginetest::FixturePreset> PRESETS = {
    {"Sine Lead", 0, 5}, {"Sine Kit", 128, 0}, {"Sine Pad", 0, 1}};

class SoundfontFixture : public ::testing::Test {
protected:
    // Writes the file with the default release of -12000 timecents, a very short release.
    void SetUp() override { enginetest::write_sine_soundfont(file, PRESETS); }
    enginetest::TempDir dir;
    // This works because dir is declared before file, so the directory exists when file's name is
    // built.
    std::string file = dir.file("sine.sf2");
};

TEST_F(SoundfontFixture, ListsEveryPresetWithItsNameByBankAndProgram)
{
    // Presets come back sorted by bank and then program, whatever their order in the file.
    EXPECT_EQ(sound::list_soundfont_presets(file),
              (std::vector<sound::SoundfontPreset>{
                  {0, 1, "Sine Pad"}, {0, 5, "Sine Lead"}, {128, 0, "Sine Kit"}}));
}

TEST_F(SoundfontFixture, NotesSoundAtTheirKeysPitch)
{
    struct Case {
        int fs;
        int midi;
        double hz;
    };
    // Every key is pitched from the one sample rooted at A4. The cases range from A0 (21) to C8
    // (108) and use three output rates, so resampling and key mapping are both checked to within
    // one cent.
    for (const Case c : {Case{44100, 69, 440.0}, Case{44100, 57, 220.0}, Case{44100, 72, 523.2511},
                         Case{44100, 21, 27.5}, Case{44100, 108, 4186.009}, Case{48000, 69, 440.0},
                         Case{22050, 81, 880.0}}) {
        Soundfont sf(file, c.fs);
        const sound::Buffer note = sf.render(0, 1, c.midi, {1.0, 0.0, 100});
        // A one-second hold should give at least 0.9 s of audio. The steady slice starts at a
        // tenth of a second, so this check also keeps that slice non-empty.
        ASSERT_GE(note.size(), static_cast<size_t>(c.fs * 0.9)) << c.midi;
        // The steady part, after the attack.
        const std::vector<float> steady(note.begin() + c.fs / 10, note.end());
        EXPECT_NEAR(cents_between(measure_pitch(steady, c.fs, c.hz), c.hz), 0.0, 1.0)
            << "midi " << c.midi << " at " << c.fs;
    }
}

TEST_F(SoundfontFixture, NoteLengthIsHoldThenReleaseUntilSilentOrCut)
{
    // Rewrites the file with a release of 0 timecents, which is one second. Each test gets a fresh
    // fixture, so the rewrite does not affect other tests.
    enginetest::write_sine_soundfont(file, PRESETS, 0);  // a one-second release
    Soundfont sf(file, 44100);

    // Cut while still sounding: hold (to a whole block) + release, faded out to the end.
    const sound::Buffer cut = sf.render(0, 5, 69, {0.5, 0.25, 100});
    EXPECT_GE(cut.size(), static_cast<size_t>(0.75 * 44100));
    EXPECT_LE(cut.size(), static_cast<size_t>(0.75 * 44100) + 512);
    const float peak = *std::max_element(cut.begin(), cut.end());
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(std::abs(cut.back()), peak * 0.01f);

    // Left to die away: longer than the hold, ended by the envelope before the limit.
    const sound::Buffer natural = sf.render(0, 5, 69, {0.5, 5.0, 100});
    EXPECT_GT(natural.size(), static_cast<size_t>(0.9 * 44100));
    EXPECT_LT(natural.size(), static_cast<size_t>(2.0 * 44100));
    EXPECT_NE(natural.back(), 0.0f);
}

TEST_F(SoundfontFixture, RendersAreTheSameWhateverCameBefore)
{
    enginetest::write_sine_soundfont(file, PRESETS, 0);
    Soundfont sf(file, 44100);
    const sound::NoteShape shape{0.3, 0.3, 90};
    // Renders of other presets, keys and velocities in between must not change this render. A new
    // Soundfont opened on the same file must match it too.
    const sound::Buffer first = sf.render(0, 1, 60, shape);
    sf.render(0, 5, 30, shape);
    sf.render(128, 0, 90, {0.3, 0.0, 127});
    EXPECT_EQ(sf.render(0, 1, 60, shape), first);
    EXPECT_EQ(Soundfont(file, 44100).render(0, 1, 60, shape), first);
}

TEST_F(SoundfontFixture, VelocityChangesTheLevel)
{
    Soundfont sf(file, 44100);
    auto peak = [&](int velocity) {
        const auto note = sf.render(0, 1, 69, {0.3, 0.0, velocity});
        return *std::max_element(note.begin(), note.end());
    };
    // A velocity of 127 must peak at more than one and a half times the peak at velocity 40.
    EXPECT_GT(peak(127), peak(40) * 1.5f);
}

TEST_F(SoundfontFixture, AMissingPresetIsAnError)
{
    Soundfont sf(file, 44100);
    try {
        // Uses the default shape. The error message names the preset as bank:program.
        sf.render(3, 7, 60);
        FAIL() << "rendered a preset the file does not have";
    } catch (const SoundfontError& e) {
        EXPECT_NE(std::string(e.what()).find("no preset 3:7"), std::string::npos) << e.what();
    }
    // The synthesizer is still usable afterwards.
    EXPECT_FALSE(sf.render(0, 1, 60, {0.1, 0.0, 100}).empty());
}

// Each unusable file must give a message that starts with "Could not open soundfont" and the path,
// contains the reason, and stays on one line. The hollow file's reason is empty, so for it only
// the prefix and the single line are checked.
TEST(SoundfontErrors, UnusableFilesGiveOneClearLine)
{
    enginetest::TempDir dir;
    std::ofstream(dir.file("text.sf2")) << "just some words, not a soundfont";
    // Right header, nothing behind it: the synthesizer's own parser refuses it.
    std::ofstream(dir.file("hollow.sf2"), std::ios::binary)
        << std::string("RIFF\x04\x00\x00\x00sfbk", 12);
    std::ofstream(dir.file("empty.sf2"));
    std::filesystem::create_directory(dir.file("folder.sf2"));
    struct Case {
        std::string file;
        std::string reason;
    };
    for (const Case& c :
         {Case{"absent.sf2", "no such file"}, Case{"folder.sf2", "not a regular file"},
          Case{"text.sf2", "not a soundfont file"}, Case{"empty.sf2", "not a soundfont file"},
          Case{"hollow.sf2", ""}}) {
        const std::string path = dir.file(c.file);
        try {
            Soundfont sf(path, 44100);
            ADD_FAILURE() << c.file << " opened";
        } catch (const SoundfontError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Could not open soundfont " + path, 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(NoteNames, MidiNumbersAndNamesRoundTrip)
{
    // Names use upper-case letters and sharps, and C4 is MIDI 60. Flats, lower case, "H", an empty
    // string and a missing octave are all rejected.
    EXPECT_EQ(sound::note_name_of_midi(60), "C4");
    EXPECT_EQ(sound::note_name_of_midi(21), "A0");
    EXPECT_EQ(sound::note_name_of_midi(108), "C8");
    EXPECT_EQ(sound::note_name_of_midi(61), "C#4");
    // Every MIDI number from 0 to 127 survives the round trip through its name.
    for (int midi = 0; midi <= 127; ++midi)
        EXPECT_EQ(sound::midi_of_note_name(sound::note_name_of_midi(midi)), midi);
    for (const char* other : {"Db4", "c4", "H4", "", "C"})
        EXPECT_FALSE(sound::midi_of_note_name(other)) << other;
}

// Records what a load hands over, and cancels after a number of notes when asked.
class RecordingControl final : public sound::LoadControl {
public:
    // Cancels once the reported progress reaches cancel_after. Without a limit it never cancels.
    bool cancelled() const override { return cancel_after && done >= *cancel_after; }
    void progress(std::size_t d, std::size_t t) override
    {
        done = d;
        total = t;
    }
    // Keeps each delivered part in the order it arrives.
    void deliver(sound::SampleMap part) override { parts.push_back(std::move(part)); }

    std::optional<size_t> cancel_after;
    size_t done = 0;
    size_t total = 0;
    std::vector<sound::SampleMap> parts;
};

std::set<std::string> keys_of(const sound::SampleMap& map)
{
    std::set<std::string> keys;
    for (const auto& [key, buf] : map)
        keys.insert(key);
    return keys;
}

class SoundfontSourceTest : public SoundfontFixture {
protected:
    // Plays bank 0, program 5 (Sine Lead) with a 0.2 s hold, a 0.1 s limit and velocity 100. This
    // member is built before SetUp writes the file, so constructing a source must not need the
    // file on disk.
    sound::SoundfontSource source{{file, 0, 5}, {0.2, 0.1, 100}};
};

TEST_F(SoundfontSourceTest, PreferredKeysArriveFirstThenTheRestInParts)
{
    // Only the distinct valid names C4, E4 and G4 make up the first part. The duplicate C4, the
    // out-of-range B14, the flat Db4 and "nothing" are all dropped.
    source.prefer({"E4", "C4", "G4", "C4", "B14", "Db4", "nothing"});
    RecordingControl control;
    const sound::SampleMap rest = source.load(44100, control);

    ASSERT_GE(control.parts.size(), 2u);
    EXPECT_EQ(keys_of(control.parts[0]), (std::set<std::string>{"C4", "E4", "G4"}));
    EXPECT_FALSE(control.parts[1].contains("C4")) << "the rest comes after";
    std::set<std::string> all = keys_of(rest);
    size_t count = rest.size();
    for (const auto& part : control.parts) {
        EXPECT_LE(part.size(), 12u);
        all.merge(keys_of(part));
        count += part.size();
        for (const auto& [key, buf] : part)
            EXPECT_FALSE(buf.empty()) << key;
    }
    // The returned map plus the delivered parts, at most 12 keys each, cover the 88 piano keys
    // from A0 to C8 exactly once, and the final progress is 88 of 88.
    EXPECT_EQ(count, 88u) << "no note is handed over twice";
    EXPECT_EQ(all.size(), 88u);
    EXPECT_TRUE(all.contains("A0") && all.contains("C8"));
    EXPECT_EQ(control.done, 88u);
    EXPECT_EQ(control.total, 88u);
}

TEST_F(SoundfontSourceTest, ManyPreferredKeysComeLowestFirstAFewThenTwelveAtATime)
{
    std::vector<std::string> three_octaves;
    for (int midi = 48; midi < 84; ++midi)
        three_octaves.push_back(sound::note_name_of_midi(midi));
    source.prefer(three_octaves);
    RecordingControl control;
    source.load(44100, control);
    // A small first part takes over soonest; the visible keys follow in twelves, the last of
    // them on its own, before any other key.
    const std::vector<std::pair<int, int>> expected_parts = {
        {48, 52}, {52, 64}, {64, 76}, {76, 84}};
    ASSERT_GT(control.parts.size(), expected_parts.size());
    for (size_t p = 0; p < expected_parts.size(); ++p) {
        std::set<std::string> expected;
        for (int midi = expected_parts[p].first; midi < expected_parts[p].second; ++midi)
            expected.insert(sound::note_name_of_midi(midi));
        EXPECT_EQ(keys_of(control.parts[p]), expected) << p;
    }
    EXPECT_FALSE(control.parts[4].contains("C4"));
}

TEST_F(SoundfontSourceTest, CancelledLoadStopsAndReturnsNothing)
{
    RecordingControl control;
    control.cancel_after = 20;
    // A load cancelled after 20 notes returns an empty map, and progress stays at 20.
    EXPECT_TRUE(source.load(44100, control).empty());
    EXPECT_EQ(control.done, 20u);
}

TEST_F(SoundfontSourceTest, RendererMakesAnyKeyAtOnceAndNothingElse)
{
    const sound::NoteRenderer render = source.note_renderer(48000);
    ASSERT_TRUE(render);
    const auto note = render("A4");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->second, 48000);
    // The renderer returns the buffer with its rate. It must equal a direct render of the source's
    // preset and shape at key 69. Out-of-range keys such as G#8 (above C8), flats and junk give
    // nothing.
    EXPECT_EQ(note->first, sound::Soundfont(file, 48000).render(0, 5, 69, {0.2, 0.1, 100}));
    for (const char* none : {"B14", "G#8", "Db4", "x"})
        EXPECT_FALSE(render(none)) << none;
}

TEST_F(SoundfontSourceTest, AMissingSoundfontFailsTheLoad)
{
    // Built with only the instrument, so the default shape is used. The file is not opened until
    // load is called.
    sound::SoundfontSource broken({dir.file("elsewhere.sf2"), 0, 0});
    RecordingControl control;
    EXPECT_THROW(broken.load(44100, control), SoundfontError);
    EXPECT_TRUE(control.parts.empty());
}

}  // namespace

namespace {

// The machine's own General-MIDI soundfont, when it has one (CI installs fluid-soundfont-gm).
class SystemSoundfont : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto found = sound::find_default_soundfont({"/usr/share/sounds/sf2"});
        if (!found)
            GTEST_SKIP() << "no General-MIDI soundfont in /usr/share/sounds/sf2";
        path = found->string();
    }
    std::string path;
};

TEST_F(SystemSoundfont, PianoA4IsAt440Hz)
{
    Soundfont sf(path, 44100);
    const sound::Buffer note = sf.render(0, 0, 69);
    ASSERT_GT(note.size(), 44100u);
    // Skips the first 50 ms (2205 samples) and measures up to one second, with a 5-cent tolerance.
    const std::vector<float> steady(note.begin() + 2205, note.begin() + 44100);
    EXPECT_NEAR(cents_between(measure_pitch(steady, 44100, 440.0), 440.0), 0.0, 5.0);
}

// The soundfont's own samples are up to 27 cents off (its treble is stretched); the piano
// plays every key at its equal-tempered pitch. From C3 up, where the fundamental is strong
// enough to read on its own.
TEST_F(SystemSoundfont, PianoKeysPlayInEqualTemperament)
{
    sound::SoundfontSource source({path, 0, 0});
    const auto render = source.note_renderer(44100);
    // Steps up in fourths (5 semitones) from C3 to the highest key. Each slice runs from 50 ms to
    // at most 1.5 s (66150 samples) and is compared with equal_tempered_hz.
    for (int midi = 48; midi <= sound::HIGHEST_KEY; midi += 5) {
        const std::string key = sound::note_name_of_midi(midi);
        const auto note = render(key);
        ASSERT_TRUE(note) << key;
        const size_t end = std::min(note->first.size(), size_t{66150});
        const std::vector<float> steady(note->first.begin() + 2205, note->first.begin() + end);
        const double hz = sound::equal_tempered_hz(midi);
        EXPECT_NEAR(cents_between(measure_pitch(steady, 44100, hz), hz), 0.0, 5.0) << key;
    }
}

TEST_F(SystemSoundfont, RendersRepeatExactly)
{
    Soundfont sf(path, 48000);
    const sound::Buffer first = sf.render(0, 48, 64);
    sf.render(0, 0, 30);
    sf.render(0, 11, 90);
    EXPECT_EQ(sf.render(0, 48, 64), first);
}

TEST(SoundfontTuning, NotesOffPitchPlayAtTheirKeysAndDrumKitsAsTheyAre)
{
    enginetest::TempDir dir;
    const std::string file = dir.file("sharp.sf2");
    // Every sample 18 cents sharp, as a soundfont recorded off pitch plays.
    enginetest::write_sine_soundfont(file, PRESETS, -12000, 18);
    auto cents_off = [](const sound::Buffer& note, const std::string& key) {
        const double hz = sound::equal_tempered_hz(*sound::midi_of_note_name(key));
        // Skips the first 0.1 s (4410 samples) before measuring.
        const std::vector<float> steady(note.begin() + 4410, note.end());
        return cents_between(measure_pitch(steady, 44100, hz), hz);
    };
    EXPECT_NEAR(cents_off(Soundfont(file, 44100).render(0, 5, 69, {1.0, 0.0, 100}), "A4"), 18.0,
                1.0)
        << "the soundfont itself is off";
    struct Case {
        int bank;
        int program;
        double heard_cents;
    };
    // The melodic preset (bank 0) is corrected to 0 cents, while the drum bank 128 keeps the
    // samples' 18 cents. The preferred keys arrive first, and E5, which was not preferred, gets
    // the same treatment through the note renderer.
    for (const Case c : {Case{0, 5, 0.0}, Case{128, 0, 18.0}}) {
        sound::SoundfontSource source({file, c.bank, c.program}, {1.0, 0.0, 100});
        source.prefer({"A1", "A4", "C7"});
        RecordingControl control;
        source.load(44100, control);
        ASSERT_FALSE(control.parts.empty());
        EXPECT_EQ(keys_of(control.parts[0]), (std::set<std::string>{"A1", "A4", "C7"}));
        for (const auto& [key, note] : control.parts[0])
            EXPECT_NEAR(cents_off(note, key), c.heard_cents, 1.0) << key << " bank " << c.bank;
        // A key played before its note arrived is rendered the same way.
        const auto played = source.note_renderer(44100)("E5");
        ASSERT_TRUE(played);
        EXPECT_NEAR(cents_off(played->first, "E5"), c.heard_cents, 1.0) << "bank " << c.bank;
    }
}

TEST(SoundfontLevels, SoundfontInstrumentsAskForEvenLevelsFolderInstrumentsDoNot)
{
    // A source on a file that does not exist still answers, so even_levels does not open the file.
    EXPECT_TRUE(sound::SoundfontSource({"any.sf2", 0, 0}).even_levels());
    EXPECT_FALSE(sound::SampleFolderSource("samples/Piano", true).even_levels());
}

}  // namespace
