/*
 * Converts between a NoteStream and Standard MIDI File bytes. Writing builds a conductor track
 * (tempo, optional time signature) and a note track of note-on and note-off events, sorted and
 * written as delta times. It then wraps both in a format 1 header at MIDI_TICKS_PER_QUARTER.
 * Reading checks the header and walks each MTrk chunk through a bounds-checked ByteReader. Within
 * each track, note-ons are paired with note-offs by channel and key, first in, first out, and the
 * earliest tempo and time signature across all tracks are kept. The notes are then sorted by start
 * and converted from ticks to quarters with the file's own division.
 */
#include "midi_file.h"

#include "core/io/regular_file.h"
#include "core/music/errors.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <tuple>

namespace theory {

namespace {

// Largest delta time a variable-length quantity can hold.
constexpr std::uint32_t MAX_VLQ = 0x0FFFFFFF;

// Big-endian, as every number in a MIDI file is; only the low 16 bits of v are written.
void put_u16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

// Seven bits per byte, most significant group first, with the high bit set on every byte but the
// last. Groups are gathered low first into buf and written in reverse; e.g. 200 (0xC8) fills buf
// with 0x48 then 0x81 and writes 0x81 0x48. Four bytes hold 28 bits, so callers keep values at or
// below MAX_VLQ.
void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t buf[4];
    int n = 0;
    buf[n++] = static_cast<std::uint8_t>(v & 0x7F);
    while ((v >>= 7) != 0)
        buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n > 0)
        out.push_back(buf[--n]);
}

// The tag array holds five chars with the terminator; only the four letters are written.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}

void put_track(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& body)
{
    put_tag(out, "MTrk");
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

std::uint32_t to_ticks(double quarters, const char* what)
{
    if (!std::isfinite(quarters))
        throw MidiFileError(std::string("cannot write a note with a non-finite ") + what);
    const double ticks = std::round(std::max(0.0, quarters) * MIDI_TICKS_PER_QUARTER);
    // The first event's delta equals its absolute tick, so any tick must itself fit a
    // variable-length quantity.
    if (ticks > MAX_VLQ)
        throw MidiFileError(std::string("cannot write a note whose ") + what +
                            " lies beyond the reach of a MIDI file");
    return static_cast<std::uint32_t>(ticks);
}

// One note-on or note-off to be written; order is the number of the note it belongs to, so equal
// ticks and kinds keep the order notes were visited in.
struct OutEvent {
    std::uint32_t tick;
    int kind;  // 0 note-off, 1 note-on: offs go first so a repeated key sounds again
    std::size_t order;
    std::uint8_t key;
};

// Builds the conductor track; a stream without a tempo is written at 120 beats per minute.
std::vector<std::uint8_t> conductor_track(const NoteStream& stream)
{
    std::vector<std::uint8_t> body;
    double bpm = stream.tempo().value_or(120.0);
    if (!std::isfinite(bpm) || bpm <= 0.0)
        throw MidiFileError("cannot write a tempo of " + std::to_string(bpm) + " beats per minute");
    // Microseconds per quarter, rounded and clamped to the 24 bits a tempo event holds; e.g. 120
    // bpm gives 500000, written as 0x07 0xA1 0x20.
    const double uspq = std::clamp(std::round(60'000'000.0 / bpm), 1.0, 16'777'215.0);
    const auto us = static_cast<std::uint32_t>(uspq);
    body.insert(body.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                             static_cast<std::uint8_t>((us >> 8) & 0xFF),
                             static_cast<std::uint8_t>(us & 0xFF)});
    if (const auto ts = stream.time_signature()) {
        // The denominator is stored as a power of two; e.g. 6/8 gives power 3, and a denominator
        // such as 6 leaves power at -1 and is refused.
        int power = -1;
        for (int p = 0; p <= 8; ++p)
            if ((1 << p) == ts->denominator)
                power = p;
        if (ts->numerator < 1 || ts->numerator > 255 || power < 0)
            throw MidiFileError("cannot write the time signature " + ts->text());
        // The last two bytes are the standard's MIDI clocks per metronome click and 32nd notes per
        // quarter.
        body.insert(body.end(), {0x00, 0xFF, 0x58, 0x04, static_cast<std::uint8_t>(ts->numerator),
                                 static_cast<std::uint8_t>(power), 24, 8});
    }
    // End of track at delta 0, required to close every track.
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return body;
}

