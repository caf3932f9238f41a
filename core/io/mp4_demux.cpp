/*
 * Reads the one AAC audio track of an MP4 or QuickTime file and returns its decoder config,
 * priming and the file ranges of the frames it needs. read_audio_track walks the top-level boxes
 * by their headers and copies only the movie box into memory. read_movie and read_track then
 * descend through it as views into that copy, using children and Cursor so that no read leaves its
 * parent box. Anything outside the handled subset (fragments, several tracks or edits, other
 * codecs) ends in refuse, which throws Unsupported.
 */
#include "core/io/mp4_demux.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace analysis::mp4 {

// The range check compares n with the bytes after at rather than adding at + n, so it cannot
// overflow: with 10 bytes, at 8 and n 3 it fails because 3 > 2. A zero-length read at the very end
// succeeds and never touches out.
bool MemorySource::read(std::uint64_t at, void* out, std::size_t n) const
{
    if (at > bytes_.size() || n > bytes_.size() - at)
        return false;
    if (n > 0)
        std::memcpy(out, bytes_.data() + at, n);
    return true;
}

namespace {

using Bytes = std::span<const std::uint8_t>;

// A file of nothing but tiny boxes would otherwise cost a read per box.
constexpr int MAX_TOP_LEVEL_BOXES = 10000;
// Bounds how large one body's box list can grow, since one read of the movie box holds them all.
constexpr std::size_t MAX_CHILD_BOXES = 100000;
// Each AAC frame decodes to 1024 samples; read_audio_specific_config refuses the 960-sample kind.
constexpr std::uint32_t FRAME_LENGTH = 1024;

// All rejections in this file go through here, so callers catch a single exception type.
[[noreturn]] void refuse(const std::string& why) { throw Unsupported(why); }

// A box type as text, its odd bytes shown as '?'.
std::string type_text(const std::uint8_t* p)
{
    // Bytes outside printable ASCII become '?', so a type from a damaged file can go straight into
    // an error message.
    std::string text(4, '?');
    for (std::size_t i = 0; i < 4; ++i)
        if (p[i] >= 0x20 && p[i] < 0x7F)
            text[i] = static_cast<char>(p[i]);
    return text;
}

// Reads big-endian fields from a box body, never past its end.
class Cursor {
public:
    explicit Cursor(Bytes bytes) : bytes_(bytes) {}

    // at_ never passes the end, because each advance is first checked by need.
    std::size_t left() const { return bytes_.size() - at_; }

    // Big-endian: the bytes 00 00 01 00 at width 4 give 256. A width of up to 8 fits the result.
    std::uint64_t number(std::size_t width)
    {
        need(width);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = value << 8 | bytes_[at_ + i];
        at_ += width;
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }

