/*
 * Tests the note cache, which stores rendered notes on disk, one file per identity string. A
 * writer from create() takes notes by MIDI key and only publishes the file named by file_for()
 * when finish() is called. open() checks the stored identity, the index and the footer, and
 * deletes any file that fails; each note's samples are checked again when read() is called. trim()
 * deletes the least recently used files above a byte limit, but it leaves alone foreign files,
 * symlinks, linked folders and folders owned by another user. The last group of tests shows
 * SoundfontSource rendering notes once, writing them to the cache and reading them back on later
 * loads.
 */
#include "soundfont_fixture.h"
#include "test_support.h"

#include "core/sound/note_cache.h"
#include "core/sound/soundfont_source.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sound::Buffer;
using sound::NoteCache;

// Returns n samples rising by 0.001 per sample from start, so every position holds a different
// value; for example, ramp(3, 0) gives 0, 0.001 and 0.002.
Buffer ramp(size_t n, float start)
{
    Buffer b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = start + 0.001f * static_cast<float>(i);
    return b;
}

// Uses the error_code overloads, so a missing or unreadable folder ends the loop instead of
// throwing; a cache folder that was never made therefore counts as empty.
std::vector<fs::path> files_in(const fs::path& dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        files.push_back(it->path());
    return files;
}

// If the file is missing, the stream fails and the result is an empty string.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line reads or opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test gets a fresh temporary folder with the cache rooted in its "notes" subfolder. The
// three notes cover 1000 samples, exactly one sample and an empty buffer.
class NoteCacheTest : public ::testing::Test {
protected:
    // Three notes of different lengths under identity "one".
    fs::path write_three(const std::string& identity = "one")
    {
        auto writer = cache.create(identity);
        EXPECT_TRUE(writer);
        for (const auto& [midi, note] : notes)
            writer->add(midi, note);
        // Until finish() succeeds, no file is published under the identity's name;
        // AnUnfinishedWriteLeavesNothing depends on this.
        EXPECT_TRUE(writer->finish());
        return cache.file_for(identity);
    }
    enginetest::TempDir dir;
    NoteCache cache{dir.path() / "notes"};
    // The keys are deliberately out of order, because keys() is expected to return them in writing
    // order (60, 21, 108), not sorted.
    const std::vector<std::pair<int, Buffer>> notes = {
        {60, ramp(1000, 0.0f)}, {21, ramp(1, -0.5f)}, {108, Buffer{}}};
};

TEST_F(NoteCacheTest, NotesComeBackExactlyAsWritten)
{
    write_three();
    auto stored = cache.open("one");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->keys(), (std::vector<int>{60, 21, 108}));
    for (const auto& [midi, note] : notes)
        EXPECT_EQ(stored->read(midi), note) << midi;
    // A key that was never written reads as empty, not as a zero-length note; that is different
    // from key 108, which holds an empty buffer.
    EXPECT_FALSE(stored->read(61));
    // A finished write leaves exactly one entry in the folder, so no temporary file remains beside
    // the published one.
    EXPECT_EQ(files_in(cache.dir()).size(), 1u) << "no temporary file is left";
}

TEST_F(NoteCacheTest, AFileForAnotherIdentityIsNotUsedAndGoes)
{
    // Another identity under this one's file name, as a soundfont that changed would leave.
    const fs::path other = write_three("other");
    // The file now has the right name but the wrong stored identity, so open() must compare the
    // identity recorded inside the file and delete the mismatch.
    fs::rename(other, cache.file_for("one"));
    EXPECT_FALSE(cache.open("one"));
    EXPECT_TRUE(files_in(cache.dir()).empty());
    EXPECT_FALSE(cache.open("never written"));
}

