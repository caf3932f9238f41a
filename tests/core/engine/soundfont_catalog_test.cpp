/*
 * Tests how soundfonts are found on disk and turned into instrument entries.
 * find_default_soundfont and find_user_soundfonts are given folder lists built in a temporary
 * directory, and the tests check which files they pick and in what order. soundfont_entries is
 * checked to list the 128 General MIDI names first, drop any name a folder already uses, append
 * each user file's presets as "stem: preset", and report unreadable files in a problems list. The
 * last test passes in a preset lister, so no real soundfont has to be parsed.
 */
#include "soundfont_fixture.h"
#include "test_support.h"

#include "core/sound/soundfont_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes a one-byte file. Only the file's name and existence matter to the finders.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// The default search takes the General MIDI link when it resolves; otherwise it takes the first
// .sf2 by name across the given folders.
TEST(DefaultSoundfont, PrefersTheGeneralMidiLinkThenAnySf2ByName)
{
    enginetest::TempDir dir;
    // The folder "none" is never created, so each call also shows that a missing folder is
    // skipped.
    const fs::path a = dir.path() / "a", b = dir.path() / "b", none = dir.path() / "none";
    fs::create_directories(a);
    fs::create_directories(b);
    touch(b / "Zeta.sf2");
    touch(b / "Alpha.SF2");
    touch(b / "Other.sf3");
    touch(a / "readme.txt");

    // Neither folder holds an .sf2, and readme.txt does not count, so nothing is found.
    EXPECT_EQ(sound::find_default_soundfont({none, a}), std::nullopt);
    // Only .sf2 counts here; the first by name.
    EXPECT_EQ(sound::find_default_soundfont({none, a, b}), b / "Alpha.SF2");

    // A link that points nowhere (the package removed) is passed over.
    fs::create_symlink(dir.path() / "gone.sf2", a / "default-GM.sf2");
    // The dangling link in folder a is skipped even though a comes before b, and the search falls
    // back to the .sf2 files in b.
    EXPECT_EQ(sound::find_default_soundfont({a, b}), b / "Alpha.SF2");
    fs::remove(a / "default-GM.sf2");
    // This link now resolves to a real file.
    fs::create_symlink(b / "Zeta.sf2", a / "default-GM.sf2");
    // The link's own path is returned, not its target, and it wins even though folder b is listed
    // first.
    EXPECT_EQ(sound::find_default_soundfont({b, a}), a / "default-GM.sf2");
}

// A directory named nested.sf2 and a file named "sf2" with no extension are both ignored. Folders
// keep the order they are given in (two before one), and each folder's files are sorted. The
// upper-case .SF2 extension still matches.
TEST(UserSoundfonts, EverySf2AndSf3OfEachFolderSorted)
{
    enginetest::TempDir dir;
    const fs::path one = dir.path() / "one", two = dir.path() / "two";
    fs::create_directories(one / "nested.sf2");
    fs::create_directories(two);
    touch(one / "b.sf3");
    touch(one / "a.SF2");
    touch(one / "notes.txt");
    touch(one / "sf2");
    touch(two / "c.sf2");
    EXPECT_EQ(sound::find_user_soundfonts({dir.path() / "missing", two, one}),
              (std::vector<fs::path>{two / "c.sf2", one / "a.SF2", one / "b.sf3"}));
}

