/*
 * Tests how instrument places are searched and how the catalog combines folder instruments, the
 * system General-MIDI soundfont's presets and the user's soundfont presets. It also checks how the
 * piano panel loads the chosen instrument into the engine that piano_test::recorder exposes.
 * find_folder_instruments and standard_instrument_places are checked on their own. The
 * SoundfontMachine fixture points the global places at folders under a temporary directory, and
 * its TearDown puts back working_directory_places. Widget tests read the engine's installs,
 * additions, note_renderer and even_levels to see which keys arrived, in what order and at what
 * level.
 */
#include "soundfont_fixture.h"
#include "tests/support/fake_engine.h"

#include "app/piano/instrument_catalog.h"
#include "app/piano/instrument_places.h"
#include "app/piano/piano_widget.h"

#include "core/sound/soundfont_catalog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using piano::InstrumentPlaces;
using piano::PianoWidget;

// Converts the Qt temporary folder path to a std::filesystem path so tests can build paths with
// operator/.
fs::path path_of(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

// Keeps only the note names, ordered by std::set, so assertions compare which keys arrived and
// ignore both the buffers and the map's own order.
std::set<std::string> keys_of(const sound::SampleMap& map)
{
    std::set<std::string> keys;
    for (const auto& [key, buf] : map)
        keys.insert(key);
    return keys;
}

// Places are searched in the order given, and a name already found in an earlier place is not
// listed again.
TEST(FolderInstruments, EachPlaceInTurnAndTheFirstOfANameWins)
{
    QTemporaryDir dir;
    const fs::path work = path_of(dir) / "work", user = path_of(dir) / "user",
                   installed = path_of(dir) / "installed";
    // Strings is in work and user, Choir is in user and installed, and Organ is only in installed,
    // so each duplicate shows that the earlier place wins.
    for (const auto& folder : {work / "Strings", user / "Strings", user / "Choir",
                               installed / "Choir", installed / "Organ"})
        fs::create_directories(folder);
    // A regular file beside the folders; it must not be listed as an instrument.
    std::ofstream((user / "loose.wav").string()) << "not a folder";

    // The "missing" place does not exist, and the expected result shows it is skipped without
    // error.
    const auto found =
        piano::find_folder_instruments({work, path_of(dir) / "missing", user, installed});
    EXPECT_EQ(found, (std::vector<piano::FolderInstrument>{{"Strings", work / "Strings"},
                                                           {"Choir", user / "Choir"},
                                                           {"Organ", installed / "Organ"}}));
    // No places give no instruments.
    EXPECT_TRUE(piano::find_folder_instruments({}).empty());
}

TEST(FolderInstruments, StandardPlacesAreWorkingDirectoryThenUserThenInstalled)
{
    // Three sample roots: the relative "samples" (so it follows the working directory), then the
    // per-user data folder, then a share folder one level above the executable's directory.
    const InstrumentPlaces places = piano::standard_instrument_places();
    const std::string data =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
    ASSERT_EQ(places.sample_roots.size(), 3u);
    EXPECT_EQ(places.sample_roots[0], fs::path("samples"));
    EXPECT_EQ(places.sample_roots[1], fs::path(data) / "samples");
    EXPECT_EQ(places.sample_roots[2],
              fs::path(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                       "/../share/tonvale/samples")
                           .toStdString()));
    EXPECT_EQ(places.user_soundfont_dirs, (std::vector<fs::path>{fs::path(data) / "soundfonts"}));
    // Only the first system soundfont folder is pinned, so further folders may follow it.
    EXPECT_EQ(places.system_soundfont_dirs.front(), fs::path("/usr/share/sounds/sf2"));
}

// A machine in a temporary folder: instrument folders, a system soundfont folder holding
// a small General-MIDI stand-in, and the user's soundfonts.
class SoundfontMachine : public ::testing::Test {
protected:
    // Two sample roots, one system soundfont folder holding a sine soundfont with presets at bank
    // 0, programs 0 and 40, and an empty user soundfont folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = path_of(dir);
        places.sample_roots = {root / "samples", root / "user-samples"};
        places.system_soundfont_dirs = {root / "sf2"};
        places.user_soundfont_dirs = {root / "soundfonts"};
        fs::create_directories(root / "sf2");
        fs::create_directories(root / "soundfonts");
        enginetest::write_sine_soundfont((root / "sf2" / "default-GM.sf2").string(),
                                         {{"Sine Piano", 0, 0}, {"Sine Violin", 0, 40}});
        // Installed before each test so that InstrumentCatalog::build and every PianoWidget
        // created afterwards read these temporary places.
        piano::install_instrument_places(places);
    }
    void TearDown() override
    {
        // Restores the default places so later tests do not see folders that are deleted along
        // with dir.
        piano::install_instrument_places(piano::working_directory_places());
    }

    void add_folder(const fs::path& where) { fs::create_directories(where); }

    QTemporaryDir dir;
    fs::path root;
    InstrumentPlaces places;
};

