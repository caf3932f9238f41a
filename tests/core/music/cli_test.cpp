/*
 * Tests the tonvale-cli commands chord, name and midi by calling cli::run in the same process,
 * with string streams standing in for stdout and stderr, so each case can check the exit status
 * and both texts exactly. Status 0 means success, 1 means an unreadable symbol or note, a bad note
 * set or missing operands, and 2 means a MIDI file that cannot be read. The MIDI cases write a
 * file to the temp directory, either through the library writer or as raw bytes, then run the
 * command and remove the file before asserting, so a failed assertion leaves no file behind. Any
 * input echoed into a message is expected with its control bytes escaped by cli::printable.
 */
#include "command.h"

#include "core/midi/midi_file.h"
#include "core/music/chord.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds everything one invocation produced, so tests can compare each stream as a whole string.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Collects output in string streams rather than the process's own streams, so nothing reaches the
// terminal and the exact text can be compared; the status is whatever cli::run returns.
Result run(const cli::Args& args)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run(args, out, err);
    return {status, out.str(), err.str()};
}

std::filesystem::path temp_file(const std::string& name)
{
    // The process id keeps concurrent test processes from sharing a file, and the name keeps files
    // apart within one process.
    return std::filesystem::temp_directory_path() /
           ("tonvale_cli_" + std::to_string(getpid()) + "_" + name);
}