// The table has 16 families of 8 programs, so index family * 8 is each family's first program. The
// set check shows that all 128 names are distinct.
TEST(GeneralMidiNames, EachFamilyStartsWithItsFirstProgram)
{
    const std::vector<std::string> first_of_family = {
        "Acoustic Grand Piano", "Celesta", "Drawbar Organ",     "Acoustic Guitar (nylon)",
        "Acoustic Bass",        "Violin",  "String Ensemble 1", "Trumpet",
        "Soprano Sax",          "Piccolo", "Lead 1 (square)",   "Pad 1 (new age)",
        "FX 1 (rain)",          "Sitar",   "Tinkle Bell",       "Guitar Fret Noise"};
    for (size_t family = 0; family < 16; ++family)
        EXPECT_EQ(sound::GM_PROGRAM_NAMES[family * 8], first_of_family[family]) << family;
    EXPECT_STREQ(sound::GM_PROGRAM_NAMES[4], "Electric Piano 1");
    EXPECT_STREQ(sound::GM_PROGRAM_NAMES[6], "Harpsichord");
    EXPECT_STREQ(sound::GM_PROGRAM_NAMES[11], "Vibraphone");
    EXPECT_STREQ(sound::GM_PROGRAM_NAMES[127], "Gunshot");
    std::set<std::string> unique(sound::GM_PROGRAM_NAMES.begin(), sound::GM_PROGRAM_NAMES.end());
    EXPECT_EQ(unique.size(), 128u);
}

// The default file holds a single byte, yet it still yields all 128 General MIDI entries and adds
// no problem. Those names therefore come from the table and not from reading the file.
TEST(SoundfontEntries, GeneralMidiNamesThenUserPresetsWithoutClashes)
{
    enginetest::TempDir dir;
    const fs::path gm = dir.path() / "default-GM.sf2";
    const fs::path mine = dir.path() / "My Keys.sf2";
    const fs::path broken = dir.path() / "broken.sf2";
    touch(gm);
    // A real soundfont with two presets, one of which has the same name as a folder ("Violin").
    enginetest::write_sine_soundfont(mine.string(), {{"Warm", 0, 3}, {"Violin", 0, 0}});
    touch(broken);

    std::vector<std::string> problems;
    // "Violin" in the folder names removes General MIDI program 40, so every later entry moves
    // down one index.
    const auto entries =
        sound::soundfont_entries(gm, {broken, mine}, {"Violin", "Strings"}, problems);

    // 128 programs less the one a folder already has, then the two user presets.
    ASSERT_EQ(entries.size(), 127u + 2u);
    EXPECT_EQ(entries[0].name, "Acoustic Grand Piano");
    EXPECT_EQ(entries[0].instrument, (sound::SoundfontInstrument{gm.string(), 0, 0}));
    // Index 40 now holds program 41, and the last General MIDI entry, Gunshot, sits at 126 instead
    // of 127.
    EXPECT_EQ(entries[40].name, "Viola") << "program 40 (Violin) is a folder's name";
    EXPECT_EQ(entries[40].instrument.program, 41);
    EXPECT_EQ(entries[126].name, "Gunshot");
    // User presets are named after the file's stem, so "My Keys: Violin" does not clash with the
    // folder name "Violin" and is kept.
    EXPECT_EQ(entries[127].name, "My Keys: Violin");
    EXPECT_EQ(entries[127].instrument, (sound::SoundfontInstrument{mine.string(), 0, 0}));
    EXPECT_EQ(entries[128].name, "My Keys: Warm");
    EXPECT_EQ(entries[128].instrument.program, 3);

    // The one-byte broken.sf2 adds no entries and exactly one problem line, which names its path.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(broken.string()), std::string::npos) << problems[0];
}

TEST(SoundfontEntries, WithoutSoundfontsThereAreNone)
{
    std::vector<std::string> problems;
    EXPECT_TRUE(sound::soundfont_entries(std::nullopt, {}, {}, problems).empty());
    EXPECT_TRUE(problems.empty());
}

// The injected lister returns two presets called "Piano" for each file. Because both files share
// the stem "keys", all four give the same name, and only the first is kept: the one from the first
// file.
TEST(SoundfontEntries, TwoUserFilesWithTheSamePresetNameAreListedOnce)
{
    std::vector<std::string> problems;
    const sound::PresetLister lister = [](const fs::path&) {
        return std::vector<sound::SoundfontPreset>{{0, 0, "Piano"}, {0, 1, "Piano"}};
    };
    const auto entries = sound::soundfont_entries(std::nullopt, {"/x/keys.sf2", "/y/keys.sf3"}, {},
                                                  problems, lister);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "keys: Piano");
    EXPECT_EQ(entries[0].instrument.path, "/x/keys.sf2");
}

}  // namespace