// Folder instruments come first, in sample-root order (samples, then user-samples). The
// General-MIDI names follow, and the user's presets come last with the file name as a prefix, so
// "Mine: Grand" does not clash with the Grand folder.
TEST_F(SoundfontMachine, CatalogListsFoldersThenGeneralMidiThenUserPresets)
{
    add_folder(root / "samples" / "Violin");
    add_folder(root / "user-samples" / "Grand");
    enginetest::write_sine_soundfont((root / "soundfonts" / "Mine.sf2").string(),
                                     {{"Bell", 0, 9}, {"Grand", 0, 2}});
    // An unreadable soundfont, which must be reported on stdout without stopping the build.
    std::ofstream((root / "soundfonts" / "broken.sf3").string()) << "nothing";

    ::testing::internal::CaptureStdout();
    const auto catalog = piano::InstrumentCatalog::build(places);
    const std::string out = ::testing::internal::GetCapturedStdout();

    const QStringList names = catalog.names();
    // 2 folders, plus 127 General-MIDI names (128 minus Violin, which the folder takes), plus the
    // 2 presets from Mine.sf2.
    ASSERT_EQ(names.size(), 2 + 127 + 2);
    EXPECT_EQ(names.mid(0, 3), (QStringList{"Violin", "Grand", "Acoustic Grand Piano"}));
    EXPECT_FALSE(names.mid(1).contains("Violin")) << "the folder's Violin wins";
    // Grand (program 2) is listed before Bell (program 9), the reverse of the order in which they
    // were written.
    EXPECT_EQ(names.mid(names.size() - 2), (QStringList{"Mine: Grand", "Mine: Bell"}));
    EXPECT_TRUE(catalog.has_folder_instruments());
    EXPECT_EQ(catalog.find("Violin")->folder, root / "samples" / "Violin");
    EXPECT_EQ(catalog.find("Mine: Bell")->soundfont,
              (sound::SoundfontInstrument{(root / "soundfonts" / "Mine.sf2").string(), 0, 9}));
    EXPECT_EQ(catalog.find("nothing such"), nullptr);
    // An unknown name yields no source at all.
    EXPECT_EQ(catalog.make_source("nothing such", true), nullptr);

    // One line for the broken soundfont, naming it; the others still listed.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("broken.sf3"), std::string::npos) << out;
}

TEST_F(SoundfontMachine, WithoutFoldersThePianoStartsOnTheGrandWithVisibleKeysFirst)
{
    // Starts at octave 4 with one octave on screen, so C4 to B4 are the visible keys.
    PianoWidget panel(4, 1);
    auto& engine = piano_test::recorder(*panel.engine);
    EXPECT_EQ(panel.instrument_combo->currentText(), "Acoustic Grand Piano");
    // Without folders, the combo holds the 128 General-MIDI names.
    EXPECT_EQ(panel.instrument_combo->count(), 128);
    ASSERT_TRUE(panel.wait_for_instrument(60000));

    // The lowest keys on screen replaced the old instrument first; the rest of the octave on
    // screen came next, alone.
    ASSERT_EQ(engine.installs.size(), 1u);
    // The first install carries only the lowest four visible keys, C4 to D#4; every later key
    // comes through additions.
    EXPECT_EQ(keys_of(engine.installs[0].samples),
              (std::set<std::string>{"C4", "C#4", "D4", "D#4"}));
    EXPECT_EQ(engine.installs[0].samples_fs, 44100);
    ASSERT_FALSE(engine.additions.empty());
    EXPECT_EQ(keys_of(engine.additions[0].samples),
              (std::set<std::string>{"E4", "F4", "F#4", "G4", "G#4", "A4", "A#4", "B4"}));
    // Each key must arrive exactly once across the install and all additions; insert().second is
    // false for a repeat.
    std::set<std::string> all = keys_of(engine.installs[0].samples);
    for (const auto& part : engine.additions) {
        EXPECT_EQ(part.samples_fs, 44100);
        for (const auto& key : keys_of(part.samples))
            EXPECT_TRUE(all.insert(key).second) << key << " arrived twice";
    }
    // 88 distinct keys is the full piano range.
    EXPECT_EQ(all.size(), 88u);

    // A key played before its note arrives is rendered on the spot.
    ASSERT_TRUE(engine.note_renderer);
    // A0 is far off screen and may not have arrived yet; the renderer returns its samples and rate
    // at once.
    const auto note = engine.note_renderer("A0");
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->first.empty());
    EXPECT_EQ(note->second, 44100);
}