// Every case starts from a fresh copy of the good bytes. The footer that footer_of lays out is 24
// bytes: an 8-byte index offset, an 8-byte checksum and an 8-byte end magic. So cutting 5 bytes
// lands in the footer, and cutting 40 bytes removes the footer plus 16 bytes of the index.
TEST_F(NoteCacheTest, DamagedFilesAreNeverReadAndDamagedIndexesGo)
{
    const fs::path path = write_three();
    const std::string good = read_all(path);
    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;
    };
    // "cut in the samples" removes bytes 2000 to 4003, 2004 bytes in all, so every offset that
    // follows in the index points past its real data.
    const std::vector<Case> cases = {
        {"empty", [](std::string) { return std::string(); }},
        {"cut in the footer", [](std::string b) { return b.substr(0, b.size() - 5); }},
        {"cut in the index", [](std::string b) { return b.substr(0, b.size() - 40); }},
        {"cut in the samples", [](std::string b) { return b.substr(0, 2000) + b.substr(4004); }},
        {"index byte changed",
         [](std::string b) {
             // The offset size-60 lies before the last 24 bytes, so this byte is inside the index,
             // which the footer's checksum covers.
             b[b.size() - 60] ^= 0x20;
             return b;
         }},
        {"footer magic changed",
         [](std::string b) {
             // Changes the last byte of the 8-byte end magic.
             b.back() = 'X';
             return b;
         }},
        {"index place beyond the file",
         [](std::string b) {
             // Changes byte 6 of the footer's 8-byte index offset, so the recorded offset points
             // far beyond the end of the file.
             b[b.size() - 24 + 6] = 0x7f;
             return b;
         }},
        {"garbage", [](std::string b) { return std::string(b.size(), '\xa5'); }},
    };
    for (const Case& c : cases) {
        write_all(path, c.damage(good));
        EXPECT_FALSE(cache.open("one")) << c.what;
        // Refusing is not enough: each of these cases must also delete the file, so the next load
        // writes it again.
        EXPECT_FALSE(fs::exists(path)) << c.what << ": a file that cannot be read goes";
    }
}

// open() succeeds here because the index is whole; only read(60) fails its own check, and key 21
// still comes back exactly.
TEST_F(NoteCacheTest, ADamagedNoteIsRefusedAndTheOthersStillRead)
{
    const fs::path path = write_three();
    std::string bytes = read_all(path);
    bytes[400] ^= 0x01;  // inside note 60's samples
    write_all(path, bytes);
    auto stored = cache.open("one");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->read(60));
    EXPECT_EQ(stored->read(21), notes[1].second);
}

// The writer is destroyed without finish(), which must remove its partial output.
TEST_F(NoteCacheTest, AnUnfinishedWriteLeavesNothing)
{
    {
        auto writer = cache.create("one");
        ASSERT_TRUE(writer);
        writer->add(60, ramp(100, 0.0f));
    }
    EXPECT_TRUE(files_in(cache.dir()).empty());
    EXPECT_FALSE(cache.open("one"));
}

// A regular file sits where the cache folder should be, so creating the folder fails. Both create
// and open then return empty instead of throwing.
TEST_F(NoteCacheTest, AFolderThatCannotBeMadeSkipsTheCache)
{
    write_all(dir.path() / "blocked", "a file where the folder should be");
    NoteCache blocked(dir.path() / "blocked" / "notes");
    EXPECT_FALSE(blocked.create("one"));
    EXPECT_FALSE(blocked.open("one"));
}

// All three files have the same size. The pause lets the open of "old" give it a use time later
// than the three writes. With a limit of 2 * each, the folder holds 3 * each, and deleting the
// single least recently used file, "middle", brings it down exactly to the limit.
TEST_F(NoteCacheTest, TrimRemovesTheFilesUsedLongestAgo)
{
    write_three("old");
    write_three("middle");
    write_three("new");
    const auto each = fs::file_size(cache.file_for("old"));
    // Opening a file makes it the most recently used.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(cache.open("old"));
    // The second constructor argument is the byte limit that trim() enforces; this second cache
    // shares the folder.
    NoteCache small(cache.dir(), 2 * each);
    small.trim();
    EXPECT_TRUE(fs::exists(cache.file_for("old")));
    EXPECT_FALSE(fs::exists(cache.file_for("middle")));
    EXPECT_TRUE(fs::exists(cache.file_for("new")));
}

