/*
 * Round-trips key and tempo writes through cli::write_tags_safely for each supported container,
 * made by ffmpeg with an optional attached picture. ffmpeg hashes, ffprobe and TagLib then show
 * that the audio, the pictures and other tags stay, that the new values read back, that the mode
 * and nanosecond modification time are kept and that a second write replaces rather than adds. The
 * TagFields a write returns must equal what tag_fields_for predicts without writing. Other cases
 * check the error text for refused files, writing through a symbolic link and letting the
 * modification time change.
 */
#include "tag_writer.h"

#include "signals.h"

#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

bool have_ffmpeg()
{
    return std::system("ffmpeg -version > /dev/null 2>&1") == 0 &&
           std::system("ffprobe -version > /dev/null 2>&1") == 0;
}

std::string output_of(const std::string& command)
{
    std::string text;
    // Collects the command's standard output in reads of up to 4096 bytes; its exit status is
    // ignored and a failed popen gives an empty string.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return text;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        text += buffer.data();
    ::pclose(pipe);
    return text;
}

void run_ok(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Hashes of the audio as stored (the encoded packets) and as heard (decoded).
std::string audio_hashes(const fs::path& path)
{
    // -map 0:a restricts both hashes to audio, so an attached picture cannot affect them.
    const std::string in = " -v error -i '" + path.string() + "' -map 0:a ";
    // The first hash covers the stored packets copied as they are, the second the decoded samples;
    // each line carries MD5=.
    return output_of("ffmpeg" + in + "-c copy -f md5 -") + output_of("ffmpeg" + in + "-f md5 -");
}

std::string ffprobe_tags(const fs::path& path)
{
    // nw=1 drops the section wrappers, leaving key=value lines that the checks search as =value
    // followed by a newline.
    return output_of("ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 '" +
                     path.string() + "'");
}

int video_streams(const fs::path& path)
{
    const std::string text =
        output_of("ffprobe -v error -select_streams v -show_entries stream=index -of csv=p=0 '" +
                  path.string() + "'");
    // One index line per video stream, and attached pictures count as video streams.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// TagLib 1.13 maps no property name to the iTunes free-form key atom.
constexpr const char* MP4_KEY = "----:com.apple.iTunes:initialkey";

std::string taglib_property(const fs::path& path, const char* name)
{
    // The free-form MP4 key has no unified property, so it is read as a raw MP4 item.
    if (name == std::string(MP4_KEY)) {
        TagLib::MP4::File file(path.c_str());
        const TagLib::MP4::Item item = file.tag() ? file.tag()->item(name) : TagLib::MP4::Item();
        return item.isValid() && !item.toStringList().isEmpty()
                   ? item.toStringList().front().to8Bit(true)
                   : "";
    }
    TagLib::FileRef ref(path.c_str());
    if (ref.isNull())
        return "<unreadable>";
    const TagLib::PropertyMap props = ref.file()->properties();
    const auto it = props.find(name);
    return it == props.end() || it->second.isEmpty() ? "" : it->second.front().to8Bit(true);
}

std::vector<std::string> leftovers(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tonvale-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// The last three fields are filled positionally, so M4aWithCover turns off only probe_tempo,
// WavWithInfoList both probes and WavBare only titled.
struct FormatCase {
    const char* name;
    const char* file;          // its extension picks the container
    const char* encode;        // ffmpeg options after the inputs
    bool cover;                // give it an attached picture
    const char* key_property;  // TagLib's unified name for the key field
    // The exact field names and values a format must receive for key 8A and tempo 124.
    cli::TagFields fields;
    // ffprobe 5.1 shows no MP4 tmpo, and no ID3 chunk of a WAV that has an INFO list.
    bool probe_key = true;
    bool probe_tempo = true;
    bool titled = true;  // give it a title tag that must survive
};

const FormatCase FORMATS[] = {
    {"Mp3Plain",
     "a.mp3",
     "-c:a libmp3lame",
     false,
     "INITIALKEY",
     {{"TKEY", "8A"}, {"TBPM", "124"}}},
    {"Mp3Id3v23CoverAndOldKey",
     "b.mp3",
     "-c:a libmp3lame -id3v2_version 3 -write_id3v1 1 -metadata TKEY=Dm -metadata TBPM=99",
     true,
     "INITIALKEY",
     {{"TKEY", "8A"}, {"TBPM", "124"}}},
    {"FlacWithCover",
     "c.flac",
     "-c:a flac -metadata KEY=old -metadata BPM=1",
     true,
     "KEY",
     {{"KEY", "8A"}, {"BPM", "124"}}},
    {"OggVorbis", "d.ogg", "-c:a libvorbis", false, "KEY", {{"KEY", "8A"}, {"BPM", "124"}}},
    {"OggOpus", "e.opus", "-c:a libopus", false, "KEY", {{"KEY", "8A"}, {"BPM", "124"}}},
    {"M4aWithCover",
     "f.m4a",
     "-c:a aac -metadata tmpo=60",
     true,
     MP4_KEY,
     {{"tmpo", "124"}, {"initialkey", "8A"}},
     true,
     false},
    {"WavWithInfoList",
     "g.wav",
     "-c:a pcm_s16le",
     false,
     "INITIALKEY",
     {{"TKEY", "8A"}, {"TBPM", "124"}},
     false,
     false},
    {"WavBare",
     "g.wav",
     "-c:a pcm_s16le -fflags +bitexact",
     false,
     "INITIALKEY",
     {{"TKEY", "8A"}, {"TBPM", "124"}},
     true,
     true,
     false},
    {"Aiff", "h.aiff", "-c:a pcm_s16be", false, "INITIALKEY", {{"TKEY", "8A"}, {"TBPM", "124"}}},
};

class TagWriterFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TagWriterFormats, WritesKeyAndTempoAndChangesNoAudioByte)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const FormatCase& c = GetParam();
    analysis_test::TempDir dir;
    const fs::path file = dir.path() / c.file;
    std::string inputs = "-f lavfi -i sine=frequency=330:duration=2 ";
    std::string maps;
    if (c.cover) {
        run_ok("ffmpeg -v error -y -f lavfi -i color=c=red:s=32x32 -frames:v 1 '" +
               (dir.path() / "cover.png").string() + "'");
        inputs += "-i '" + (dir.path() / "cover.png").string() + "' ";
        // The picture becomes a PNG video stream marked attached_pic.
        maps = "-map 0 -map 1 -c:v png -disposition:v attached_pic ";
    }
    run_ok("ffmpeg -v error -y " + inputs + maps + c.encode +
           (c.titled ? " -metadata title=Keep '" : " '") + file.string() + "'");
    ::chmod(file.c_str(), 0640);
    // Distinct access and modification times, the latter with nanoseconds, show whether the write
    // restores them exactly.
    const timespec old_times[2] = {{1000000000, 0}, {1100000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
    const std::string hashes_before = audio_hashes(file);
    // Empty output from a failed hash would make the later comparisons pass trivially.
    ASSERT_NE(hashes_before.find("MD5="), std::string::npos) << hashes_before;
    const int pictures_before = video_streams(file);

    const cli::TagFields written = cli::write_tags_safely(file.string(), {"8A", 124});

    EXPECT_EQ(written, c.fields);
    // tag_fields_for must name the same fields without touching the file.
    EXPECT_EQ(cli::tag_fields_for(file.string(), {"8A", 124}), c.fields);
    // Neither the stored packets nor the decoded audio may change.
    EXPECT_EQ(audio_hashes(file), hashes_before);
    EXPECT_EQ(video_streams(file), pictures_before);
    EXPECT_EQ(taglib_property(file, c.key_property), "8A");
    EXPECT_EQ(taglib_property(file, "BPM"), "124");
    const std::string probed = ffprobe_tags(file);
    if (c.probe_key) {
        EXPECT_NE(probed.find("=8A\n"), std::string::npos) << probed;
    }
    if (c.probe_tempo) {
        EXPECT_NE(probed.find("=124\n"), std::string::npos) << probed;
    }
    if (c.titled) {
        EXPECT_NE(probed.find("=Keep\n"), std::string::npos) << "other tags were lost:\n" << probed;
    }
    // Only the Mp3Id3v23CoverAndOldKey file starts with the key Dm, which must be gone afterwards.
    EXPECT_EQ(probed.find("=Dm\n"), std::string::npos) << "old key kept beside the new:\n"
                                                       << probed;

    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // 07777 keeps only the permission, setuid, setgid and sticky bits, dropping the file-type
    // bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 123456789);
    EXPECT_TRUE(leftovers(dir.path()).empty());

    // A second write replaces the values instead of adding to them.
    cli::write_tags_safely(file.string(), {"F#m", 87});
    EXPECT_EQ(taglib_property(file, c.key_property), "F#m");
    EXPECT_EQ(taglib_property(file, "BPM"), "87");
    // After the second write the audio must still match the first hashes.
    EXPECT_EQ(audio_hashes(file), hashes_before);
}

INSTANTIATE_TEST_SUITE_P(Formats, TagWriterFormats, ::testing::ValuesIn(FORMATS),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* expected_message;
};

class TagWriterRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Each file is left byte for byte as it was, with no copy beside it.
TEST_P(TagWriterRefusals, LeavesTheFileAsItWas)
{
    analysis_test::TempDir dir;
    const std::string which = GetParam().name;
    // Most cases start from a real WAV; only NotWhatItsNameSays keeps the .flac name with plain
    // text inside.
    fs::path file = dir.path() / "song.flac";
    if (which == "NotWhatItsNameSays") {
        std::ofstream(file) << "a shopping list, not a FLAC file\n";
    } else {
        analysis_test::write_wav(dir.path() / "song.wav",
                                 {analysis_test::sine(8000, 0.5, 440.0, 0.3)}, 8000);
        file = dir.path() / "song.wav";
    }
    // Each remaining case applies one change: read-only mode, a second hard link, a .wma name, a
    // path that does not exist, or a FIFO with an .mp3 name.
    if (which == "ReadOnly")
        ::chmod(file.c_str(), 0444);
    if (which == "HardLinked")
        fs::create_hard_link(file, dir.path() / "other name.wav");
    if (which == "UnsupportedFormat") {
        fs::rename(file, dir.path() / "song.wma");
        file = dir.path() / "song.wma";
    }
    if (which == "Missing")
        file = dir.path() / "gone.mp3";
    if (which == "Fifo") {
        file = dir.path() / "pipe.mp3";
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    }
    // is_regular_file keeps bytes_of from opening a FIFO, which would block, or a missing path.
    const std::string before = fs::is_regular_file(file) ? bytes_of(file) : "";

    try {
        cli::write_tags_safely(file.string(), {"C", 120});
        ADD_FAILURE() << "no error";
    } catch (const cli::TagError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().expected_message), std::string::npos)
            << e.what();
    }
    if (fs::is_regular_file(file)) {
        EXPECT_EQ(bytes_of(file), before);
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagWriterRefusals,
    ::testing::Values(RefusalCase{"ReadOnly", "read-only"}, RefusalCase{"HardLinked", "hard links"},
                      RefusalCase{"NotWhatItsNameSays", "cannot write tags"},
                      RefusalCase{"UnsupportedFormat", "no key and tempo tags"},
                      RefusalCase{"Missing", "cannot find"},
                      RefusalCase{"Fifo", "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TagWriter, WritesThroughALinkAndKeepsTheLink)
{
    analysis_test::TempDir dir;
    const fs::path real = dir.path() / "real.wav";
    analysis_test::write_wav(real, {analysis_test::sine(8000, 0.5, 440.0, 0.3)}, 8000);
    const fs::path link = dir.path() / "link.wav";
    // The link must stay a link while the file it names takes the tag.
    fs::create_symlink(real, link);
    cli::write_tags_safely(link.string(), {"Am", 100});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(taglib_property(real, "INITIALKEY"), "Am");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(TagWriter, ModificationTimeMayBeLetGo)
{
    analysis_test::TempDir dir;
    const fs::path file = dir.path() / "song.wav";
    analysis_test::write_wav(file, {analysis_test::sine(8000, 0.5, 440.0, 0.3)}, 8000);
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
    // With the option false, the write may leave a new modification time, later than the one set
    // above.
    cli::write_tags_safely(file.string(), {"Am", 100}, {.keep_modification_time = false});
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_GT(after.st_mtim.tv_sec, 1000000000);
}

}  // namespace