TEST_F(SoundfontMachine, FoldersComeFirstAndSwitchingBetweenKindsWorks)
{
    add_folder(root / "samples" / "Tone");
    // The Tone folder sorts ahead of every soundfont name, so the panel starts on it.
    PianoWidget panel(3, 1);
    auto& engine = piano_test::recorder(*panel.engine);
    EXPECT_EQ(panel.instrument_combo->currentText(), "Tone");
    ASSERT_TRUE(panel.wait_for_instrument(20000));
    ASSERT_EQ(engine.installs.size(), 1u);
    EXPECT_FALSE(engine.even_levels) << "a folder's samples keep their own levels";

    panel.instrument_combo->setCurrentText("Violin");
    ASSERT_TRUE(panel.wait_for_instrument(60000));
    ASSERT_EQ(engine.installs.size(), 2u);
    // Octave 3 is on screen, so the first install of Violin holds C3 to D#3.
    EXPECT_EQ(engine.installs[1].samples.size(), 4u);
    EXPECT_TRUE(engine.installs[1].samples.contains("C3"));
    EXPECT_TRUE(engine.note_renderer);
    EXPECT_TRUE(engine.even_levels) << "soundfont presets play at one level";

    // Back to the folder: notes on demand and the common level stop with the soundfont.
    panel.instrument_combo->setCurrentText("Tone");
    ASSERT_TRUE(panel.wait_for_instrument(20000));
    ASSERT_EQ(engine.installs.size(), 3u);
    EXPECT_FALSE(engine.note_renderer);
    EXPECT_FALSE(engine.even_levels);
}

// With the only soundfont removed and no folder added, nothing can be listed or loaded.
TEST_F(SoundfontMachine, NoSoundfontAndNoFolderLeaveTheComboEmpty)
{
    fs::remove(root / "sf2" / "default-GM.sf2");
    PianoWidget panel(3, 1);
    EXPECT_EQ(panel.instrument_combo->count(), 0);
    EXPECT_FALSE(panel.instrument_loading());
}

// The machine's own General-MIDI soundfont, when it has one.
TEST(SystemSoundfont, SwitchingFillsTheVisibleKeysFirst)
{
    // Only the real system soundfont folders are set, so there are no sample roots and the combo
    // holds soundfont presets only.
    InstrumentPlaces places;
    places.system_soundfont_dirs = piano::standard_instrument_places().system_soundfont_dirs;
    if (!sound::find_default_soundfont(places.system_soundfont_dirs))
        GTEST_SKIP() << "no General-MIDI soundfont installed (Debian: fluid-soundfont-gm)";
    piano::install_instrument_places(places);
    {
        // Octaves 3 and 4 on screen, which makes 24 visible keys.
        PianoWidget panel(3, 2);
        auto& engine = piano_test::recorder(*panel.engine);
        EXPECT_EQ(panel.instrument_combo->currentText(), "Acoustic Grand Piano");
        panel.instrument_combo->setCurrentText("Vibraphone");
        ASSERT_TRUE(panel.wait_for_instrument(120000));
        ASSERT_FALSE(engine.installs.empty());
        // The lowest keys on screen take over first; all 24 on screen arrive before any other.
        const auto& first = engine.installs.back().samples;
        EXPECT_EQ(keys_of(first), (std::set<std::string>{"C3", "C#3", "D3", "D#3"}));
        // Arrival order is the first install's keys, then each addition's keys in the order the
        // additions came.
        std::vector<std::string> arrival;
        for (const auto& key : keys_of(first))
            arrival.push_back(key);
        for (const auto& part : engine.additions)
            for (const auto& key : keys_of(part.samples))
                arrival.push_back(key);
        ASSERT_GE(arrival.size(), 88u);
        // The last character of a name is its octave, since every octave here is a single digit;
        // the first 24 arrivals must all be from octaves 3 or 4.
        for (size_t i = 0; i < 24; ++i) {
            const std::string octave = arrival[i].substr(arrival[i].size() - 1);
            EXPECT_TRUE(octave == "3" || octave == "4")
                << arrival[i] << " came before a key on screen";
        }
    }
    // Restores the default places for the tests that follow.
    piano::install_instrument_places(piano::working_directory_places());
}

}  // namespace
