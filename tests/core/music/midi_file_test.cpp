/*
 * Tests the MIDI reader and writer that convert between theory::NoteStream and Standard MIDI File
 * bytes or files. Round-trip tests write streams, read them back, and compare every sounding pitch
 * by onset, duration and sharp spelling, as well as tempo and time signature. Writer tests pin the
 * exact bytes produced and the errors for values a file cannot hold. Reader tests build files by
 * hand with vlq, chunk, header and cat. They cover running status, pairing of note-ons and
 * note-offs, channels, skipped events, formats 0 to 2, a table of malformed inputs with their
 * messages, memory use, and refusal of anything that is not a regular file.
 */
#include "core/midi/midi_file.h"
#include "core/music/chord.h"
#include "core/music/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using theory::Chord;
using theory::Note;
using theory::NoteStream;
using theory::Rest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A Note defaults to one beat and a chord to four, so progression's chords follow one another four
// beats apart.
Note note(const char* name, double duration = 1.0)
{
    return Note{theory::parse_pitch(name), duration};
}

Chord chord(const char* symbol, double duration = 4.0)
{
    return Chord{theory::parse_chord_symbol(symbol), duration};
}

// One sounding pitch. The defaulted == lets EXPECT_EQ compare whole vectors, and operator<< prints
// failures as name@offset+duration.
struct FlatNote {
    std::string name;
    double offset;
    double duration;
    bool operator==(const FlatNote&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FlatNote& n)
{
    return os << n.name << "@" << n.offset << "+" << n.duration;
}

// Every sounding pitch, with sharp spelling, ordered by onset then pitch.
std::vector<FlatNote> flatten(const NoteStream& s)
{
    // Re-deriving each pitch from its MIDI number normalises the spelling, so a Bb written comes
    // back comparable with the A# that is read.
    std::vector<FlatNote> out;
    auto add = [&](double off, const theory::Pitch& p, double dur) {
        out.push_back({theory::pitch_from_midi(p.midi()).name_with_octave(), off, dur});
    };
    s.visit_notes_and_chords([&](double off, const Note& n) { add(off, n.pitch, n.duration); },
                             [&](double off, const Chord& c) {
                                 for (const auto& p : c.pitches)
                                     add(off, p, c.duration);
                             });
    // Chord tones and overlapping notes share onsets, and the written and read streams may list
    // them in different orders. Sorting by onset and then MIDI number gives both sides one order,
    // and the stable sort keeps repeated keys at one onset in visit order.
    std::stable_sort(out.begin(), out.end(), [](const FlatNote& a, const FlatNote& b) {
        return a.offset != b.offset
                   ? a.offset < b.offset
                   : theory::parse_pitch(a.name).midi() < theory::parse_pitch(b.name).midi();
    });
    return out;
}

void expect_same_notes(const NoteStream& written, const NoteStream& read)
{
    const auto a = flatten(written);
    const auto b = flatten(read);
    // ASSERT returns on a size mismatch, so the loop never indexes past the shorter vector.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name) << i;
        // Offsets and durations pass through integer ticks and are divided back into beats, so
        // they are compared within 1e-9 rather than exactly.
        EXPECT_NEAR(a[i].offset, b[i].offset, 1e-9) << a[i];
        EXPECT_NEAR(a[i].duration, b[i].duration, 1e-9) << a[i];
    }
}

NoteStream progression()
{
    NoteStream s;
    for (const char* c : {"C", "Am", "F", "G7"})
        s.append(chord(c));
    return s;
}

// Notes start every quarter beat and last 80% of it, 0.2 beat, so each note ends 0.05 beat before
// the next begins.
NoteStream arpeggio()
{
    NoteStream s;
    s.set_tempo(100.0);
    s.set_time_signature({4, 4});
    double t = 0.0;
    for (const char* n : {"C4", "E4", "G4", "C5", "G4", "E4"}) {
        s.insert(t, note(n, 0.25 * 0.8));
        t += 0.25;
    }
    return s;
}