// Thousands of damaged copies: whatever a copy's damage, a note read from it is the note
// that was written, and nothing crashes.
TEST_F(NoteCacheTest, NoDamagedCopyEverPlaysAWrongNote)
{
    const fs::path path = write_three();
    const std::string good = read_all(path);
    // The seed is fixed, so a failure reported by round number can be reproduced.
    std::mt19937 rng(2026);
    std::uniform_int_distribution<size_t> position(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), flips(1, 8), kind(0, 2);
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string copy = good;
        // Three kinds of damage: 1 to 8 random bytes overwritten, truncation to a random shorter
        // length, or 1 to 8 'x' bytes inserted.
        switch (kind(rng)) {
        case 0:
            for (int f = flips(rng); f > 0; --f)
                copy[position(rng)] = static_cast<char>(byte(rng));
            break;
        // position is at most size-1, so every truncation removes at least one byte.
        case 1: copy.resize(position(rng)); break;
        default: copy.insert(position(rng), std::string(static_cast<size_t>(flips(rng)), 'x'));
        }
        write_all(path, copy);
        auto stored = cache.open("one");
        if (!stored)
            continue;
        ++opened;
        for (const auto& [midi, note] : notes) {
            // A refused read is allowed; only a read that returns different samples fails the
            // test.
            if (const auto read = stored->read(midi)) {
                ASSERT_EQ(*read, note) << "round " << round << ", note " << midi;
            }
        }
    }
    // Damage inside the samples leaves the index whole, so many copies still open.
    EXPECT_GT(opened, 100);
}

// With a limit of 0, trim() deletes every file the cache wrote. It must not touch a regular file
// with a cache-like name that is four times a real file's size, or a symlink to a file outside the
// folder.
TEST_F(NoteCacheTest, TrimSparesFilesThatAreNotItsOwn)
{
    write_three("old");
    write_three("new");
    const auto each = fs::file_size(cache.file_for("old"));
    // Named like a cache file, larger than the whole cache, but not one.
    const fs::path foreign = cache.dir() / "0123456789abcdef.notes";
    write_all(foreign, std::string(4 * each, 'x'));
    const fs::path target = dir.path() / "elsewhere.notes";
    write_all(target, "a file the cache never wrote");
    // The link itself must survive, and so must its target's contents; trim() neither follows the
    // link nor unlinks it.
    fs::create_symlink(target, cache.dir() / "fedcba9876543210.notes");
    NoteCache none(cache.dir(), 0);
    none.trim();
    EXPECT_FALSE(fs::exists(cache.file_for("old")));
    EXPECT_FALSE(fs::exists(cache.file_for("new")));
    EXPECT_EQ(read_all(foreign), std::string(4 * each, 'x'));
    EXPECT_TRUE(fs::is_symlink(cache.dir() / "fedcba9876543210.notes"));
    EXPECT_EQ(read_all(target), "a file the cache never wrote");
}

// The cache's root is a symlink to a folder that really holds a cache file. Through the link,
// create and open refuse, and trim() at limit 0 deletes nothing.
TEST_F(NoteCacheTest, ALinkedFolderIsNeverUsed)
{
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    NoteCache real(elsewhere);
    auto writer = real.create("one");
    ASSERT_TRUE(writer);
    writer->add(60, ramp(10, 0.0f));
    ASSERT_TRUE(writer->finish());
    const fs::path link = dir.path() / "linked";
    fs::create_symlink(elsewhere, link);
    NoteCache linked(link, 0);
    EXPECT_FALSE(linked.create("two"));
    EXPECT_FALSE(linked.open("one"));
    linked.trim();
    EXPECT_TRUE(fs::exists(real.file_for("one")));
    EXPECT_EQ(files_in(elsewhere).size(), 1u);
}