std::vector<std::uint8_t> note_track(const NoteStream& stream)
{
    std::vector<OutEvent> events;
    std::size_t order = 0;
    // Turns one pitch into an on and an off event with the same order number.
    auto add = [&](double offset, const Pitch& pitch, double duration) {
        const int key = pitch.midi();
        if (key < 0 || key > 127)
            throw MidiFileError("cannot write " + pitch.name_with_octave() +
                                ": it lies outside the MIDI range");
        const std::uint32_t on = to_ticks(offset, "offset");
        // A note shorter than one tick is written one tick long, so it still sounds.
        const std::uint32_t off =
            std::max(on + 1, to_ticks(offset + std::max(0.0, duration), "end"));
        // on + 1 can pass MAX_VLQ when on lies exactly at it.
        if (off > MAX_VLQ)
            throw MidiFileError("cannot write a note that ends beyond the reach of a MIDI file");
        events.push_back({on, 1, order, static_cast<std::uint8_t>(key)});
        events.push_back({off, 0, order, static_cast<std::uint8_t>(key)});
        ++order;
    };
    // Each pitch of a chord becomes its own note with the chord's offset and duration, and takes
    // its own order number.
    stream.visit_notes_and_chords(
        [&](double offset, const Note& n) { add(offset, n.pitch, n.duration); },
        [&](double offset, const Chord& c) {
            for (const auto& p : c.pitches)
                add(offset, p, c.duration);
        });
    // Sorted by tick, then offs before ons, so a key struck again exactly where it ends has its
    // off written first; the other way round the off would silence the new note.
    std::sort(events.begin(), events.end(), [](const OutEvent& a, const OutEvent& b) {
        return std::tie(a.tick, a.kind, a.order) < std::tie(b.tick, b.kind, b.order);
    });

    std::vector<std::uint8_t> body;
    std::uint32_t now = 0;
    for (const auto& e : events) {
        // Events are sorted, so the delta is never negative.
        put_vlq(body, e.tick - now);
        now = e.tick;
        // All notes go on channel 1 (status low nibble 0); offs are written with velocity 0.
        if (e.kind == 1)
            body.insert(body.end(),
                        {0x90, e.key, static_cast<std::uint8_t>(MIDI_DEFAULT_VELOCITY)});
        else
            body.insert(body.end(), {0x80, e.key, 0x00});
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return body;
}

}  // namespace

// Header: length 6, format 1, two tracks, then ticks per quarter, followed by the two track
// chunks.
std::vector<std::uint8_t> write_midi_bytes(const NoteStream& stream)
{
    const auto conductor = conductor_track(stream);
    const auto notes = note_track(stream);
    // 4-byte tag, 4-byte length and 6 bytes of data; each track chunk adds a tag and a length, 8
    // bytes.
    constexpr std::size_t HEADER_CHUNK = 14;
    constexpr std::size_t TRACK_HEADER = 8;
    // Sized once up front: GCC's overflow check misreads the growth of an empty vector by an
    // initializer list, and one allocation is all the file needs anyway.
    std::vector<std::uint8_t> out;
    out.reserve(HEADER_CHUNK + 2 * TRACK_HEADER + conductor.size() + notes.size());
    put_tag(out, "MThd");
    put_u32(out, 6);
    put_u16(out, 1);
    put_u16(out, 2);
    put_u16(out, MIDI_TICKS_PER_QUARTER);
    put_track(out, conductor);
    put_track(out, notes);
    return out;
}