// Puts many edge cases into one stream: a leading rest, the same key struck twice back to back, a
// long note overlapping everything else, a chord and a note sharing onset 2.0, the extreme MIDI
// notes G9 and C-1, a fractional tempo and a 6/8 meter.
NoteStream awkward()
{
    NoteStream s;
    s.set_tempo(72.5);
    s.set_time_signature({6, 8});
    s.append(Rest{1.0});
    s.append(note("C4", 1.0 / 3));
    s.append(note("C4", 1.0 / 3));   // the same key again right away
    // Starting at 0.5 and lasting 7 beats, A0 sounds until 7.5, across the rest, both C4s, the
    // chord, G9 and C-1.
    s.insert(0.5, note("A0", 7.0));  // long, overlapping the rest
    s.insert(2.0, chord("Bbm7", 1.5));
    s.insert(2.0, note("G9", 0.125));
    s.insert(3.0, note("C-1", 2.0));
    return s;
}

TEST(MidiRoundTrip, KeepsNotesOffsetsDurationsTempoAndTimeSignature)
{
    for (const auto& stream : {progression(), arpeggio(), awkward()}) {
        const NoteStream back = theory::read_midi_bytes(theory::write_midi_bytes(stream));
        expect_same_notes(stream, back);
        ASSERT_TRUE(back.tempo());
        // A stream without a tempo reads back as 120 BPM, the writer's default. The tolerance
        // allows for tempo being stored as whole microseconds per quarter: 72.5 BPM becomes 827586
        // µs, which reads back as about 72.50001.
        EXPECT_NEAR(*back.tempo(), stream.tempo().value_or(120.0), 1e-3);
        EXPECT_EQ(back.time_signature(), stream.time_signature());
    }
}

TEST(MidiRoundTrip, ChordsComeBackAsSimultaneousNotesThatMergeIntoChords)
{
    // merge_into_chords regroups the simultaneous notes the reader yields, and each group must be
    // named as the symbol that was written; any lone note fails the test.
    const NoteStream back =
        theory::merge_into_chords(theory::read_midi_bytes(theory::write_midi_bytes(progression())));
    std::vector<std::string> names;
    back.visit_notes_and_chords(
        [](double, const Note&) { FAIL() << "a lone note"; },
        [&](double, const Chord& c) { names.push_back(theory::chord_symbol_for(c)); });
    EXPECT_EQ(names, (std::vector<std::string>{"C", "Am", "F", "G7"}));
}

TEST(MidiRoundTrip, ThroughAFile)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("tonvale_theory_test_" + std::to_string(getpid()) + ".mid");
    theory::write_midi_file(awkward(), path);
    const NoteStream back = theory::read_midi_file(path);
    std::filesystem::remove(path);
    expect_same_notes(awkward(), back);
}

TEST(MidiWriter, WritesFormat1With480TicksATempoTrackAndANoteTrack)
{
    NoteStream s;
    s.set_time_signature({3, 4});
    s.append(note("C4", 1.0));
    // Format 1 with two tracks: the first holds only the tempo and time signature meta events, the
    // second holds the note. A note-off 480 ticks after the note-on, at 480 ticks per quarter,
    // gives the 1-beat duration.
    const Bytes expected = {
        'M',  'T',  'h',  'd',  0,    0,    0,    6,
        0,    1,    0,    2,    0x01, 0xE0, 'M',  'T',
        'r',  'k',  0,    0,    0,    19,   0x00, 0xFF,
        0x51, 0x03, 0x07, 0xA1, 0x20,                    // 120 BPM when the stream has no tempo
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,  // 3/4
        0x00, 0xFF, 0x2F, 0x00, 'M',  'T',  'r',  'k',
        0,    0,    0,    13,   0x00, 0x90, 60,   theory::MIDI_DEFAULT_VELOCITY,
        0x83, 0x60, 0x80, 60,   0x00,  // 480 ticks later
        0x00, 0xFF, 0x2F, 0x00,
    };
    EXPECT_EQ(theory::write_midi_bytes(s), expected);
}