TEST_F(NoteCacheTest, AnotherUsersFolderIsNeverUsed)
{
    // Changing a folder's owner requires root, so the test skips otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    write_three();
    // Once the folder belongs to another user, open and create refuse and trim() at limit 0 leaves
    // the existing file in place.
    ASSERT_EQ(::chown(cache.dir().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(cache.open("one"));
    EXPECT_FALSE(cache.create("two"));
    NoteCache(cache.dir(), 0).trim();
    EXPECT_TRUE(fs::exists(cache.file_for("one")));
}

// The index of a cache file as its writer lays it out, for files made by hand.
std::string index_of(const std::string& identity,
                     const std::vector<std::array<std::uint64_t, 3>>& entries /* midi, offset,
                                                                                  samples */)
{
    // The layout is an 8-byte magic, a uint32 identity length, the identity bytes and a uint32
    // entry count, then 28 bytes per entry: int32 key, uint64 offset, uint64 sample count and a
    // zeroed uint64. For identity "one" with two entries that is 8+4+3+4+56 = 75 bytes.
    std::string index = "TVNOTES1";
    auto put = [&index](auto value) {
        // Appends the value's raw bytes in host byte order, with no padding between fields.
        index.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    put(static_cast<std::uint32_t>(identity.size()));
    index += identity;
    put(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [midi, offset, samples] : entries) {
        put(static_cast<std::int32_t>(midi));
        put(offset);
        put(samples);
        put(std::uint64_t{0});
    }
    return index;
}

std::string footer_of(std::uint64_t index_offset, const std::string& index)
{
    // The 24-byte footer is the index offset, then note_checksum over the index, then the end
    // magic.
    std::string footer(reinterpret_cast<const char*>(&index_offset), 8);
    const std::uint64_t sum = sound::note_checksum(index.data(), index.size());
    footer.append(reinterpret_cast<const char*>(&sum), 8);
    return footer + "TVNOTEND";
}

// A file of a few blocks claiming a gigabyte of notes is not opened (it would have each
// note read whole), and neither is one claiming notes longer than a render can give.
TEST_F(NoteCacheTest, ClaimsBeyondTheFileOrTheNoteLengthAreRefused)
{
    fs::create_directories(cache.dir());
    const fs::path path = cache.file_for("one");
    // With 4 bytes per sample, each entry covers 44,000,000 bytes. The loop keeps entries while
    // (i+1) * 44,000,000 <= 1,073,741,824, which gives 24 entries on keys 40 to 63.
    constexpr std::uint64_t data = 1ull << 30;
    constexpr std::uint64_t note = 11000000;  // under a minute at 192 kHz
    std::vector<std::array<std::uint64_t, 3>> entries;
    for (std::uint64_t i = 0; (i + 1) * note * 4 <= data; ++i)
        entries.push_back({40 + i, i * note * 4, note});
    const std::string index = index_of("one", entries);
    // Within the cache's size limit or beyond it, the file's blocks on disk do not hold it.
    for (const std::uint64_t cache_bytes : {sound::NOTE_CACHE_MAX_BYTES, std::uint64_t{1} << 40}) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            // Seeking past the end before writing leaves a gap, so the file's size is over 1 GiB
            // while few blocks hold data. open() must refuse it under both the default limit and a
            // 2^40-byte limit.
            out.seekp(static_cast<std::streamoff>(data));
            out << index << footer_of(data, index);
        }
        EXPECT_FALSE(NoteCache(cache.dir(), cache_bytes).open("one")) << cache_bytes;
        EXPECT_FALSE(fs::exists(path)) << "a damaged file goes";
    }

    write_three();
    // The second argument to open() is the largest sample count allowed per note; the 1000-sample
    // note for key 60 exceeds 999.
    EXPECT_FALSE(cache.open("one", 999)) << "a note of 1000 samples where 999 is the most";
    // The file is written again so the next open starts from an intact copy.
    write_three();
    const auto stored = cache.open("one", 1000);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->read(60), notes[0].second);
}

TEST(NoteCacheLimit, TheLongestNoteCoversHoldAndRelease)
{
    // At 48 kHz with 2 s hold and 1 s release, the bound is at least 144,000 + 4096 = 148,096
    // samples but under 192,000. Huge hold and release values are capped at 60 s of samples.
    EXPECT_GE(sound::max_note_samples(48000, 2.0, 1.0), 3u * 48000 + 4096);
    EXPECT_LT(sound::max_note_samples(48000, 2.0, 1.0), 4u * 48000);
    EXPECT_LT(sound::max_note_samples(48000, 0.2, 0.1), 48000u);
    EXPECT_LE(sound::max_note_samples(192000, 1e9, 1e9), 60u * 192000);
}