    // need runs first, so the casts to size_t are only reached when n is at most left(), which
    // already fits.
    Bytes take(std::uint64_t n)
    {
        need(n);
        const Bytes part = bytes_.subspan(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return part;
    }
    void skip(std::uint64_t n) { take(n); }
    std::string type() { return type_text(take(4).data()); }

private:
    void need(std::uint64_t n) const
    {
        if (n > left())
            refuse("a damaged box: a field runs past its end");
    }

    Bytes bytes_;
    std::size_t at_ = 0;
};

// body is a view into the parent's bytes, so whatever holds those bytes must outlive the Box.
struct Box {
    std::string type;
    Bytes body;
};

// The boxes inside a body. Each is a sub-range of its parent, so the walk always
// ends, whatever sizes the file claims.
std::vector<Box> children(Bytes body)
{
    Cursor c(body);
    std::vector<Box> boxes;
    // Fewer than eight bytes left is the zero terminator some writers add.
    while (c.left() >= 8) {
        // A size of 1 means a 64-bit size follows the type, and 0 means the box runs to the end of
        // its parent.
        std::uint64_t size = c.u32();
        std::string type = c.type();
        std::uint64_t header = 8;
        if (size == 1) {
            size = c.u64();
            header = 16;
        } else if (size == 0) {
            // header is 8 here, so the box takes all of the remaining bytes.
            size = header + c.left();
        }
        // A size smaller than its own header, such as 4, is refused, as is a box whose body would
        // overrun its parent. A size of 20 with 12 bytes left after its 8-byte header takes
        // exactly those 12.
        if (size < header || size - header > c.left())
            refuse("a damaged '" + type + "' box: its size runs past its parent");
        boxes.push_back({std::move(type), c.take(size - header)});
        if (boxes.size() > MAX_CHILD_BOXES)
            refuse("too many boxes");
    }
    return boxes;
}

// Returns the first box of the type; later boxes with the same type are ignored.
const Box* find(const std::vector<Box>& boxes, const std::string& type)
{
    const auto it =
        std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

const Box& require(const std::vector<Box>& boxes, const std::string& type)
{
    const Box* box = find(boxes, type);
    if (!box)
        refuse("no '" + type + "' box");
    return *box;
}

// Reads MSB-first bit fields of the decoder config.
class BitReader {
public:
    explicit BitReader(Bytes bytes) : bytes_(bytes) {}
    // Reads n bits MSB-first, so for the byte 0x12 (00010010) bits(5) gives 2. Running past the
    // last bit refuses.
    std::uint32_t bits(int n)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            if (at_ >= bytes_.size() * 8)
                refuse("a damaged decoder config");
            value = value << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1u);
            ++at_;
        }
        return value;
    }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

// Reads the object type (5 bits, where 31 escapes to 32 plus 6 more bits), the rate index (4 bits,
// where 15 means an explicit 24-bit rate), the channel config (4 bits) and the frame-length flag.
// The bytes 0x12 0x10 give object 2, index 4 (44100), 2 channels and flag 0.
void read_audio_specific_config(Bytes config, AudioTrack& track)
{
    static constexpr std::array<int, 13> RATES = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                  22050, 16000, 12000, 11025, 8000,  7350};
    BitReader bits(config);
    int object_type = static_cast<int>(bits.bits(5));
    if (object_type == 31)
        object_type = 32 + static_cast<int>(bits.bits(6));
    const std::uint32_t rate_index = bits.bits(4);
    // Indexes 13 and 14 give 0, which the rate check below refuses.
    const std::uint32_t rate = rate_index == 15 ? bits.bits(24)
                               : rate_index < RATES.size()
                                   ? static_cast<std::uint32_t>(RATES[rate_index])
                                   : 0;
    const std::uint32_t channel_config = bits.bits(4);
    // HE-AAC, parametric stereo and the rarer profiles are FFmpeg's.
    if (object_type != 2)
        refuse("AAC object type " + std::to_string(object_type));
    if (rate == 0 || rate > 96000)
        refuse("a sample rate the decoder config does not give");
    if (channel_config < 1 || channel_config > 2)
        refuse("channel configuration " + std::to_string(channel_config));
    if (bits.bits(1) != 0)
        refuse("960-sample frames");
    track.object_type = object_type;
    track.sample_rate = static_cast<int>(rate);
    track.channels = static_cast<int>(channel_config);
    // The whole config is kept, including any bits after the ones read here.
    track.decoder_config.assign(config.begin(), config.end());
}

// An MPEG-4 descriptor: a tag, then its length in one to four 7-bit bytes.
std::pair<int, Bytes> descriptor(Cursor& c)
{
    // The length is base-128, with the top bit of each byte marking that another follows: 80 80 80
    // 22 gives 34. The fourth byte ends it whatever its top bit, and take refuses a length past
    // the end.
    const int tag = c.u8();
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t b = c.u8();
        length = length << 7 | (b & 0x7Fu);
        if (!(b & 0x80))
            break;
    }
    return {tag, c.take(length)};
}

// Scans only the sibling descriptors at one level and returns the first with the tag. Nested ones
// are reached by calling again on a body whose fixed fields have been skipped.
std::optional<Bytes> find_descriptor(Bytes bytes, int wanted)
{
    Cursor c(bytes);
    while (c.left() > 0) {
        const auto [tag, body] = descriptor(c);
        if (tag == wanted)
            return body;
    }
    return std::nullopt;
}

// Follows the chain ES descriptor (0x03), decoder config (0x04), decoder-specific info (0x05).
// Each level's fixed fields are skipped before the next search.
void read_esds(Bytes body, AudioTrack& track)
{
    Cursor c(body);
    c.skip(4);  // version and flags
    const auto es = find_descriptor(c.take(c.left()), 0x03);
    if (!es)
        refuse("no elementary stream descriptor");
    Cursor e(*es);
    e.skip(2);  // ES_ID
    const std::uint8_t flags = e.u8();
    if (flags & 0x80)
        e.skip(2);  // depends on another stream
    // A length byte, then that many bytes of URL.
    if (flags & 0x40)
        e.skip(e.u8());  // a URL
    if (flags & 0x20)
        e.skip(2);  // OCR stream
    const auto decoder = find_descriptor(e.take(e.left()), 0x04);
    if (!decoder)
        refuse("no decoder config descriptor");
    Cursor d(*decoder);
    const std::uint8_t object = d.u8();
    if (object != 0x40)
        refuse("object type indication " + std::to_string(object));
    // One byte of stream type, then 3 of buffer size and 4 each of maximum and average bit rate.
    d.skip(12);  // stream type, buffer size, bit rates
    const auto config = find_descriptor(d.take(d.left()), 0x05);
    if (!config || config->empty())
        refuse("no decoder-specific config");
    // The size is capped before any bits are parsed.
    if (config->size() > 64)
        refuse("an oversized decoder config");
    read_audio_specific_config(*config, track);
}