void write_midi_file(const NoteStream& stream, const std::filesystem::path& path)
{
    const auto bytes = write_midi_bytes(stream);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw MidiFileError("cannot write " + path.string() + ": " + std::strerror(errno));
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Saved before fclose, which may overwrite errno.
    const int write_errno = errno;
    // The file is closed even after a short write; a failing close can mean buffered bytes never
    // reached the file.
    const bool closed = std::fclose(f) == 0;
    if (written != bytes.size())
        throw MidiFileError("cannot write " + path.string() + ": " + std::strerror(write_errno));
    if (!closed)
        throw MidiFileError("cannot write " + path.string() + ": " + std::strerror(errno));
}

namespace {

// Bounds-checked reading over the file's bytes; every failure names where.
class ByteReader {
public:
    ByteReader(std::span<const std::uint8_t> bytes, std::string where)
        : bytes_(bytes), where_(std::move(where))
    {
    }

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ >= bytes_.size(); }

    std::uint8_t u8(const char* what = "the rest of an event")
    {
        need(1, what);
        return bytes_[pos_++];
    }
    // Looks at the next byte without consuming it, so a data byte can be reread under running
    // status.
    std::uint8_t peek() const
    {
        if (at_end())
            fail("it ends in the middle of an event");
        return bytes_[pos_];
    }
    std::uint16_t u16()
    {
        need(2, "a 16-bit number");
        const auto v = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    std::uint32_t u32()
    {
        need(4, "a 32-bit number");
        const std::uint32_t v =
            (std::uint32_t{bytes_[pos_]} << 24) | (std::uint32_t{bytes_[pos_ + 1]} << 16) |
            (std::uint32_t{bytes_[pos_ + 2]} << 8) | std::uint32_t{bytes_[pos_ + 3]};
        pos_ += 4;
        return v;
    }
    // At most four bytes, as put_vlq writes them; e.g. 0x81 0x48 gives (1 << 7) | 0x48 = 200. A
    // fifth continuation byte is refused, so the value always fits 28 bits.
    std::uint32_t vlq()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                fail("it ends in the middle of a variable-length number");
            const std::uint8_t b = bytes_[pos_++];
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return v;
        }
        fail("a variable-length number runs longer than 4 bytes");
    }
    std::span<const std::uint8_t> take(std::size_t n, const char* what)
    {
        need(n, what);
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // The message carries the current position, which helps locate the fault in the file.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw MidiFileError("malformed MIDI file: " + where_ + ": " + why + " (at byte " +
                            std::to_string(pos_) + ")");
    }

private:
    void need(std::size_t n, const std::string& what) const
    {
        if (remaining() < n)
            fail("it ends where " + what + " should be");
    }

    std::span<const std::uint8_t> bytes_;
    std::string where_;
    std::size_t pos_ = 0;
};

// Kept small: a file of note-ons holds a note every 3 bytes.
struct ReadNote {
    // Ticks from the start of the file; order is the read order of the note-on, used to break ties
    // between equal starts.
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t order;
    std::uint8_t key;
};

// Where a meta event was read, so that the earliest of several can be kept.
struct Meta {
    std::uint64_t tick = 0;
    std::size_t order = 0;
};

// Shared by all tracks; one order counter runs through every note-on and meta event of the file in
// the order they are read.
struct ReadState {
    std::vector<ReadNote> notes;
    std::optional<std::pair<Meta, double>> tempo;
    std::optional<std::pair<Meta, TimeSignature>> time_signature;
    std::size_t order = 0;
};

bool earlier(const Meta& a, const Meta& b)
{
    return std::tie(a.tick, a.order) < std::tie(b.tick, b.order);
}