// Each rendering input alone changes the identity, with hold and release apart so that
// one written in the other's place shows.
TEST(NoteIdentity, EachShapeInputAloneMakesAnotherIdentity)
{
    enginetest::TempDir dir;
    const std::string file = dir.file("a.sf2");
    write_all(file, "font");
    struct Shape {
        const char* name;
        double hold, release;
        int velocity;
    };
    const Shape base{"base", 1.0, 2.0, 100};
    const Shape others[] = {{"release", 1.0, 3.0, 100},
                            {"hold", 1.5, 2.0, 100},
                            {"velocity", 1.0, 2.0, 90},
                            {"hold and release swapped", 2.0, 1.0, 100}};
    // Only the shape fields vary; the file, the two leading integers and the rate stay fixed.
    const auto id = [&](const Shape& s) {
        return sound::note_identity(file, 0, 0, 44100, s.hold, s.release, s.velocity);
    };
    ASSERT_TRUE(id(base));
    for (const Shape& other : others)
        EXPECT_NE(id(other), id(base)) << other.name;
}

TEST(NoteIdentity, NamesEverythingTheNotesDependOn)
{
    enginetest::TempDir dir;
    const std::string file = dir.file("a.sf2");
    write_all(file, "first");
    const auto base = sound::note_identity(file, 0, 0, 44100, 1.5, 1.5, 100);
    ASSERT_TRUE(base);
    EXPECT_EQ(sound::note_identity(file, 0, 0, 44100, 1.5, 1.5, 100), base);
    // Each call changes one argument from base: either of the two integers, the rate, the hold or
    // the velocity.
    for (const auto& other : {sound::note_identity(file, 0, 1, 44100, 1.5, 1.5, 100),
                              sound::note_identity(file, 128, 0, 44100, 1.5, 1.5, 100),
                              sound::note_identity(file, 0, 0, 48000, 1.5, 1.5, 100),
                              sound::note_identity(file, 0, 0, 44100, 1.0, 1.5, 100),
                              sound::note_identity(file, 0, 0, 44100, 1.5, 1.5, 90)})
        EXPECT_NE(other, base);
    // Same path, new bytes: the identity must change, so the old cache file no longer matches.
    write_all(file, "changed file");
    EXPECT_NE(sound::note_identity(file, 0, 0, 44100, 1.5, 1.5, 100), base);
    // A missing soundfont gives no identity at all.
    EXPECT_FALSE(sound::note_identity(dir.file("missing.sf2"), 0, 0, 44100, 1.5, 1.5, 100));
}

// Collects what a load hands over.
class CollectingControl final : public sound::LoadControl {
public:
    // Without cancel_after it never cancels; otherwise it cancels once the last reported progress
    // count reaches that value.
    bool cancelled() const override { return cancel_after && done >= *cancel_after; }
    void progress(std::size_t d, std::size_t) override { done = d; }
    // merge() keeps a note already held for a key and leaves the duplicate in part.
    void deliver(sound::SampleMap part) override { notes.merge(part); }
    std::optional<size_t> cancel_after;
    size_t done = 0;
    sound::SampleMap notes;
};

class CachedSoundfont : public ::testing::Test {
protected:
    void SetUp() override { enginetest::write_sine_soundfont(file, {{"Sine", 0, 0}}); }
    // A new source is built on every call, so the only state carried from one load to the next is
    // the cache folder. A4 and C4 are asked for first.
    sound::SampleMap load_all()
    {
        sound::SoundfontSource source({file, 0, 0}, shape, cache_dir);
        source.prefer({"A4", "C4"});
        CollectingControl control;
        control.notes.merge(source.load(44100, control));
        return control.notes;
    }
    std::string identity() const
    {
        return *sound::note_identity(file, 0, 0, 44100, shape.hold_s, shape.release_s,
                                     shape.velocity);
    }
    enginetest::TempDir dir;
    std::string file = dir.file("sine.sf2");
    fs::path cache_dir = dir.path() / "cache";
    // Holds hold_s 0.2, release_s 0.1 and velocity 100, the same values identity() passes to
    // note_identity.
    sound::NoteShape shape{0.2, 0.1, 100};
};