void read_sample_description(Bytes stsd, AudioTrack& track)
{
    Cursor c(stsd);
    // Version and flags, then the entry count, which must be exactly 1.
    c.skip(4);
    if (c.u32() != 1)
        refuse("several sample descriptions");
    const auto entries = children(c.take(c.left()));
    if (entries.size() != 1)
        refuse("a damaged sample description");
    const Box& entry = entries.front();
    if (entry.type == "enca")
        refuse("an encrypted track");
    if (entry.type != "mp4a")
        refuse("the '" + entry.type + "' codec");
    Cursor a(entry.body);
    a.skip(8);  // reserved, data reference index
    const std::uint16_t version = a.u16();
    // 2 + 4 + 2 + 2 + 2 + 2 + 4 bytes make the 18 skipped.
    a.skip(18);  // revision, vendor, channels, sample size, compression, packet size, rate
    // QuickTime's later versions add fields before the child boxes.
    if (version == 1)
        a.skip(16);
    else if (version == 2)
        a.skip(36);
    else if (version != 0)
        refuse("sound description version " + std::to_string(version));
    const auto boxes = children(a.take(a.left()));
    const Box* esds = find(boxes, "esds");
    // wave is declared out here because esds may point into it, and it must stay alive until
    // read_esds has run.
    std::vector<Box> wave;
    if (!esds)
        if (const Box* box = find(boxes, "wave")) {
            wave = children(box->body);
            esds = find(wave, "esds");
        }
    if (!esds)
        refuse("no 'esds' box");
    read_esds(esds->body, track);
}

// Version 1 has 64-bit creation and modification times (16 bytes) instead of 32-bit ones (8), and
// the timescale follows them. Zero is refused because read_track divides by it.
std::uint32_t read_timescale(Bytes mdhd)
{
    Cursor c(mdhd);
    const std::uint8_t version = c.u8();
    c.skip(3);
    c.skip(version == 1 ? 16 : 8);  // creation and modification times
    const std::uint32_t timescale = c.u32();
    if (timescale == 0)
        refuse("a zero timescale");
    return timescale;
}

// The media time the single edit starts at, 0 without an edit list.
std::uint64_t read_edit_start(const std::vector<Box>& trak)
{
    const Box* edts = find(trak, "edts");
    if (!edts)
        return 0;
    const auto edits = children(edts->body);
    const Box* elst = find(edits, "elst");
    if (!elst)
        return 0;
    Cursor c(elst->body);
    const std::uint8_t version = c.u8();
    c.skip(3);
    const std::uint32_t count = c.u32();
    if (count == 0)
        return 0;
    // A delay, a loop or a cut in the middle is FFmpeg's to play.
    if (count > 1)
        refuse("several edits");
    // Version 1 entries hold an 8-byte duration and an 8-byte media time, version 0 entries 4 and
    // 4. The 32-bit time is read as signed, so -1 stays -1 and is refused below.
    std::int64_t media_time = 0;
    if (version == 1) {
        c.skip(8);
        media_time = static_cast<std::int64_t>(c.u64());
    } else {
        c.skip(4);
        media_time = static_cast<std::int32_t>(c.u32());
    }
    // The rate is 16.16 fixed point, so 0x10000 is normal speed.
    if (c.u32() != 0x10000)
        refuse("an edit at another speed");
    if (media_time < 0)
        refuse("an empty edit");
    return static_cast<std::uint64_t>(media_time);
}

// Views of the stsz, stsc and chunk offset bodies; wide_offsets selects 8-byte co64 entries over
// 4-byte stco ones.
struct SampleTables {
    Bytes stsz, stsc, chunk_offsets;
    bool wide_offsets = false;
};