// Every meta event takes an order number, even one ignored. Tempo data is microseconds per
// quarter; e.g. 500000 gives 60000000 / 500000 = 120 bpm. A value of 0 is skipped, since it cannot
// be divided by.
void read_meta(std::uint8_t type, std::span<const std::uint8_t> data, std::uint64_t tick,
               ReadState& state)
{
    const Meta at{tick, state.order++};
    if (type == 0x51 && data.size() == 3) {
        const std::uint32_t us =
            (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
        if (us > 0 && (!state.tempo || earlier(at, state.tempo->first)))
            state.tempo = {{at, 60'000'000.0 / us}};
    } else if (type == 0x58 && data.size() >= 2) {
        // Unusable time signatures (0 beats, absurd denominators) are skipped.
        if (data[0] > 0 && data[1] <= 8 &&
            (!state.time_signature || earlier(at, state.time_signature->first)))
            state.time_signature = {{at, TimeSignature{data[0], 1 << data[1]}}};
    }
}

// Reads one track body into state, keeping the running status of channel messages and the notes
// still sounding.
void read_track(std::span<const std::uint8_t> body, int track_number, ReadState& state)
{
    ByteReader in(body, "track " + std::to_string(track_number));
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    // Each channel and key has its own queue, so overlapping notes on one key end in the order
    // they began.
    std::map<int, std::deque<std::pair<std::uint64_t, std::size_t>>>
        sounding;  // channel*128+key → starts

    // Ends the earliest still-sounding note on the slot; an off with no note sounding is ignored.
    // E.g. channel 1, key 60 is slot 188.
    auto finish = [&](int slot, std::uint64_t end) {
        auto it = sounding.find(slot);
        if (it == sounding.end() || it->second.empty())
            return;
        const auto [start, order] = it->second.front();
        it->second.pop_front();
        state.notes.push_back(
            {start, end, static_cast<std::uint32_t>(order), static_cast<std::uint8_t>(slot % 128)});
    };

    while (!in.at_end()) {
        // The tick is kept in 64 bits, so many large deltas cannot wrap it.
        tick += in.vlq();
        std::uint8_t status = in.peek();
        // A status byte is consumed; a data byte is left in place and read as the first data byte
        // under the running status.
        if (status & 0x80) {
            in.u8();
        } else {
            if (running == 0)
                in.fail("a data byte where a status byte should be");
            status = running;
        }

        // Meta and system-exclusive events do not cancel the running status: a
        // valid file never sends bare data bytes after one, and some writers
        // carry the status across them.
        if (status == 0xFF) {
            const std::uint8_t type = in.u8("the type of a meta event");
            const std::uint32_t len = in.vlq();
            // Checked before take to give both counts in the message.
            if (len > in.remaining())
                in.fail("a meta event claims " + std::to_string(len) + " bytes but only " +
                        std::to_string(in.remaining()) + " remain");
            const auto data = in.take(len, "meta data");
            // End of track stops reading; any bytes after it in the chunk are ignored.
            if (type == 0x2F)
                break;
            read_meta(type, data, tick, state);
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            const std::uint32_t len = in.vlq();
            if (len > in.remaining())
                in.fail("a system-exclusive event claims " + std::to_string(len) +
                        " bytes but only " + std::to_string(in.remaining()) + " remain");
            in.take(len, "system-exclusive data");
            continue;
        }
        // The other system messages are refused, since they cannot appear in a file.
        if (status >= 0xF0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", status);
            in.fail(std::string("the status byte ") + hex + " does not belong in a MIDI file");
        }

        running = status;
        const int kind = status & 0xF0;
        const int channel = status & 0x0F;
        // Program change and channel pressure carry one data byte, every other channel message
        // two.
        const int data_count = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        std::uint8_t data[2] = {0, 0};
        for (int i = 0; i < data_count; ++i) {
            data[i] = in.u8("the data bytes of a channel message");
            if (data[i] & 0x80)
                in.fail("a status byte where a data byte should be");
        }
        const int slot = channel * 128 + data[0];
        // A note-on with velocity 0 ends a note, as a note-off does; other kinds change nothing.
        if (kind == 0x90 && data[1] > 0)
            sounding[slot].emplace_back(tick, state.order++);
        else if (kind == 0x80 || kind == 0x90)
            finish(slot, tick);
    }

    // Notes still sounding when the track ends stop at its last event.
    for (auto& [slot, starts] : sounding)
        while (!starts.empty())
            finish(slot, tick);
}

}  // namespace

