/*
 * Tests cli::collect_audio_files and cli::is_audio_file_name on small trees of one-byte files made
 * in a temporary folder. The cases pin the order: arguments are taken in turn, and within a folder
 * its own audio files come sorted before its subfolders. Files named directly are kept whatever
 * their name, and even when missing. Linked files count, while a folder link back up the tree is
 * not walked. Extensions match in any case, and errors go to the callback passed as the second
 * argument.
 */
#include "library_scan.h"

#include "signals.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Writes one byte after making any missing parent folders, so each test builds its tree from paths
// alone.
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// lexically_relative works on the path strings only, so results compare the same wherever the
// temporary folder is.
std::vector<std::string> relative(const std::vector<std::string>& found, const fs::path& base)
{
    std::vector<std::string> names;
    for (const auto& f : found)
        names.push_back(fs::path(f).lexically_relative(base).string());
    return names;
}

// cover.jpg, notes.txt and A/readme are left out; within lib and again within Z, files come before
// subfolders, and A is walked before Z.
TEST(LibraryScan, FolderGivesItsAudioFilesSortedFilesBeforeSubfolders)
{
    analysis_test::TempDir dir;
    const fs::path lib = dir.path() / "lib";
    for (const char* name : {"b.mp3", "a.FLAC", "cover.jpg", "notes.txt", "Z/1.wav", "Z/deep/x.m4a",
                             "A/2.ogg", "A/readme", "c.opus"})
        touch(lib / name);

    std::vector<std::string> errors;
    const auto found = cli::collect_audio_files({lib.string()},
                                                [&](const std::string& e) { errors.push_back(e); });
    EXPECT_EQ(relative(found, lib),
              (std::vector<std::string>{"a.FLAC", "b.mp3", "c.opus", "A/2.ogg", "Z/1.wav",
                                        "Z/deep/x.m4a"}));
    EXPECT_TRUE(errors.empty());
}

// Arguments keep their order: a file given directly is listed even with a .txt name or when
// missing, and a folder adds its files sorted, a before b.
TEST(LibraryScan, ArgumentsKeepTheirOrderAndFilesAreTakenAsGiven)
{
    analysis_test::TempDir dir;
    touch(dir.path() / "two" / "b.wav");
    touch(dir.path() / "two" / "a.wav");
    touch(dir.path() / "one.txt");
    const std::string missing = (dir.path() / "missing.mp3").string();
    const auto found = cli::collect_audio_files(
        {(dir.path() / "one.txt").string(), (dir.path() / "two").string(), missing},
        [](const std::string&) {});
    EXPECT_EQ(relative(found, dir.path()),
              (std::vector<std::string>{"one.txt", "two/a.wav", "two/b.wav", "missing.mp3"}));
}

// sub/loop points back to lib, so walking it would revisit the tree without end. alias.mp3 is
// listed under its own name, and nothing under sub/loop appears.
TEST(LibraryScan, LinkedFilesAreFoundButALinkBackUpTheTreeIsNotWalked)
{
    analysis_test::TempDir dir;
    const fs::path lib = dir.path() / "lib";
    touch(lib / "sub" / "song.mp3");
    fs::create_directory_symlink(lib, lib / "sub" / "loop");
    fs::create_symlink(lib / "sub" / "song.mp3", lib / "alias.mp3");
    const auto found = cli::collect_audio_files({lib.string()}, [](const std::string&) {});
    EXPECT_EQ(relative(found, lib), (std::vector<std::string>{"alias.mp3", "sub/song.mp3"}));
}

// Only the last extension counts, and it must be a decodable one: a.mp3.part and .flac.jpg fail,
// as do a bare mp3 with no dot and d.mid.
TEST(LibraryScan, RecognisesDecodableExtensionsInAnyCase)
{
    for (const char* name :
         {"a.mp3", "a.MP3", "b.Wav", "c.flac", "d.m4a", "e.ogg", "f.aiff", "g.opus"})
        EXPECT_TRUE(cli::is_audio_file_name(name)) << name;
    for (const char* name : {"a.mp3.part", "b.txt", "mp3", ".flac.jpg", "c", "d.mid"})
        EXPECT_FALSE(cli::is_audio_file_name(name)) << name;
}

}  // namespace