TEST(MidiWriter, AnEmptyStreamStillGivesAValidFile)
{
    // Even with nothing to play, the bytes parse and the writer's default tempo of 120 comes back.
    const NoteStream back = theory::read_midi_bytes(theory::write_midi_bytes(NoteStream{}));
    EXPECT_FALSE(back.has_content());
    EXPECT_EQ(back.tempo(), 120.0);
}

TEST(MidiWriter, RefusesWhatAMidiFileCannotHold)
{
    // Four values a file cannot encode: C10 lies above MIDI note 127, a 4/3 meter has a
    // denominator that is not a power of two, tempo 0 has no microsecond period, and an onset of
    // 1e9 beats is 4.8e11 ticks at 480 per quarter, beyond what a delta time can hold. Each error
    // must mention its needle.
    NoteStream high;
    high.append(Note{theory::Pitch{theory::Letter::C, 0, 10}, 1.0});
    NoteStream odd_meter;
    odd_meter.set_time_signature({4, 3});
    odd_meter.append(note("C4"));
    NoteStream no_tempo;
    no_tempo.set_tempo(0.0);
    NoteStream far;
    far.insert(1e9, note("C4"));
    const std::pair<NoteStream, std::string> cases[] = {
        {high, "C10"}, {odd_meter, "4/3"}, {no_tempo, "tempo"}, {far, "beyond"}};
    for (const auto& [stream, needle] : cases) {
        try {
            theory::write_midi_bytes(stream);
            // FAIL returns from the test, so a missing exception ends the loop at that case.
            FAIL() << needle;
        } catch (const theory::MidiFileError& e) {
            EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
        }
    }
}

TEST(MidiWriter, ReportsTheSystemsReasonWhenThePathCannotBeWritten)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tonvale_theory_nodir_" + std::to_string(getpid()));
    const auto file_as_dir = std::filesystem::temp_directory_path() /
                             ("tonvale_theory_file_" + std::to_string(getpid()));
    std::ofstream(file_as_dir) << "x";
    // Covers a missing parent directory, a parent that is a regular file, and a path that is
    // itself a directory. Each message must contain both the path and the system's reason text.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {dir / "out.mid", "No such file or directory"},
        {file_as_dir / "out.mid", "Not a directory"},
        {std::filesystem::temp_directory_path(), "Is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            theory::write_midi_file(progression(), path);
            FAIL() << path;
        } catch (const theory::MidiFileError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path.string()), std::string::npos) << what;
            EXPECT_NE(what.find(reason), std::string::npos) << what;
        }
    }
    std::filesystem::remove(file_as_dir);
}

TEST(MidiReader, ReportsTheSystemsReasonWhenTheFileCannotBeRead)
{
    try {
        theory::read_midi_file("/nonexistent/tonvale.mid");
        FAIL();
    } catch (const theory::MidiFileError& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
            << e.what();
    }
    // A directory cannot be read as a MIDI file either; here only the exception type is checked.
    EXPECT_THROW(theory::read_midi_file(std::filesystem::temp_directory_path()),
                 theory::MidiFileError);
}

// Small builders for hand-made files.
Bytes vlq(std::uint32_t v)
{
    // Encodes MIDI's variable-length quantity: seven bits per byte, most significant group first,
    // with 0x80 set on every byte but the last. For 480: the low seven bits give 96 as the last
    // byte, and 480 >> 7 = 3 is prepended as 0x83, giving {0x83, 96}. Zero gives the single byte
    // {0}.
    Bytes b{static_cast<std::uint8_t>(v & 0x7F)};
    while ((v >>= 7) != 0)
        b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return b;
}

