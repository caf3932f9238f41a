/*
 * Tests that cli::write_tags_safely refuses rather than harms. Tags TagLib would read
 * incompletely, a write that runs out of space, a file changed by another program during the
 * write, another user's file and deeply nested boxes must all end in a cli::TagError with the
 * file's bytes unchanged. ID3v1 and APE tags and extended attributes must survive a successful
 * write. Damaged files are built by hand from byte helpers or by patching ffmpeg output. Each case
 * also checks that no copy whose name contains ".tonvale-" is left behind, and the last tests
 * cover removing such copies left by dead processes or on a fatal signal.
 */
#include "interrupt.h"
#include "tag_writer.h"

#include "signals.h"

#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// std::system returns 0 only when the shell command exited with status 0.
bool have_ffmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

void run_ok(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Names of the writer's temporary copies, shaped like .song.wav.tonvale-<pid>-<suffix> as in the
// cleanup test below.
std::vector<std::string> leftovers(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tonvale-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// Gives the first value of a unified property in UTF-8, "<unreadable>" when TagLib cannot open the
// file, or an empty string when the property is absent.
std::string property(const fs::path& path, const char* name)
{
    TagLib::FileRef ref(path.c_str());
    if (ref.isNull())
        return "<unreadable>";
    const TagLib::PropertyMap props = ref.file()->properties();
    const auto it = props.find(name);
    return it == props.end() || it->second.isEmpty() ? "" : it->second.front().to8Bit(true);
}

// Reads the APE tag alone, so an ID3 value cannot stand in for a lost APE item.
std::string ape_mood(const fs::path& path)
{
    TagLib::MPEG::File file(path.c_str());
    if (!file.hasAPETag())
        return "<no APE tag>";
    const TagLib::PropertyMap props = file.APETag()->properties();
    const auto it = props.find("MOOD");
    return it == props.end() || it->second.isEmpty() ? "" : it->second.front().to8Bit(true);
}

// be32(6) gives the bytes 00 00 00 06, while le32(6) below gives 06 00 00 00.
std::string be32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string le32(uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// Keeps seven bits per byte with the top bit clear, as ID3v2 sizes require: 200 becomes 00 00 01
// 48.
std::string synchsafe(uint32_t v)
{
    return {static_cast<char>((v >> 21) & 0x7f), static_cast<char>((v >> 14) & 0x7f),
            static_cast<char>((v >> 7) & 0x7f), static_cast<char>(v & 0x7f)};
}

// An ID3v2 tag of the given version around already-made frames.
std::string id3_tag(int version, char flags, const std::string& body)
{
    // Ten header bytes: the marker, the major version, revision 0, the flags, then the body size,
    // which excludes the header.
    return std::string("ID3") + static_cast<char>(version) + '\0' + flags +
           synchsafe(static_cast<uint32_t>(body.size())) + body;
}

std::string id3_frame(int version, const std::string& id, const std::string& data)
{
    const auto size = static_cast<uint32_t>(data.size());
    // ID3v2.4 frame sizes are synchsafe and ID3v2.3 ones plain big-endian; the two frame flag
    // bytes stay zero.
    return id + (version == 4 ? synchsafe(size) : be32(size)) + std::string(2, '\0') + data;
}

// An mp3 of plain audio with no tags, made by ffmpeg.
std::string bare_mp3(const fs::path& folder)
{
    const fs::path file = folder / "bare.mp3";
    // -id3v2_version 0 and -write_xing 0 keep ffmpeg from adding a tag or an info frame, so the
    // tag a caller prepends is the only one; only the bytes are kept and the file is removed.
    run_ok("ffmpeg -v error -y -f lavfi -i sine=frequency=330:duration=1 -c:a libmp3lame "
           "-id3v2_version 0 -write_xing 0 '" +
           file.string() + "'");
    std::string bytes = bytes_of(file);
    fs::remove(file);
    return bytes;
}

void replace_at(std::string& bytes, const std::string& after, long offset_from_match,
                const std::string& replacement)
{
    // Only the first match counts, and exactly replacement.size() bytes are overwritten, so the
    // length stays the same. A failed ASSERT here returns only from this helper, which is why
    // callers check HasFatalFailure.
    const size_t at = bytes.find(after);
    ASSERT_NE(at, std::string::npos) << after;
    bytes.replace(static_cast<size_t>(static_cast<long>(at) + offset_from_match),
                  replacement.size(), replacement);
}

struct DamagedCase {
    const char* name;
    const char* file;
    const char* expected;  // in the refusal
};

// Each fixture holds a tag TagLib reads incompletely; writing it back would lose it.
void make_damaged(const std::string& which, const fs::path& file, const fs::path& folder)
{
    if (which == "Id3v23ExtendedHeader") {
        // An ID3v2.3 extended header: its size of 6, two flag bytes and a padding size of 0; the
        // 0x40 flag in the tag header announces it.
        const std::string ext = be32(6) + std::string(2, '\0') + be32(0);
        // Text frames begin with an encoding byte, 0 here, which the lengths 5 and 7 include.
        const std::string body = ext + id3_frame(3, "TIT2", std::string("\0Keep", 5)) +
                                 id3_frame(3, "TPE1", std::string("\0Artist", 7));
        write_bytes(file, id3_tag(3, 0x40, body) + bare_mp3(folder));
    } else if (which == "InvalidUtf8Title") {
        // Encoding byte 3 declares UTF-8, but the bytes that follow are not valid UTF-8; 64 zero
        // bytes of padding follow the frame.
        const std::string body = id3_frame(4, "TIT2",
                                           std::string("\x03"
                                                       "Caf\xe9 \xff\xfe",
                                                       9)) +
                                 std::string(64, '\0');
        write_bytes(file, id3_tag(4, 0, body) + bare_mp3(folder));
    } else if (which == "UnreadableFrameBeforeOthers") {
        // A frame whose size runs past the tag stops TagLib's reading; the title after it
        // would be lost.
        const std::string body = id3_frame(4, "TPE1", std::string("\0Artist", 7)) + "TXXX" +
                                 synchsafe(100000) + std::string(2, '\0') + "\0x\0y" +
                                 id3_frame(4, "TIT2", std::string("\0Keep", 5));
        write_bytes(file, id3_tag(4, 0, body) + bare_mp3(folder));
    } else if (which == "WavWrittenThroughAPipe") {
        // Its RIFF and data sizes are left unset (all ones).
        run_ok("ffmpeg -v error -f lavfi -i sine=duration=1 -metadata title=Keep -f wav - > '" +
               file.string() + "'");
    } else if (which == "FlacCommentCountTooLarge") {
        run_ok("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a flac -metadata title=Keep "
               "-metadata artist=Someone -metadata custom=Value '" +
               file.string() + "'");
        std::string bytes = bytes_of(file);
        // The comment count follows the vendor text "Lavf..." (its length is before it).
        const size_t vendor = bytes.find("Lavf");
        ASSERT_NE(vendor, std::string::npos);
        // Only the lowest byte of the little-endian vendor length is read, which holds while the
        // vendor text is under 256 bytes; vendor + length is then where the count starts.
        const auto length = static_cast<unsigned char>(bytes[vendor - 4]);
        bytes.replace(vendor + length, 4, std::string("\xe8\x03\0\0", 4));
        write_bytes(file, bytes);
    } else if (which == "FlacDamagedPicture") {
        // A one-frame PNG is attached as a picture so that the FLAC file has a picture block to
        // damage.
        run_ok("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x64 -frames:v 1 '" +
               (folder / "cover.png").string() + "'");
        run_ok("ffmpeg -v error -y -f lavfi -i sine=duration=1 -i '" +
               (folder / "cover.png").string() +
               "' -map 0 -map 1 -c:a flac -c:v png -disposition:v attached_pic "
               "-metadata title=Keep '" +
               file.string() + "'");
        fs::remove(folder / "cover.png");
        std::string bytes = bytes_of(file);
        // The MIME type's length, just before "image/png", now runs past the block.
        replace_at(bytes, "image/png", -4, std::string("\x00\xff\xff\x00", 4));
        write_bytes(file, bytes);
    }
}

class TagWriterDamagedTags : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(TagWriterDamagedTags, RefusesInsteadOfDroppingWhatItCannotRead)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    analysis_test::TempDir dir;
    const fs::path file = dir.path() / GetParam().file;
    make_damaged(GetParam().name, file, dir.path());
    // ASSERTs inside make_damaged and its helpers return only from those helpers, so a failed
    // setup must end the test here.
    if (HasFatalFailure())
        return;
    const std::string before = bytes_of(file);
    try {
        // Key "Am" and tempo 100; returning normally instead of throwing counts as a failure.
        cli::write_tags_safely(file.string(), {"Am", 100});
        ADD_FAILURE() << "written";
    } catch (const cli::TagError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().expected), std::string::npos) << e.what();
    }
    // EXPECT_TRUE on == reports a mismatch without printing both whole files, as EXPECT_EQ would.
    EXPECT_TRUE(bytes_of(file) == before) << "the file was changed";
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagWriterDamagedTags,
    ::testing::Values(DamagedCase{"Id3v23ExtendedHeader", "a.mp3", "extended header"},
                      DamagedCase{"InvalidUtf8Title", "b.mp3", "TIT2"},
                      DamagedCase{"UnreadableFrameBeforeOthers", "c.mp3", "could not be read"},
                      DamagedCase{"WavWrittenThroughAPipe", "p.wav", "pipe"},
                      DamagedCase{"FlacCommentCountTooLarge", "d.flac", "comment block"},
                      DamagedCase{"FlacDamagedPicture", "e.flac", "picture"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TagWriterKeeps, Id3v1ApeCommentAndCustomFramesOfAnMp3)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    analysis_test::TempDir dir;
    const fs::path file = dir.path() / "song.mp3";
    // ffmpeg writes an ID3v2.3 tag at the front and a 128-byte ID3v1 tag, beginning with TAG, at
    // the end.
    run_ok("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a libmp3lame -id3v2_version 3 "
           "-write_id3v1 1 -metadata title=Keep -metadata comment=Hello "
           "-metadata custom=Value '" +
           file.string() + "'");
    std::string before = bytes_of(file);
    ASSERT_EQ(before.substr(before.size() - 128, 3), "TAG");
    // An APEv2 tag (one item, footer only) in front of the ID3v1 tag, where players look.
    const std::string item = le32(5) + le32(0) + "Mood" + std::string(1, '\0') + "Quiet";
    // The item is a value length of 5, item flags 0, the key ended by a NUL, then the value; the
    // footer holds version 2000, a size covering the item and the 32-byte footer, one item, zero
    // flags and eight reserved bytes.
    const std::string ape = item + "APETAGEX" + le32(2000) +
                            le32(static_cast<uint32_t>(item.size() + 32)) + le32(1) + le32(0) +
                            std::string(8, '\0');
    // Inserting before the last 128 bytes puts the APE tag between the audio and the ID3v1 tag.
    before.insert(before.size() - 128, ape);
    write_bytes(file, before);
    ASSERT_EQ(ape_mood(file), "Quiet");

    cli::write_tags_safely(file.string(), {"Am", 100});

    const std::string after = bytes_of(file);
    // Both the ID3v1 tag and the APE bytes right before it must come through byte for byte.
    EXPECT_EQ(after.substr(after.size() - 128), before.substr(before.size() - 128)) << "ID3v1";
    ASSERT_GE(after.size(), ape.size() + 128);
    EXPECT_EQ(after.substr(after.size() - 128 - ape.size(), ape.size()), ape) << "APE tag lost";
    EXPECT_EQ(ape_mood(file), "Quiet");
    EXPECT_EQ(property(file, "TITLE"), "Keep");
    EXPECT_EQ(property(file, "COMMENT"), "Hello");
    EXPECT_EQ(property(file, "CUSTOM"), "Value");
    EXPECT_EQ(property(file, "INITIALKEY"), "Am");
}

// The extension of file picks ffmpeg's container, and room, which may be negative, sets the file
// size limit relative to the original.
struct FullDiskCase {
    const char* name;
    const char* file;
    long room;  // bytes the file system still takes beyond the original's size
};

class TagWriterFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// The file system is "full" through a file size limit in a child process: a write past
// it fails as on a full disk (SIGXFSZ ignored, the write returns EFBIG), and the reason
// is the system's.
TEST_P(TagWriterFullDisk, LeavesTheOriginalAndSaysFailed)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const FullDiskCase& c = GetParam();
    analysis_test::TempDir dir;
    const fs::path file = dir.path() / c.file;
    run_ok("ffmpeg -v error -y -f lavfi -i sine=frequency=330:duration=2 -metadata title=Keep '" +
           file.string() + "'");
    const std::string before = bytes_of(file);
    // A key text longer than any padding, so that the tag must grow.
    const std::string key(20000, 'k');

    // The size limit and the ignored signal apply only in the child, so the test process itself
    // can still write.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // A room of -100 puts the limit below the original's size so not even a full copy fits; 64
        // leaves room for the copy but not for a tag grown by the 20000-byte key.
        const rlim_t limit = static_cast<rlim_t>(static_cast<long>(before.size()) + c.room);
        const rlimit lim{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // Exit 0 means the refusal carried the system's EFBIG text, 1 that the write claimed
        // success, 2 any other refusal; _exit skips the exit handlers and stream flushing
        // inherited from the parent.
        int code = 3;
        try {
            cli::write_tags_safely(file.string(), {key, 100});
            code = 1;
        } catch (const cli::TagError& e) {
            code = std::string(e.what()).find(std::strerror(EFBIG)) != std::string::npos ? 0 : 2;
            if (code)
                std::fprintf(stderr, "%s\n", e.what());
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported written, 2: refused for another reason";
    // The parent looks after the child has ended, so the writer in the child must itself have
    // removed its partial copy.
    EXPECT_TRUE(bytes_of(file) == before) << "the file was changed";
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TagWriterFullDisk,
                         ::testing::Values(FullDiskCase{"WavNoRoomForTheCopy", "a.wav", -100},
                                           FullDiskCase{"WavTagDoesNotFit", "a.wav", 64},
                                           FullDiskCase{"Mp3TagDoesNotFit", "b.mp3", 64},
                                           FullDiskCase{"FlacTagDoesNotFit", "c.flac", 64},
                                           FullDiskCase{"M4aTagDoesNotFit", "d.m4a", 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// A change made by another program; a plain function pointer lets the cases sit in a constant
// array passed to ValuesIn.
struct ChangeCase {
    const char* name;
    // Changes the file at the path while its tags are written.
    void (*change)(const fs::path& file);
};

// Restores the access and modification times read before the change, so comparing times alone
// cannot reveal it.
void keep_times(const fs::path& file, const struct stat& st)
{
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

const ChangeCase CHANGES[] = {
    {"EditedInPlaceKeepingTheModificationTime",
     [](const fs::path& file) {
         struct stat st {};
         ::stat(file.c_str(), &st);
         std::string bytes = bytes_of(file);
         // Flipping the lowest bit of the last byte changes the content but keeps the size.
         bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 1);
         write_bytes(file, bytes);
         keep_times(file, st);
     }},
    // The open original still looks the same; only the path now names another file.
    {"ReplacedBySameSizedFileWithTheSameTimes",
     [](const fs::path& file) {
         struct stat st {};
         ::stat(file.c_str(), &st);
         // The rename below moves this file onto the path, so it leaves no copy of its own behind.
         const fs::path other = file.parent_path() / "other.tmp";
         std::string bytes = bytes_of(file);
         bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 1);
         write_bytes(other, bytes);
         keep_times(other, st);
         fs::rename(other, file);
     }},
};

class TagWriterConcurrentEdit : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(TagWriterConcurrentEdit, KeepsTheOtherProgramsEdit)
{
    analysis_test::TempDir dir;
    const fs::path file = dir.path() / "song.wav";
    analysis_test::write_wav(file, {analysis_test::sine(8000, 0.5, 440.0, 0.3)}, 8000);
    std::string edited;
    cli::TagWriteOptions options;
    // before_replace runs inside the write just before the original would be replaced; edited
    // keeps whatever the other program left at the path.
    options.before_replace = [&] {
        GetParam().change(file);
        edited = bytes_of(file);
    };
    try {
        cli::write_tags_safely(file.string(), {"Am", 100}, options);
        ADD_FAILURE() << "written over the edit";
    } catch (const cli::TagError& e) {
        EXPECT_NE(std::string(e.what()).find("changed while"), std::string::npos) << e.what();
    }
    // Whether edited in place or swapped for another file, the path must hold exactly the other
    // program's bytes.
    EXPECT_TRUE(bytes_of(file) == edited) << "the other program's edit was lost";
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TagWriterConcurrentEdit, ::testing::ValuesIn(CHANGES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TagWriterKeeps, ExtendedAttributes)
{
    analysis_test::TempDir dir;
    const fs::path file = dir.path() / "song.wav";
    analysis_test::write_wav(file, {analysis_test::sine(8000, 0.5, 440.0, 0.3)}, 8000);
    // Skipped where the file system accepts no user attributes.
    if (::setxattr(file.c_str(), "user.origin", "studio", 6, 0) != 0)
        GTEST_SKIP() << "no extended attributes here";
    cli::write_tags_safely(file.string(), {"Am", 100});
    std::array<char, 32> value{};
    // getxattr returns the value's length, 6, only if the attribute came along to the written
    // file.
    ASSERT_EQ(::getxattr(file.c_str(), "user.origin", value.data(), value.size()), 6);
    EXPECT_EQ(std::string(value.data(), 6), "studio");
    EXPECT_EQ(property(file, "INITIALKEY"), "Am");
}

// In a folder anyone may write, another user's 0644 file must stay that user's.
TEST(TagWriterRefuses, AnotherUsersFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    analysis_test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const fs::path file = dir.path() / "song.wav";
    analysis_test::write_wav(file, {analysis_test::sine(8000, 0.5, 440.0, 0.3)}, 8000);
    ::chmod(file.c_str(), 0644);
    const std::string before = bytes_of(file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group id is changed first because after dropping the user id setgid is no longer
        // permitted; exit 3 marks a failed switch.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        try {
            cli::write_tags_safely(file.string(), {"Am", 100});
            ::_exit(1);
        } catch (const cli::TagError& e) {
            ::_exit(std::string(e.what()).find("another user") != std::string::npos ? 0 : 2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The file must still belong to root, not have been replaced by a copy the other user owns.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_TRUE(bytes_of(file) == before) << "the file was changed";
}

// Thousands of nested boxes or frames overflow the tag library's stack; that file fails
// alone and the caller goes on.
TEST(TagWriterRefuses, DeeplyNestedBoxesWithoutEndingTheRun)
{
    analysis_test::TempDir dir;
    const fs::path file = dir.path() / "deep.m4a";
    // Each moov header is 8 bytes and declares a size covering all headers inside it: level 0
    // claims 480000 bytes, the innermost 8.
    constexpr uint32_t depth = 60000;
    // A 20-byte ftyp box: size, type, major brand, minor version 0 and one compatible brand.
    std::string bytes = be32(20) + "ftypM4A " + be32(0) + "M4A ";
    for (uint32_t level = 0; level < depth; ++level)
        bytes += be32((depth - level) * 8) + "moov";
    write_bytes(file, bytes);
    // The nesting must end in a TagError for this file, not in a crash of the whole process.
    EXPECT_THROW(cli::write_tags_safely(file.string(), {"Am", 100}), cli::TagError);
    EXPECT_TRUE(bytes_of(file) == bytes) << "the file was changed";
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(TagWriterCleans, CopiesLeftByAKilledRunButNotALiveOnes)
{
    analysis_test::TempDir dir;
    const fs::path file = dir.path() / "song.wav";
    analysis_test::write_wav(file, {analysis_test::sine(8000, 0.5, 440.0, 0.3)}, 8000);
    // A child that exits at once and has been reaped yields a process id that is no longer
    // running.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = ".song.wav.tonvale-" + std::to_string(gone) + "-a1b2c3";
    // getppid names a process that is running, so the copy carrying its id must be left alone.
    const std::string live = ".song.wav.tonvale-" + std::to_string(::getppid()) + "-d4e5f6";
    // A name without .tonvale- is not one of the writer's copies and must stay.
    const std::string unrelated = ".song.wav.keep-me";
    for (const auto& name : {dead, live, unrelated})
        write_bytes(dir.path() / name, "copy");
    // Writing song.wav is expected to remove stale copies beside it as a side effect.
    cli::write_tags_safely(file.string(), {"Am", 100});
    EXPECT_FALSE(fs::exists(dir.path() / dead));
    EXPECT_TRUE(fs::exists(dir.path() / live));
    EXPECT_TRUE(fs::exists(dir.path() / unrelated));
}

class TemporaryOnSignal : public ::testing::TestWithParam<int> {};

TEST_P(TemporaryOnSignal, IsRemovedBeforeTheProcessEnds)
{
    analysis_test::TempDir dir;
    const fs::path copy = dir.path() / ".song.wav.tonvale-1-abcdef";
    write_bytes(copy, "half a copy");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With default dispositions the signal is fatal, so the removal must come from what
        // track_temporary sets up.
        for (const int s : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM})
            ::signal(s, SIG_DFL);
        cli::track_temporary(copy.string());
        ::raise(GetParam());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // After removing the copy, the child must still die by the raised signal rather than exit
    // normally.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_FALSE(fs::exists(copy));
}

INSTANTIATE_TEST_SUITE_P(Signals, TemporaryOnSignal,
                         ::testing::Values(SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM));

}  // namespace
