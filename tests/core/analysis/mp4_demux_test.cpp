/*
 * Builds small MP4 files byte by byte from an Mp4Parts description, then reads them with
 * read_audio_track and looks_like_mp4 through a MemorySource. box wraps a body in a big-endian
 * size and type header. track nests the sample tables inside stbl, mdia and an optional edts;
 * movie repeats tracks into moov; media writes an mdat filled with 0x21. mp4_file places these in
 * either order and fixes the chunk offset to where the frames land. Each test changes a few
 * Mp4Parts fields and checks either the AudioTrack fields or that read_audio_track throws
 * Unsupported, naming a reason.
 */
#include "core/io/mp4_demux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using analysis::mp4::AudioTrack;
using analysis::mp4::MemorySource;
using analysis::mp4::Unsupported;
using Bytes = std::vector<std::uint8_t>;

// Writes the low `bytes` bytes of value, most significant first; for example, put(out, 0x0102, 2)
// appends 01 02. Higher bits are dropped.
void put(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The size counts the 8-byte header, 4 for the size and 4 for the type, plus the body, so an empty
// box is 8 bytes.
Bytes box(const std::string& type, const Bytes& body)
{
    Bytes out;
    put(out, body.size() + 8, 4);
    out.insert(out.end(), type.begin(), type.end());
    return cat({out, body});
}

// The same box with its size in the 64-bit field.
Bytes wide_box(const std::string& type, const Bytes& body)
{
    // Size field 1 means the real size follows the type as 64 bits, making the header 16 bytes.
    Bytes out;
    put(out, 1, 4);
    out.insert(out.end(), type.begin(), type.end());
    put(out, body.size() + 16, 8);
    return cat({out, body});
}

// Each value is written big-endian in `width` bytes, 4 by default.
Bytes numbers(std::initializer_list<std::uint64_t> values, int width = 4)
{
    Bytes out;
    for (std::uint64_t v : values)
        put(out, v, width);
    return out;
}

// The parts of a small m4a, each one a test can replace with a hostile one.
struct Mp4Parts {
    int frames = 3;
    std::uint32_t frame_bytes = 10;
    Bytes config = {0x12, 0x10};  // AAC-LC, 44.1 kHz, stereo
    std::string codec = "mp4a";
    std::uint32_t timescale = 44100;
    // Layout: version and flags, entry count, segment duration, media time, and rate 1.0 in 16.16
    // fixed point.
    Bytes edits = numbers({0, 1, 0, 1024, 0x10000});  // one edit from 1024
    std::function<Bytes(const Mp4Parts&)> stsz = [](const Mp4Parts& p) {
        // Version and flags, then a uniform frame size and the frame count. A uniform size of 0
        // would mean a per-frame size table follows.
        return numbers({0, p.frame_bytes, static_cast<std::uint64_t>(p.frames)});
    };
    // Version and flags, one run: from chunk 1, three frames per chunk, description 1. It must be
    // changed along with frames, as ListsOnlyTheFramesAskedFor does.
    Bytes stsc = numbers({0, 1, 1, 3, 1});  // one run: three frames a chunk
    // From the first frame's offset.
    std::function<Bytes(std::uint64_t)> chunk_offsets = [](std::uint64_t first) {
        return box("stco", numbers({0, 1, first}));
    };
    int audio_tracks = 1;
    Bytes movie_extra;  // more boxes inside the movie box
    bool movie_first = false;
    bool wide_movie = false;
    bool open_ended_media = false;          // the media box's size 0: to the end of the file
    std::uint64_t claimed_media_bytes = 0;  // 0: the true size
};

Bytes esds(const Bytes& config)
{
    // Object type 0x40, stream byte 0x15 and 11 zero bytes for buffer size and bit rates, then the
    // decoder-specific descriptor (tag 0x05) holding config. Each length fits in one byte for the
    // short bodies built here.
    Bytes decoder_config =
        cat({{0x40, 0x15}, Bytes(11, 0), {0x05, static_cast<std::uint8_t>(config.size())}, config});
    // ES_ID 1 with zero flags, then the decoder config descriptor (tag 0x04); the esds body wraps
    // it all in the ES descriptor (tag 0x03).
    Bytes es = cat({{0x00, 0x01, 0x00, 0x04, static_cast<std::uint8_t>(decoder_config.size())},
                    decoder_config});
    return box("esds", cat({numbers({0}), {0x03, static_cast<std::uint8_t>(es.size())}, es}));
}

Bytes track(const Mp4Parts& p, std::uint64_t first_frame)
{
    // Sample entry: 6 reserved bytes, data reference index 1, then 20 zero bytes where channels
    // and rate sit. The reported 44100 Hz stereo must therefore come from the decoder config.
    const Bytes entry =
        box(p.codec, cat({Bytes(6, 0), numbers({1}, 2), Bytes(20, 0), esds(p.config)}));
    // stts is left empty, with a count of 0; frame timing in these files comes only from the size
    // and chunk tables.
    const Bytes stbl = box(
        "stbl", cat({box("stsd", cat({numbers({0, 1}), entry})), box("stts", numbers({0, 0})),
                     box("stsz", p.stsz(p)), box("stsc", p.stsc), p.chunk_offsets(first_frame)}));
    // mdhd holds version and flags, two zero times, the timescale, a duration of 3072 (3 × 1024)
    // and zero language; hdlr marks the track as sound.
    const Bytes mdia =
        box("mdia", cat({box("mdhd", numbers({0, 0, 0, p.timescale, 3072, 0})),
                         box("hdlr", cat({numbers({0, 0}), {'s', 'o', 'u', 'n'}, Bytes(13, 0)})),
                         box("minf", stbl)}));
    // An empty edits omits edts altogether, which CountsThePrimingAtTheAudioRate reads as zero
    // priming.
    const Bytes edts = p.edits.empty() ? Bytes{} : box("edts", box("elst", p.edits));
    return box("trak", cat({edts, mdia}));
}

Bytes movie(const Mp4Parts& p, std::uint64_t first_frame)
{
    Bytes body;
    // Every copy points at the same first_frame, so a two-track file differs from a one-track one
    // only in the track count.
    for (int i = 0; i < p.audio_tracks; ++i)
        body = cat({body, track(p, first_frame)});
    body = cat({body, p.movie_extra});
    return p.wide_movie ? wide_box("moov", body) : box("moov", body);
}

Bytes media(const Mp4Parts& p)
{
    // The 0x21 fill lets tests check that every listed frame offset falls inside mdat.
    const Bytes audio(static_cast<std::size_t>(p.frames) * p.frame_bytes, 0x21);
    Bytes out;
    // Size 0 means to the end of the file; a nonzero claimed size overrides the true one to build
    // a lying header.
    put(out,
        p.open_ended_media      ? 0
        : p.claimed_media_bytes ? p.claimed_media_bytes
                                : audio.size() + 8,
        4);
    out.insert(out.end(), {'m', 'd', 'a', 't'});
    return cat({out, audio});
}

Bytes mp4_file(const Mp4Parts& p)
{
    const Bytes ftyp = box("ftyp", {'M', '4', 'A', ' ', 0, 0, 0, 0});
    // Media first: the frames begin after ftyp (16 bytes) and the 8-byte mdat header, at offset
    // 24.
    if (!p.movie_first)
        return cat({ftyp, media(p), movie(p, ftyp.size() + 8)});
    // The movie's size does not depend on where the frames are.
    const std::uint64_t movie_size = movie(p, 0).size();
    // Movie first: the frames begin after ftyp, the whole moov and the mdat header.
    return cat({ftyp, movie(p, ftyp.size() + movie_size + 8), media(p)});
}

AudioTrack read(const Bytes& file, double max_seconds = 90.0)
{
    // 90 s by default, far more than these files hold, so the whole track is listed unless a test
    // asks for less.
    return analysis::mp4::read_audio_track(MemorySource(file), max_seconds);
}

TEST(Mp4Demux, ReadsTheTrackOfAPlainFile)
{
    struct Case {
        const char* name;
        std::function<void(Mp4Parts&)> change;
    };
    const Case cases[] = {
        {"media then movie", [](Mp4Parts&) {}},
        {"movie first, media to the end of the file",
         [](Mp4Parts& p) {
             p.movie_first = true;
             p.open_ended_media = true;
         }},
        {"a 64-bit movie size", [](Mp4Parts& p) { p.wide_movie = true; }},
        {"64-bit chunk offsets",
         [](Mp4Parts& p) {
             p.chunk_offsets = [](std::uint64_t first) {
                 return box("co64", cat({numbers({0, 1}), numbers({first}, 8)}));
             };
         }},
        {"a frame size table",
         [](Mp4Parts& p) {
             p.stsz = [](const Mp4Parts& q) {
                 return numbers({0, 0, 3, q.frame_bytes, q.frame_bytes, q.frame_bytes});
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mp4Parts parts;
        c.change(parts);
        const Bytes file = mp4_file(parts);
        // Recognition is checked on the same bytes before the full read.
        ASSERT_TRUE(analysis::mp4::looks_like_mp4(MemorySource(file)));
        const AudioTrack t = read(file);
        EXPECT_EQ(t.object_type, 2);
        EXPECT_EQ(t.sample_rate, 44100);
        EXPECT_EQ(t.channels, 2);
        // The edit's media time of 1024 counts directly as priming, since the timescale equals the
        // audio rate.
        EXPECT_EQ(t.priming, 1024u);
        EXPECT_EQ(t.decoder_config, parts.config);
        ASSERT_EQ(t.samples.size(), 3u);
        for (std::size_t i = 0; i < t.samples.size(); ++i) {
            EXPECT_EQ(t.samples[i].size, parts.frame_bytes);
            // Each frame ends where i + 1 frames past the first would, so the frames are checked
            // to lie back to back in one chunk.
            EXPECT_EQ(t.samples[i].offset + t.samples[i].size,
                      t.samples[0].offset + (i + 1) * parts.frame_bytes);
        }
        // The frames are the media box's bytes.
        for (const auto& s : t.samples)
            EXPECT_EQ(file[s.offset], 0x21);
    }
}

// The edit list's start is in the media's timescale; the priming is counted in
// decoded frames at the audio's rate.
TEST(Mp4Demux, CountsThePrimingAtTheAudioRate)
{
    Mp4Parts parts;
    parts.timescale = 1000;
    parts.edits = numbers({0, 1, 0, 50, 0x10000});
    // 50 units at timescale 1000 is 0.05 s, and 0.05 × 44100 gives 2205 frames at the audio rate,
    // not 50.
    EXPECT_EQ(read(mp4_file(parts)).priming, 2205u);
    parts.edits.clear();
    EXPECT_EQ(read(mp4_file(parts)).priming, 0u);
}

// Only the frames that cover the length asked for are listed.
TEST(Mp4Demux, ListsOnlyTheFramesAskedFor)
{
    Mp4Parts parts;
    // 1000 frames of 1024 samples at 44.1 kHz last about 23 s, under the default 90 s, so the
    // second read lists all of them.
    parts.frames = 1000;
    // One chunk of 1000 frames, so the sample-to-chunk table places every frame.
    parts.stsc = numbers({0, 1, 1, 1000, 1});
    // 1024 frames of priming and 0.05 s: four frames, and two more for the decoder.
    EXPECT_EQ(read(mp4_file(parts), 0.05).samples.size(), 6u);
    EXPECT_EQ(read(mp4_file(parts)).samples.size(), 1000u);
}

// Hostile and unusual files are refused with a reason, never read out of bounds.
TEST(Mp4Demux, RefusesWhatItDoesNotTake)
{
    struct Case {
        const char* name;
        std::function<Bytes()> file;
        const char* reason;
    };
    // Returns a factory that applies change to default parts, so each file is built inside the
    // loop under its own trace.
    const auto with = [](std::function<void(Mp4Parts&)> change) {
        return [change] {
            Mp4Parts parts;
            change(parts);
            return mp4_file(parts);
        };
    };
    const Case cases[] = {
        {"the media box claims more than the file holds",
         with([](Mp4Parts& p) { p.claimed_media_bytes = 1u << 30; }), "cut short"},
        {"a box smaller than its header", with([](Mp4Parts& p) { p.claimed_media_bytes = 4; }),
         "damaged 'mdat'"},
        {"a child box past its parent", with([](Mp4Parts& p) {
             // A bare trak header claiming about 2 GiB, with no body, extends far past the end of
             // moov.
             p.movie_extra = numbers({0x7FFFFFF0});
             p.movie_extra.insert(p.movie_extra.end(), {'t', 'r', 'a', 'k'});
         }),
         "past its parent"},
        {"a zero timescale", with([](Mp4Parts& p) { p.timescale = 0; }), "zero timescale"},
        {"a frame count that overflows", with([](Mp4Parts& p) {
             // Uniform size 0 announces a per-frame table of 0xFFFFFFFF entries, but only one
             // entry follows.
             p.stsz = [](const Mp4Parts&) { return numbers({0, 0, 0xFFFFFFFF, 10}); };
         }),
         "counts more entries"},
        {"a huge frame size", with([](Mp4Parts& p) {
             p.stsz = [](const Mp4Parts&) { return numbers({0, 0x7FFFFFFF, 3}); };
         }),
         "a frame of 2147483647 bytes"},
        {"no frames", with([](Mp4Parts& p) {
             p.stsz = [](const Mp4Parts&) { return numbers({0, 10, 0}); };
         }),
         "no audio frames"},
        {"a chunk offset past the end", with([](Mp4Parts& p) {
             p.chunk_offsets = [](std::uint64_t) {
                 return box("stco", numbers({0, 1, 0xFFFFFFF0}));
             };
         }),
         "past the end of the file"},
        {"a chunk table that counts more than it holds", with([](Mp4Parts& p) {
             p.chunk_offsets = [](std::uint64_t) {
                 // 0x40000000 offsets claimed, one present.
                 return box("stco", numbers({0, 0x40000000, 1}));
             };
         }),
         "counts more entries"},
        {"an empty sample-to-chunk table", with([](Mp4Parts& p) {
             p.stsc = numbers({0, 0});
         }),
         "sample-to-chunk"},
        {"a sample-to-chunk table from chunk 2", with([](Mp4Parts& p) {
             // The only run starts at chunk 2, leaving chunk 1 without a frame count.
             p.stsc = numbers({0, 1, 2, 3, 1});
         }),
         "does not start at the first chunk"},
        {"runs that go backwards", with([](Mp4Parts& p) {
             // Two runs, both from chunk 1: the second does not start after the first.
             p.stsc = numbers({0, 2, 1, 1, 1, 1, 1, 1});
         }),
         "sample-to-chunk"},
        {"fewer frames placed than counted", with([](Mp4Parts& p) {
             // Two frames per chunk over the single chunk place only 2 of the 3 frames counted.
             p.stsc = numbers({0, 1, 1, 2, 1});
         }),
         "fewer frames"},
        {"ALAC", with([](Mp4Parts& p) { p.codec = "alac"; }), "'alac' codec"},
        {"encrypted", with([](Mp4Parts& p) { p.codec = "enca"; }), "encrypted"},
        {"HE-AAC", with([](Mp4Parts& p) {
             // The top five bits of the first byte give the object type: 0x12 gives 2, as
             // ReadsTheTrackOfAPlainFile expects, and 0x2A gives 5.
             p.config = {0x2A, 0x10};
         }),
         "object type 5"},
        {"channels given by a program config", with([](Mp4Parts& p) {
             // A zero second byte leaves the channel configuration at 0, which the expected reason
             // names.
             p.config = {0x12, 0x00};
         }),
         "channel configuration 0"},
        {"a cut decoder config", with([](Mp4Parts& p) { p.config = {0x12}; }),
         "damaged decoder config"},
        {"two audio tracks", with([](Mp4Parts& p) { p.audio_tracks = 2; }), "several audio tracks"},
        {"no audio track", with([](Mp4Parts& p) { p.audio_tracks = 0; }), "no audio track"},
        {"fragments announced", with([](Mp4Parts& p) { p.movie_extra = box("mvex", {}); }),
         "fragmented"},
        {"two edits", with([](Mp4Parts& p) {
             p.edits = numbers({0, 2, 0, 1024, 0x10000, 0, 0, 0x10000});
         }),
         "several edits"},
        {"an empty edit", with([](Mp4Parts& p) {
             // A media time of 0xFFFFFFFF, that is -1 as a signed 32-bit value, marks an edit with
             // no media.
             p.edits = numbers({0, 1, 100, 0xFFFFFFFF, 0x10000});
         }),
         "empty edit"},
        {"an edit list with its entry missing", with([](Mp4Parts& p) {
             // The count says one entry, but the box ends after the count.
             p.edits = numbers({0, 1});
         }),
         "damaged box"},
        {"a fragment after the movie",
         [] {
             return cat({mp4_file(Mp4Parts{}), box("moof", Bytes(8, 0))});
         },
         "fragmented"},
        {"a movie box beyond the cap", with([](Mp4Parts& p) {
             // A free box whose body alone is MAX_MOVIE_BYTES, plus the headers and tracks, makes
             // moov exceed the cap.
             p.movie_extra = box("free", Bytes(analysis::mp4::MAX_MOVIE_BYTES, 0));
         }),
         "oversized movie box"},
        {"two movie boxes",
         [] {
             return cat({mp4_file(Mp4Parts{}), box("moov", {})});
         },
         "two movie boxes"},
        {"nothing but empty boxes",
         [] {
             Bytes file;
             const Bytes empty = box("free", {});
             // 20000 empty 8-byte boxes: no single box is bad, only the number of them.
             for (int i = 0; i < 20000; ++i)
                 file.insert(file.end(), empty.begin(), empty.end());
             return file;
         },
         "too many boxes"},
        {"a file with no movie",
         [] {
             return cat({box("ftyp", Bytes(8, 0)), box("mdat", Bytes(100, 0))});
         },
         "no movie box"},
        {"nothing after the file type", [] { return box("ftyp", Bytes(8, 0)); }, "no movie box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.file();
        // An exception of another type escapes the catch and fails the test; no exception at all
        // reaches ADD_FAILURE.
        try {
            read(file);
            ADD_FAILURE() << "read";
        } catch (const Unsupported& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(Mp4Demux, RecognisesMp4ByItsFirstBox)
{
    // ftyp, moov and wide as the first box are recognised even when empty. A RIFF header, three
    // bytes, and an empty buffer are not, the last two being shorter than a box header.
    const std::pair<Bytes, bool> cases[] = {
        {box("ftyp", Bytes(8, 0)), true},
        {box("moov", {}), true},
        {box("wide", {}), true},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
        {{0, 0, 0}, false},
        {{}, false},
    };
    for (const auto& [file, mp4] : cases)
        EXPECT_EQ(analysis::mp4::looks_like_mp4(MemorySource(file)), mp4);
}

}  // namespace