TEST(CliChord, PrintsEachSymbolWithItsPitches)
{
    // There is one tab-separated line per symbol, in input order. Plain chords start at octave 4,
    // while the slash chord C/E puts its bass E3 below C4 E4 G4.
    const auto r = run({"chord", "Am7", "C/E", "Bb"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Am7\tA4 C5 E5 G5\nC/E\tE3 C4 E4 G4\nBb\tBb4 D5 F5\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliChord, NamesEachUnreadableSymbolAndExitsWith1)
{
    // One bad symbol does not stop the rest: C is still printed, both bad symbols are named in
    // quotes on stderr, and the status becomes 1.
    const auto r = run({"chord", "H7", "C", "Cfoo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "C\tC4 E4 G4\n");
    EXPECT_NE(r.err.find("\"H7\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"Cfoo\""), std::string::npos) << r.err;
}

TEST(CliName, PrintsTheChordSymbolOrAnEmptyLine)
{
    EXPECT_EQ(run({"name", "E4", "G4", "C5"}).out, "C/E\n");
    EXPECT_EQ(run({"name", "A3", "C4", "E4", "G4"}).out, "Am7\n");
    // Notes that form no known chord still succeed with status 0 and print an empty line, unlike
    // the refusal cases.
    const auto none = run({"name", "C4", "D4"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "\n");
}

TEST(CliName, SaysSoWhenTheNotesAreAllOnePitchClass)
{
    // A repeated C4, an octave C4 C5 and a single E3 each reduce to one pitch class, so each is
    // refused with status 1 and prints nothing.
    for (const cli::Args& args :
         {cli::Args{"name", "C4", "C4"}, cli::Args{"name", "C4", "C5"}, cli::Args{"name", "E3"}}) {
        const auto r = run(args);
        // args[1] is the first note, printed so a failing case can be told apart.
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("at least two different notes"), std::string::npos) << r.err;
    }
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
    EXPECT_NEAR(doc.at("tempo").get<double>(), 90.0, 1e-3);
    EXPECT_EQ(doc.at("time_signature"), "3/4");
    // Chord tones come out as separate notes that share the chord's offset and duration. Bb4
    // starts where the 2-beat chord ends (offset 2.0) and is spelled with a sharp on the way back,
    // as A#4 with MIDI number 70.
    const auto expected = nlohmann::json::parse(R"([
        {"name": "C4", "midi": 60, "offset": 0.0, "duration": 2.0},
        {"name": "E4", "midi": 64, "offset": 0.0, "duration": 2.0},
        {"name": "G4", "midi": 67, "offset": 0.0, "duration": 2.0},
        {"name": "A#4", "midi": 70, "offset": 2.0, "duration": 0.5}])");
    EXPECT_EQ(doc.at("notes"), expected);
}

TEST(CliMidi, GivesNullForAMissingTempoAndTimeSignature)
{
    // Raw bytes skip the library writer, which always stores a tempo (120 when none is set). This
    // file has no tempo or time signature, so both must come out as JSON null rather than as
    // defaults.
    const std::vector<std::uint8_t> bytes = {
        'M', 'T', 'h', 'd', 0,  0,    0,    6,  0,  0,    0,    1,  0, 96,   'M',  'T',  'r',
        'k', 0,   0,   0,   12, 0x00, 0x90, 69, 64, 0x60, 0x80, 69, 0, 0x00, 0xFF, 0x2F, 0x00};
    const auto path = temp_file("bare.mid");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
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
    // The file ends inside the header, so the reader's own message is passed to stderr with status
    // 2.
    std::ofstream(path, std::ios::binary) << "MThd\x00\x00";
    const auto broken = run({"midi", path.string()});
    std::filesystem::remove(path);
    EXPECT_EQ(broken.status, 2);
    EXPECT_EQ(broken.out, "");
    EXPECT_NE(broken.err.find("malformed MIDI file"), std::string::npos) << broken.err;

    // A missing path also gives status 2, and the system's reason appears in the message.
    const auto missing = run({"midi", "/nonexistent/x.mid"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

TEST(CliName, RefusesNotesOutsideMidiWithTheReason)
{
    // G9 is MIDI note 127, so G#9 would be 128. Cb-1 is a semitone under C-1, which is note 0, so
    // it would be -1. The whole stderr line is fixed, including the program and command prefix.
    for (const std::string note : {"G#9", "Cb-1"}) {
        const auto r = run({"name", "C4", note});
        EXPECT_EQ(r.status, 1) << note;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tonvale-cli name: not a pitch name: \"" + note +
                             "\" (it lies outside MIDI notes 0 to 127, C-1 to G9)\n");
    }
}

TEST(Cli, ControlCharactersInMessagesAreEscaped)
{
    // Printable UTF-8 passes unchanged. Newline, tab and carriage return get named escapes, while
    // other control bytes, DEL, an embedded NUL and the bytes \xC2\x9B become lowercase \xNN. The
    // backslash is doubled so a literal backslash cannot be read as an escape. The NUL case needs
    // the length argument because a plain literal would stop at \0.
    const std::pair<std::string, std::string> cases[] = {
        {"plain ümlaut \xE2\x99\xAF", "plain ümlaut \xE2\x99\xAF"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"line\nbreak\ttab\rret", "line\\nbreak\\ttab\\rret"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"csi\xC2\x9B"
         "31m",
         "csi\\xc2\\x9b31m"},
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(cli::printable(in), want);

    // The same escaping must hold on the command path: the echoed symbol keeps no raw \x1b byte.
    const auto r = run({"chord", "C\x1b]0;owned\x07"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("C\\x1b]0;owned\\x07"), std::string::npos) << r.err;
    // An unknown command name is echoed with the same escaping.
    const auto unknown = run({"\x1b[31mred"});
    EXPECT_NE(unknown.err.find("unknown command '\\x1b[31mred'"), std::string::npos) << unknown.err;
}

TEST(Cli, DoubleDashEndsTheOptions)
{
    // After "--", "-h" is an operand, not a request for help.
    const auto name = run({"name", "--", "-h"});
    EXPECT_EQ(name.status, 1);
    EXPECT_EQ(name.out, "");
    EXPECT_NE(name.err.find("not a pitch name: \"-h\""), std::string::npos) << name.err;
    EXPECT_EQ(run({"name", "--", "E4", "G4", "C5"}).out, "C/E\n");
    EXPECT_EQ(run({"chord", "--", "Am"}).out, "Am\tA4 C5 E5\n");
    // After "--", "--help" is treated as a file path, so midi tries to read it and fails with
    // status 2.
    const auto midi = run({"midi", "--", "--help"});
    EXPECT_EQ(midi.status, 2);
    EXPECT_NE(midi.err.find("cannot read '--help'"), std::string::npos) << midi.err;
}

TEST(CliMidi, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    const auto fifo = temp_file("fifo.mid");
    // Opening a named pipe for reading blocks until a writer appears, so the command has to refuse
    // it by its type. Without that, this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto r = run({"midi", fifo.string()});
    std::filesystem::remove(fifo);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tonvale-cli midi: cannot read '" + fifo.string() +
                         "': it is a FIFO, not a regular file\n");
}

// The JSON is written note by note; it must read as the indented dump of the same document.
TEST(CliMidi, StreamedJsonMatchesTheIndentedDocument)
{
    // with_meta covers tempo, meter, a chord and a note. bare has no metadata and a 1/3-beat note
    // at the top pitch G9. empty holds only a rest, so its notes array must be empty.
    theory::NoteStream with_meta;
    with_meta.set_tempo(96.0);
    with_meta.set_time_signature({3, 4});
    with_meta.append(theory::Chord{theory::parse_chord_symbol("Am7"), 2.0});
    with_meta.append(theory::Note{theory::parse_pitch("C#5"), 0.25});
    theory::NoteStream bare;
    bare.append(theory::Note{theory::parse_pitch("G9"), 1.0 / 3.0});
    theory::NoteStream empty;
    empty.append(theory::Rest{1.0});

    for (const auto* stream : {&with_meta, &bare, &empty}) {
        const auto path = temp_file("stream.mid");
        theory::write_midi_file(*stream, path);
        // The expected document is built from the file as read back, not from the stream as
        // written. Tick rounding of 1/3 and the default tempo added by the writer therefore appear
        // on both sides.
        const auto back = theory::read_midi_file(path);
        const auto r = run({"midi", path.string()});
        std::filesystem::remove(path);
        ASSERT_EQ(r.status, 0) << r.err;

        // ordered_json keeps keys in insertion order (tempo, time_signature, notes), which the
        // streamed output must reproduce; plain nlohmann::json would sort them.
        nlohmann::ordered_json doc;
        doc["tempo"] =
            back.tempo() ? nlohmann::ordered_json(*back.tempo()) : nlohmann::ordered_json(nullptr);
        doc["time_signature"] = back.time_signature()
                                    ? nlohmann::ordered_json(back.time_signature()->text())
                                    : nlohmann::ordered_json(nullptr);
        doc["notes"] = nlohmann::ordered_json::array();
        back.visit_notes_and_chords(
            [&](double offset, const theory::Note& n) {
                doc["notes"].push_back({{"name", n.pitch.name_with_octave()},
                                        {"midi", n.pitch.midi()},
                                        {"offset", offset},
                                        {"duration", n.duration}});
            },
            [&](double offset, const theory::Chord& c) {
                for (const auto& p : c.pitches)
                    doc["notes"].push_back({{"name", p.name_with_octave()},
                                            {"midi", p.midi()},
                                            {"offset", offset},
                                            {"duration", c.duration}});
            });
        // dump(2) is the two-space indented form, and the CLI output must equal it byte for byte,
        // followed by one newline.
        EXPECT_EQ(r.out, doc.dump(2) + "\n");
    }
}

TEST(Cli, EachCommandExplainsItselfAndRejectsMissingArguments)
{
    // Each command must answer --help on stdout with status 0, starting with its usage line, and
    // must print usage on stderr with status 1 when given no operands.
    for (const char* command : {"chord", "name", "midi"}) {
        const auto help = run({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // rfind with start position 0 can only match at the front, so this checks that the text
        // starts with the usage line.
        EXPECT_EQ(help.out.rfind(std::string("usage: tonvale-cli ") + command, 0), 0u) << help.out;
        const auto bare = run({command});
        EXPECT_EQ(bare.status, 1) << command;
        EXPECT_NE(bare.err.find("usage:"), std::string::npos) << command;
    }
}

}  // namespace