// The samples in file order, at most wanted of them.
std::vector<Sample> read_samples(const SampleTables& tables, std::uint64_t file_size,
                                 std::uint64_t wanted)
{
    Cursor sizes(tables.stsz);
    sizes.skip(4);
    const std::uint32_t fixed_size = sizes.u32();
    const std::uint64_t count = sizes.u32();
    // count is at most 2^32 - 1, so count * 4 cannot overflow 64 bits. A fixed size means there is
    // no per-sample table to check.
    if (fixed_size == 0 && count * 4 > sizes.left())
        refuse("the frame size table counts more entries than it holds");
    if (fixed_size > MAX_SAMPLE_BYTES)
        refuse("a frame of " + std::to_string(fixed_size) + " bytes");

    Cursor runs(tables.stsc);
    runs.skip(4);
    const std::uint64_t run_count = runs.u32();
    // Each sample-to-chunk entry is 12 bytes: first chunk, samples per chunk and description
    // index.
    if (run_count * 12 > runs.left() || run_count == 0)
        refuse("a damaged sample-to-chunk table");

    Cursor offsets(tables.chunk_offsets);
    offsets.skip(4);
    const std::uint64_t chunk_count = offsets.u32();
    const std::size_t offset_width = tables.wide_offsets ? 8 : 4;
    if (chunk_count * offset_width > offsets.left())
        refuse("the chunk offset table counts more entries than it holds");

    const std::uint64_t keep = std::min(count, wanted);
    std::vector<Sample> samples;
    samples.reserve(static_cast<std::size_t>(keep));
    // Reads the first entry's first chunk here, and each later one at the end of the entry before
    // it, so the cursor stays in step. The entries (1,3,1),(4,2,1) over 5 chunks give chunks 1 to
    // 3 three samples each and chunks 4 and 5 two each, 13 in all.
    if (runs.u32() != 1)
        refuse("a sample-to-chunk table that does not start at the first chunk");
    std::uint64_t runs_left = run_count;
    std::uint64_t next_run_chunk = 1;  // where the next run starts, 1-based
    std::uint32_t per_chunk = 0;
    for (std::uint64_t chunk = 1; chunk <= chunk_count && samples.size() < keep; ++chunk) {
        if (runs_left > 0 && chunk == next_run_chunk) {
            per_chunk = runs.u32();
            if (runs.u32() != 1)
                refuse("frames with another sample description");
            if (per_chunk == 0)
                refuse("an empty chunk");
            if (--runs_left > 0) {
                next_run_chunk = runs.u32();
                // First chunks must rise, so each entry covers at least one chunk.
                if (next_run_chunk <= chunk)
                    refuse("a damaged sample-to-chunk table");
            }
        }
        // Samples in a chunk sit back to back from its offset, in table order.
        std::uint64_t at = offsets.number(offset_width);
        for (std::uint32_t i = 0; i < per_chunk && samples.size() < keep; ++i) {
            const std::uint32_t size = fixed_size != 0 ? fixed_size : sizes.u32();
            if (size == 0 || size > MAX_SAMPLE_BYTES)
                refuse("a frame of " + std::to_string(size) + " bytes");
            // Testing at > file_size first keeps file_size - at from wrapping, and it also keeps
            // the addition below from overflowing.
            if (at > file_size || size > file_size - at)
                refuse("a frame lies past the end of the file");
            samples.push_back({at, size});
            at += size;
        }
    }
    // This happens, for example, when the size table counts 100 samples but the chunks only hold
    // 90.
    if (samples.size() < keep)
        refuse("the tables place fewer frames than they count");
    return samples;
}