TEST_F(CachedSoundfont, AFirstLoadLeavesItsNotesAndTheNextReadsThem)
{
    // The first load renders all 88 keys and publishes a single cache file.
    const sound::SampleMap rendered = load_all();
    ASSERT_EQ(rendered.size(), 88u);
    const fs::path cached = NoteCache(cache_dir).file_for(identity());
    ASSERT_TRUE(fs::exists(cached));
    EXPECT_EQ(files_in(cache_dir).size(), 1u);
    EXPECT_EQ(load_all(), rendered);

    // What the file holds is what is played: a file written with other notes shows it.
    {
        // Overwrites the cache with 10-sample constant notes worth key/1000, so any note that came
        // from the file can be recognized: A4 is key 69, giving 0.069, and C5 is key 72, giving
        // 0.072.
        auto writer = NoteCache(cache_dir).create(identity());
        ASSERT_TRUE(writer);
        for (int midi = sound::LOWEST_KEY; midi <= sound::HIGHEST_KEY; ++midi)
            writer->add(midi, Buffer(10, static_cast<float>(midi) / 1000.0f));
        ASSERT_TRUE(writer->finish());
    }
    const sound::SampleMap from_cache = load_all();
    ASSERT_EQ(from_cache.size(), 88u);
    EXPECT_EQ(from_cache.at("A4"), Buffer(10, 0.069f));
    // A key played before its note arrived comes from the cache too.
    const auto played =
        sound::SoundfontSource({file, 0, 0}, shape, cache_dir).note_renderer(44100)("C5");
    ASSERT_TRUE(played);
    EXPECT_EQ(played->first, Buffer(10, 0.072f));
}

TEST_F(CachedSoundfont, ADamagedNoteIsRenderedAgainAndTheFileMadeAnew)
{
    const sound::SampleMap rendered = load_all();
    const fs::path cached = NoteCache(cache_dir).file_for(identity());
    std::string bytes = read_all(cached);
    // Flips one bit in the first note's samples, leaving the index intact.
    bytes[100] ^= 0x40;  // the first note's samples
    write_all(cached, bytes);
    EXPECT_EQ(load_all(), rendered) << "the damaged note is rendered, never played";
    // The load that finds the damaged note deletes the file but does not write it; only the
    // following load writes a whole new one.
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_EQ(load_all(), rendered);
    EXPECT_TRUE(fs::exists(cached)) << "written again whole";
}

TEST_F(CachedSoundfont, ACancelledLoadLeavesNoFile)
{
    sound::SoundfontSource source({file, 0, 0}, shape, cache_dir);
    CollectingControl control;
    // Cancels once progress reaches 30. The load then returns nothing and leaves no partial file
    // in the cache folder.
    control.cancel_after = 30;
    EXPECT_TRUE(source.load(44100, control).empty());
    EXPECT_TRUE(files_in(cache_dir).empty());
}

TEST_F(CachedSoundfont, AChangedSoundfontIsRenderedAgain)
{
    load_all();
    const std::string before = identity();
    // The same presets, detuned: the old notes must not be played.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The rewrite keeps the preset but changes the tuning, so notes cached for the old identity
    // would sound wrong.
    enginetest::write_sine_soundfont(file, {{"Sine", 0, 0}}, -12000, 30);
    ASSERT_NE(identity(), before);
    const sound::SampleMap again = load_all();
    // The expected note comes from a source built without a cache folder, so it is a fresh render
    // of the new soundfont.
    EXPECT_EQ(again.at("A4"),
              sound::SoundfontSource({file, 0, 0}, shape).note_renderer(44100)("A4")->first);
}

}  // namespace