// Parses a whole file in memory; any fault throws MidiFileError with the reason.
NoteStream read_midi_bytes(std::span<const std::uint8_t> bytes)
{
    ByteReader in(bytes, "header");
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        throw MidiFileError("not a MIDI file: it does not begin with an MThd header");
    in.take(4, "the header tag");
    const std::uint32_t header_len = in.u32();
    if (header_len < 6)
        in.fail("the header chunk is " + std::to_string(header_len) + " bytes long, 6 are needed");
    if (header_len > in.remaining())
        in.fail("the header chunk claims " + std::to_string(header_len) + " bytes but only " +
                std::to_string(in.remaining()) + " remain");
    const auto header = in.take(header_len, "the header");
    // Header bytes past the first six are allowed and ignored.
    const int format = (header[0] << 8) | header[1];
    const int track_count = (header[2] << 8) | header[3];
    const int division = (header[4] << 8) | header[5];
    if (format > 2)
        throw MidiFileError("unsupported MIDI file format " + std::to_string(format) +
                            " (only 0, 1 and 2 exist)");
    // A set high bit means SMPTE frames instead of ticks per quarter.
    if (division & 0x8000)
        throw MidiFileError("unsupported MIDI file: SMPTE time division is not supported, only "
                            "ticks per quarter note");
    if (division == 0)
        throw MidiFileError("malformed MIDI file: the header gives 0 ticks per quarter note");
    if (track_count == 0)
        throw MidiFileError("malformed MIDI file: the header announces no tracks");

    ReadState state;
    int found = 0;
    // Reads until the announced number of tracks is found; bytes after the last one are ignored.
    while (found < track_count) {
        if (in.at_end())
            throw MidiFileError("truncated MIDI file: the header announces " +
                                std::to_string(track_count) + " tracks but the file holds " +
                                std::to_string(found));
        // A chunk header needs 8 bytes: the tag and the length.
        if (in.remaining() < 8)
            in.fail("a chunk header is cut off");
        const auto tag = in.take(4, "a chunk tag");
        const std::uint32_t len = in.u32();
        if (len > in.remaining())
            throw MidiFileError("truncated MIDI file: chunk " + std::to_string(found + 1) +
                                " claims " + std::to_string(len) + " bytes but only " +
                                std::to_string(in.remaining()) + " remain");
        const auto body = in.take(len, "a chunk");
        if (std::memcmp(tag.data(), "MTrk", 4) != 0)
            continue;  // chunks of unknown kinds are skipped
        ++found;
        read_track(body, found, state);
    }

    // Growth by doubling may have left up to twice the room the notes need.
    state.notes.shrink_to_fit();
    // Notes from all tracks are merged by start tick; equal starts keep the order they were read
    // in.
    std::stable_sort(state.notes.begin(), state.notes.end(),
                     [](const ReadNote& a, const ReadNote& b) {
                         return std::tie(a.start, a.order) < std::tie(b.start, b.order);
                     });
    NoteStream stream;
    stream.reserve(state.notes.size());
    if (state.tempo)
        stream.set_tempo(state.tempo->second);
    if (state.time_signature)
        stream.set_time_signature(state.time_signature->second);
    // Ticks become quarters by the file's division; e.g. at 96, a note from tick 144 to 192 starts
    // at 1.5 and lasts 0.5.
    const double per_quarter = division;
    for (const auto& n : state.notes)
        stream.insert(
            static_cast<double>(n.start) / per_quarter,
            Note{pitch_from_midi(n.key), static_cast<double>(n.end - n.start) / per_quarter});
    return stream;
}

NoteStream read_midi_file(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> bytes;
    try {
        // File errors are rethrown as MidiFileError, so callers catch one type.
        bytes = read_regular_file(path.string(), MIDI_MAX_FILE_BYTES);
    } catch (const FileAccessError& e) {
        throw MidiFileError(e.what());
    }
    return read_midi_bytes(bytes);
}

}  // namespace theory