AudioTrack read_track(const std::vector<Box>& trak, std::uint64_t file_size, double max_seconds)
{
    AudioTrack track;
    const auto mdia = children(require(trak, "mdia").body);
    const std::uint32_t timescale = read_timescale(require(mdia, "mdhd").body);
    const auto minf = children(require(mdia, "minf").body);
    const auto stbl = children(require(minf, "stbl").body);
    read_sample_description(require(stbl, "stsd").body, track);

    const std::uint64_t edit_start = read_edit_start(trak);
    // Converts the edit start from media timescale to samples: 4310 at timescale 90000 and 44100
    // Hz gives 2111.9, rounded to 2112.
    const double priming = std::round(static_cast<double>(edit_start) * track.sample_rate /
                                      static_cast<double>(timescale));
    // The cap keeps the later cast to an integer in range.
    if (priming > 1e9)
        refuse("an edit that starts hours in");
    track.priming = static_cast<std::uint64_t>(priming);

    if (find(stbl, "stz2"))
        refuse("compact frame sizes");
    SampleTables tables;
    tables.stsz = require(stbl, "stsz").body;
    tables.stsc = require(stbl, "stsc").body;
    if (const Box* co64 = find(stbl, "co64")) {
        tables.chunk_offsets = co64->body;
        tables.wide_offsets = true;
    } else {
        tables.chunk_offsets = require(stbl, "stco").body;
    }
    // The frames that cover the priming and the length asked for, and one more for
    // the decoder's overlap.
    const double seconds = std::clamp(max_seconds, 0.0, 86400.0);
    // With priming 2112 and 10 seconds at 44100 Hz, (2112 + 441000) / 1024 = 432.7, which rounds
    // up to 433 and with 2 added gives 435 frames.
    const double frames = std::ceil((priming + seconds * track.sample_rate) / FRAME_LENGTH) + 2.0;
    track.samples = read_samples(tables, file_size, static_cast<std::uint64_t>(frames));
    if (track.samples.empty())
        refuse("no audio frames");
    return track;
}

std::string handler_of(const std::vector<Box>& trak)
{
    const auto mdia = children(require(trak, "mdia").body);
    Cursor c(require(mdia, "hdlr").body);
    // The handler type is the four bytes after them, such as "soun" for sound.
    c.skip(8);  // version, flags, predefined
    return c.type();
}

AudioTrack read_movie(Bytes movie, std::uint64_t file_size, double max_seconds)
{
    const auto boxes = children(movie);
    // mvex marks a fragmented file, whose samples are not in these tables.
    if (find(boxes, "mvex"))
        refuse("a fragmented file");
    std::optional<std::vector<Box>> audio;
    for (const Box& box : boxes) {
        if (box.type != "trak")
            continue;
        auto trak = children(box.body);
        if (handler_of(trak) != "soun")
            continue;
        // Which one to play is a choice FFmpeg makes.
        if (audio)
            refuse("several audio tracks");
        audio = std::move(trak);
    }
    if (!audio)
        refuse("no audio track");
    return read_track(*audio, file_size, max_seconds);
}

// Only the first box's type is read; its size is not checked.
std::optional<std::string> top_level_type(const ByteSource& file)
{
    std::uint8_t head[8];
    if (!file.read(0, head, sizeof head))
        return std::nullopt;
    return type_text(head + 4);
}

}  // namespace

bool looks_like_mp4(const ByteSource& file)
{
    const auto type = top_level_type(file);
    if (!type)
        return false;
    for (const char* known : {"ftyp", "moov", "mdat", "free", "skip", "wide"})
        if (*type == known)
            return true;
    return false;
}

// Reads only the box headers and skips the bodies, except for the movie box, which is copied into
// memory. The returned track holds offsets, sizes and a copy of the config, not views into that
// copy.
AudioTrack read_audio_track(const ByteSource& file, double max_seconds)
{
    const std::uint64_t end = file.size();
    std::uint64_t at = 0;
    std::optional<std::vector<std::uint8_t>> movie;
    // Each step adds a size that is at most end - at, so at never passes end. Fewer than 8
    // trailing bytes are ignored.
    for (int count = 0; end - at >= 8; ++count) {
        if (count == MAX_TOP_LEVEL_BOXES)
            refuse("too many boxes");
        std::uint8_t head[16];
        if (!file.read(at, head, 8))
            refuse("a read error");
        std::uint64_t size = std::uint64_t{head[0]} << 24 | std::uint64_t{head[1]} << 16 |
                             std::uint64_t{head[2]} << 8 | head[3];
        const std::string type = type_text(head + 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (!file.read(at + 8, head + 8, 8))
                refuse("the file is cut short");
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | head[i];
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header)
            refuse("a damaged '" + type + "' box");
        if (size > end - at)
            refuse("the file is cut short");
        // A movie fragment anywhere among the top-level boxes refuses the whole file.
        if (type == "moof")
            refuse("a fragmented file");
        if (type == "moov") {
            if (movie)
                refuse("two movie boxes");
            if (size - header > MAX_MOVIE_BYTES)
                refuse("an oversized movie box");
            movie.emplace(static_cast<std::size_t>(size - header));
            if (!file.read(at + header, movie->data(), movie->size()))
                refuse("a read error");
        }
        at += size;
    }
    if (!movie)
        refuse("no movie box");
    // end is passed on so that read_samples can refuse frames that lie past the file.
    return read_movie(*movie, end, max_seconds);
}

}  // namespace analysis::mp4
