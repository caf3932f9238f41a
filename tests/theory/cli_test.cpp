/*
 * Tests the command-line entry point by calling cli::run with in-memory streams and checking the
 * exit status, standard output and standard error of the chord, name and midi commands. The midi
 * cases write a file to the temporary directory, run the command on it, and remove the file before
 * any ASSERT, so that a failed assertion does not leave the file behind. The statuses checked are
 * 0 for success, 1 for an unreadable symbol or note or a missing argument, and 2 for a file that
 * cannot be read.
 */
#include "command.h"

#include "theory/midi/midi_file.h"
#include "theory/music/chord.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

// String streams stand in for the real output and error streams, so each test sees exactly what
// the command wrote to each one.
Result run(const cli::Args& args)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run(args, out, err);
    return {status, out.str(), err.str()};
}

std::filesystem::path temp_file(const std::string& name)
{
    // The process id in the name keeps test processes running at the same time from writing the
    // same file.
    return std::filesystem::temp_directory_path() / ("tonvale_cli_" + std::to_string(getpid()) + "_" + name);
}

TEST(CliChord, PrintsEachSymbolWithItsPitches)
{
    const auto r = run({"chord", "Am7", "C/E", "Bb"});
    EXPECT_EQ(r.status, 0);
    // Each line is the symbol, a tab, then its pitches; the slash chord C/E puts E3 below the C4
    // triad.
    EXPECT_EQ(r.out, "Am7\tA4 C5 E5 G5\nC/E\tE3 C4 E4 G4\nBb\tBb4 D5 F5\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliChord, NamesEachUnreadableSymbolAndExitsWith1)
{
    const auto r = run({"chord", "H7", "C", "Cfoo"});
    EXPECT_EQ(r.status, 1);
    // A readable symbol is still printed when others fail, yet the status is 1 and each unreadable
    // symbol is quoted on standard error.
    EXPECT_EQ(r.out, "C\tC4 E4 G4\n");
    EXPECT_NE(r.err.find("\"H7\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"Cfoo\""), std::string::npos) << r.err;
}

TEST(CliName, PrintsTheChordSymbolOrAnEmptyLine)
{
    EXPECT_EQ(run({"name", "E4", "G4", "C5"}).out, "C/E\n");
    EXPECT_EQ(run({"name", "A3", "C4", "E4", "G4"}).out, "Am7\n");
    const auto none = run({"name", "C4", "D4"});
    EXPECT_EQ(none.status, 0);
    // A set of notes that forms no chord is not an error: status 0 and an empty line.
    EXPECT_EQ(none.out, "\n");
}

TEST(CliName, RejectsAnUnreadableNote)
{
    const auto r = run({"name", "C4", "X9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\"X9\""), std::string::npos) << r.err;
}

TEST(CliMidi, PrintsTempoTimeSignatureAndNotesAsJson)
{
    theory::NoteStream s;
    s.set_tempo(90.0);
    s.set_time_signature({3, 4});
    s.append(theory::Chord{theory::parse_chord_symbol("C"), 2.0});
    s.append(theory::Note{theory::parse_pitch("Bb4"), 0.5});
    const auto path = temp_file("song.mid");
    theory::write_midi_file(s, path);
    const auto r = run({"midi", path.string()});
    std::filesystem::remove(path);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    // The tempo is compared with a tolerance because it goes through the file's encoding and back.
    EXPECT_NEAR(doc.at("tempo").get<double>(), 90.0, 1e-3);
    EXPECT_EQ(doc.at("time_signature"), "3/4");
    // The chord's three notes share offset 0, and the Bb4 starts at 2.0, where the chord ends; it
    // comes back spelled A#4, with MIDI number 70.
    const auto expected = nlohmann::json::parse(R"([
        {"name": "C4", "midi": 60, "offset": 0.0, "duration": 2.0},
        {"name": "E4", "midi": 64, "offset": 0.0, "duration": 2.0},
        {"name": "G4", "midi": 67, "offset": 0.0, "duration": 2.0},
        {"name": "A#4", "midi": 70, "offset": 2.0, "duration": 0.5}])");
    EXPECT_EQ(doc.at("notes"), expected);
}

TEST(CliMidi, GivesNullForAMissingTempoAndTimeSignature)
{
    const std::vector<std::uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                             'M', 'T', 'r', 'k', 0, 0, 0, 12, 0x00, 0x90, 69, 64,
                                             0x60, 0x80, 69, 0, 0x00, 0xFF, 0x2F, 0x00};
    const auto path = temp_file("bare.mid");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    const auto r = run({"midi", path.string()});
    std::filesystem::remove(path);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_TRUE(doc.at("tempo").is_null());
    EXPECT_TRUE(doc.at("time_signature").is_null());
    EXPECT_EQ(doc.at("notes").size(), 1u);
    EXPECT_EQ(doc.at("notes")[0].at("name"), "A4");
}

TEST(CliMidi, AMalformedOrMissingFileExitsWith2AndTheReadersMessage)
{
    const auto path = temp_file("broken.mid");
    // Only the start of a header is written, so the reader must report it as malformed.
    std::ofstream(path, std::ios::binary) << "MThd\x00\x00";
    const auto broken = run({"midi", path.string()});
    std::filesystem::remove(path);
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find("malformed MIDI file"), std::string::npos) << broken.err;

    // A path in a directory that does not exist brings back the system's own error text.
    const auto missing = run({"midi", "/nonexistent/x.mid"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

TEST(Cli, EachCommandExplainsItselfAndRejectsMissingArguments)
{
    for (const char* command : {"chord", "name", "midi"}) {
        const auto help = run({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // rfind with position 0 returns 0 only when the output begins with the usage line.
        EXPECT_EQ(help.out.rfind(std::string("usage: tonvale-cli ") + command, 0), 0u) << help.out;
        const auto bare = run({command});
        EXPECT_EQ(bare.status, 1) << command;
        EXPECT_NE(bare.err.find("usage:"), std::string::npos) << command;
    }
}

}  // namespace