// Writes the four tag bytes, then the body length as a big-endian 32-bit number, then the body;
// tag must point to at least four characters.
Bytes chunk(const char* tag, const Bytes& body)
{
    Bytes out(tag, tag + 4);
    const auto n = static_cast<std::uint32_t>(body.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The division is stored as two big-endian bytes, while format and track count fill only the low
// byte of their fields, so only 0 to 255 can be expressed for them.
Bytes header(int format, int tracks, int division)
{
    return chunk("MThd",
                 {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks),
                  static_cast<std::uint8_t>(division >> 8),
                  static_cast<std::uint8_t>(division & 0xFF)});
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Every hand-made track closes with this delta-0 end-of-track meta event.
const Bytes END_OF_TRACK = {0x00, 0xFF, 0x2F, 0x00};

std::vector<FlatNote> read_notes(const Bytes& bytes)
{
    return flatten(theory::read_midi_bytes(bytes));
}

TEST(MidiReader, ReadsFormat0WithRunningStatusAndVelocityZeroNoteOffs)
{
    // Only the first event carries a status byte; the later ones reuse it, and a note-on with
    // velocity 0 ends the note. At 96 ticks per quarter, C4 lasts 96 ticks (1 beat), and D4 starts
    // at 1.0 and lasts 48 ticks (0.5).
    const Bytes track = cat(
        {{0x00, 0x91, 60, 64}, vlq(96), {60, 0}, {0x00, 62, 64}, vlq(48), {62, 0}, END_OF_TRACK});
    const auto notes = read_notes(cat({header(0, 1, 96), chunk("MTrk", track)}));
    EXPECT_EQ(notes, (std::vector<FlatNote>{{"C4", 0.0, 1.0}, {"D4", 1.0, 0.5}}));
}

// Common writers carry the running status across a meta event (a text or tempo event
// between notes); the notes after it are read with the status before it.
TEST(MidiReader, RunningStatusContinuesAcrossAMetaEvent)
{
    // Without the carried status, the bytes 62, 64 after the text event would have no status to be
    // read under, and D4 would be lost or rejected.
    const Bytes track = cat({{0x00, 0x90, 60, 64},
                             vlq(96),
                             {60, 0},
                             {0x00, 0xFF, 0x01, 0x02, 'h', 'i'},
                             {0x00, 62, 64},
                             vlq(96),
                             {62, 0},
                             END_OF_TRACK});
    const auto notes = read_notes(cat({header(0, 1, 96), chunk("MTrk", track)}));
    EXPECT_EQ(notes, (std::vector<FlatNote>{{"C4", 0.0, 1.0}, {"D4", 1.0, 1.0}}));
}

TEST(MidiReader, PairsOverlappingNotesOfOneKeyFirstInFirstOut)
{
    // Two note-ons of C4 at ticks 0 and 240, with note-offs at 480 and 960. The first off closes
    // the earliest open note, giving 0 to 480 (1 beat) and 240 to 960 (1.5 beats starting at 0.5).
    const Bytes track = cat({{0x00, 0x90, 60, 64},
                             vlq(240),
                             {0x90, 60, 64},
                             vlq(240),
                             {0x80, 60, 0},
                             vlq(480),
                             {0x80, 60, 0},
                             END_OF_TRACK});
    const auto notes = read_notes(cat({header(0, 1, 480), chunk("MTrk", track)}));
    EXPECT_EQ(notes, (std::vector<FlatNote>{{"C4", 0.0, 1.0}, {"C4", 0.5, 1.5}}));
}

TEST(MidiReader, KeepsChannelsApartAndEndsHangingNotesWithTheirTrack)
{
    // The note-off at 480 ends only the note on its own channel. The other is still sounding when
    // the track ends at 960 and is closed there, giving 2 beats.
    const Bytes track = cat({{0x00, 0x90, 60, 64},
                             {0x00, 0x91, 60, 64},
                             vlq(480),
                             {0x81, 60, 0},
                             vlq(480),
                             {0xB0, 7, 100},
                             END_OF_TRACK});
    const auto notes = read_notes(cat({header(0, 1, 480), chunk("MTrk", track)}));
    EXPECT_EQ(notes, (std::vector<FlatNote>{{"C4", 0.0, 2.0}, {"C4", 0.0, 1.0}}));
}

TEST(MidiReader, SkipsSysexMetaAndUnknownChunksAndMergesTracksByOnset)
{
    // The conductor track mixes skippable events with a tempo and meter at tick 0 and a second
    // tempo 960 ticks later. The stream keeps the tempo in force at the start, 100, not the later
    // one.
    const Bytes conductor = cat({{0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7},
                                 {0x00, 0xFF, 0x03, 0x04, 'n', 'a', 'm', 'e'},
                                 {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0},  // 100 BPM
                                 {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08},
                                 vlq(960),
                                 {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                                 END_OF_TRACK});
    const Bytes late = cat({vlq(480), {0x90, 64, 80}, vlq(480), {0x80, 64, 0}, END_OF_TRACK});
    // The events between C4's on and off must be skipped while their deltas still count: 240 + 240
    // = 480 ticks, one beat.
    const Bytes early = cat({{0x00, 0xF7, 0x01, 0x00},
                             {0x00, 0x90, 60, 80},
                             vlq(240),
                             {0xE0, 0x00, 0x40},
                             {0x00, 0xC0, 0x05},
                             vlq(240),
                             {0x90, 60, 0},
                             END_OF_TRACK});
    // The unknown chunk between tracks is skipped, and notes from all tracks are merged by onset,
    // so the last track's C4 at 0 comes before the E4 at 1.0.
    const Bytes file = cat({header(1, 3, 480), chunk("MTrk", conductor), chunk("XFIH", {1, 2, 3}),
                            chunk("MTrk", late), chunk("MTrk", early)});
    const NoteStream s = theory::read_midi_bytes(file);
    EXPECT_EQ(flatten(s), (std::vector<FlatNote>{{"C4", 0.0, 1.0}, {"E4", 1.0, 1.0}}));
    EXPECT_NEAR(*s.tempo(), 100.0, 1e-9);
    EXPECT_EQ(s.time_signature()->text(), "6/8");
}

TEST(MidiReader, ReadsFormat2AndIgnoresBytesAfterTheAnnouncedTracks)
{
    const Bytes track = cat({{0x00, 0x90, 72, 1}, vlq(120), {0x80, 72, 0}, END_OF_TRACK});
    // Format 2 is accepted, and the three stray bytes after the single announced track are
    // ignored. With no tempo or meter events, both stay empty rather than taking defaults.
    const Bytes file = cat({header(2, 1, 120), chunk("MTrk", track), {0x00, 0x00, 0x13}});
    const NoteStream s = theory::read_midi_bytes(file);
    EXPECT_EQ(flatten(s), (std::vector<FlatNote>{{"C5", 0.0, 1.0}}));
    EXPECT_FALSE(s.tempo());
    EXPECT_FALSE(s.time_signature());
}

// One bad input: a label for the failure output, the bytes, and a substring the error message must
// contain.
struct Malformed {
    std::string what;
    Bytes bytes;
    std::string message;
};

class MalformedMidi : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedMidi, GivesAClearError)
{
    const auto& c = GetParam();
    try {
        theory::read_midi_bytes(c.bytes);
        FAIL() << c.what << " was accepted";
    } catch (const theory::MidiFileError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
            << c.what << ": " << e.what();
    }
}

Bytes one_track(const Bytes& body) { return cat({header(0, 1, 480), chunk("MTrk", body)}); }

// Messages must state what was expected where reading stopped, and give byte counts where they
// help, such as a track claiming 100 bytes with only 2 left.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedMidi,
    testing::Values(
        Malformed{"empty", {}, "does not begin with an MThd header"},
        Malformed{"garbage",
                  {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'},
                  "does not begin with an MThd"},
        Malformed{"tag only", {'M', 'T', 'h', 'd'}, "ends where a 32-bit number should be"},
        Malformed{"short header", chunk("MThd", {0, 0, 0, 1}),
                  "header chunk is 4 bytes long, 6 are needed"},
        Malformed{"header past end", cat({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0}}),
                  "header chunk claims 6 bytes but only 3 remain"},
        Malformed{"format 3", cat({header(3, 1, 480), chunk("MTrk", END_OF_TRACK)}), "format 3"},
        Malformed{"SMPTE", cat({header(1, 1, 0xE728), chunk("MTrk", END_OF_TRACK)}), "SMPTE"},
        Malformed{"zero division", cat({header(1, 1, 0), chunk("MTrk", END_OF_TRACK)}),
                  "0 ticks per quarter"},
        Malformed{"no tracks", header(1, 0, 480), "announces no tracks"},
        Malformed{"missing track", cat({header(1, 2, 480), chunk("MTrk", END_OF_TRACK)}),
                  "announces 2 tracks but the file holds 1"},
        Malformed{"track past end",
                  cat({header(0, 1, 480), {'M', 'T', 'r', 'k', 0, 0, 0, 100, 0x00, 0xFF}}),
                  "chunk 1 claims 100 bytes but only 2 remain"},
        Malformed{"cut chunk header", cat({header(0, 1, 480), {'M', 'T', 'r'}}),
                  "chunk header is cut off"},
        Malformed{"cut message", one_track({0x00, 0x90, 60}),
                  "track 1: it ends where the data bytes of a channel message should be"},
        Malformed{"no running status", one_track({0x00, 60, 64}),
                  "a data byte where a status byte should be"},
        Malformed{"long delta", one_track({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 64}),
                  "longer than 4 bytes"},
        Malformed{"cut delta", one_track({0x00, 0x90, 60, 64, 0x81}),
                  "middle of a variable-length number"},
        Malformed{"meta past end", one_track({0x00, 0xFF, 0x01, 0x10, 'a', 'b'}),
                  "meta event claims 16 bytes"},
        Malformed{"sysex past end", one_track({0x00, 0xF0, 0x81, 0x00, 0x7E}),
                  "system-exclusive event claims 128 bytes"},
        Malformed{"cut meta", one_track({0x00, 0xFF}),
                  "ends where the type of a meta event should be"},
        Malformed{"system common", one_track({0x00, 0xF4, 0x00}), "status byte 0xF4"},
        Malformed{"status in data", one_track({0x00, 0x90, 60, 0x90}),
                  "a status byte where a data byte should be"}));

}  // namespace

namespace {

// A file of nothing but note-ons under running status: a note every 3 bytes, the
// densest a MIDI file gets.
TEST(MidiReader, MemoryFollowsTheNoteCount)
{
    constexpr std::size_t NOTES = 200000;
    // Only the first event carries the status byte; each further note costs a delta and two data
    // bytes, three in all. i % 128 keeps the key a valid data byte. No note gets a note-off, so
    // all of them are closed at the track's end.
    Bytes track = {0x00, 0x90, 60, 100};
    for (std::size_t i = 1; i < NOTES; ++i)
        track.insert(track.end(), {0x01, static_cast<std::uint8_t>(i % 128), 100});
    track.insert(track.end(), END_OF_TRACK.begin(), END_OF_TRACK.end());
    const theory::NoteStream stream =
        theory::read_midi_bytes(cat({header(0, 1, 96), chunk("MTrk", track)}));
    ASSERT_EQ(stream.elements().size(), NOTES);
    // Reserved once for the notes found, not grown by doubling.
    EXPECT_EQ(stream.elements().capacity(), NOTES);
    // Bounding the element size keeps memory proportional to the note count: 200000 notes at 48
    // bytes each is at most 9.6 MB.
    EXPECT_LE(sizeof(theory::TimedElement), 48u);
}

TEST(MidiReader, ReadsOnlyRegularFilesAndNeverWaitsOnAFifo)
{
    const auto fifo = std::filesystem::temp_directory_path() /
                      ("tonvale_theory_fifo_" + std::to_string(getpid()) + ".mid");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each case is a different kind of non-regular file, and the exact message, including the
    // named file type, is compared.
    const std::pair<std::string, std::string> cases[] = {
        {fifo.string(), "it is a FIFO, not a regular file"},
        {"/dev/zero", "it is a character device, not a regular file"},
        {std::filesystem::temp_directory_path().string(), "it is a directory, not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            theory::read_midi_file(path);
            // ADD_FAILURE is used rather than FAIL so the loop goes on and the FIFO is still
            // removed at the end.
            ADD_FAILURE() << path;
        } catch (const theory::MidiFileError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot read '" + path + "': " + reason);
        }
    }
    std::filesystem::remove(fifo);
}

}  // namespace
