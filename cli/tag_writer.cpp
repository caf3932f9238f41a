#include "tag_writer.h"

#include "checked_stream.h"
#include "interrupt.h"

#include "core/io/regular_file.h"

#include <FLAC/metadata.h>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <type_traits>
#include <vector>

namespace cli {

namespace fs = std::filesystem;

namespace {

enum class Container { Mpeg, Wav, Aiff, Flac, OggVorbis, OggOpus, Mp4, Unsupported };

constexpr const char* MP4_KEY_ITEM = "----:com.apple.iTunes:initialkey";

Container container_of(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mp3")
        return Container::Mpeg;
    if (ext == ".wav")
        return Container::Wav;
    if (ext == ".aif" || ext == ".aiff")
        return Container::Aiff;
    if (ext == ".flac")
        return Container::Flac;
    if (ext == ".ogg" || ext == ".oga")
        return Container::OggVorbis;
    if (ext == ".opus")
        return Container::OggOpus;
    if (ext == ".m4a" || ext == ".mp4")
        return Container::Mp4;
    return Container::Unsupported;
}

std::string errno_text(int code) { return std::strerror(code); }

TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

void set_id3_text(TagLib::ID3v2::Tag& tag, const char* frame_id, const std::string& value)
{
    tag.removeFrames(frame_id);
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(frame_id, TagLib::String::UTF8);
    frame->setText(utf8(value));
    tag.addFrame(frame);  // the tag owns it from here
}

// Keeps a file's ID3v2.3 tag at version 3: older players read nothing newer.
TagLib::ID3v2::Version id3_version_of(TagLib::ID3v2::Tag* tag)
{
    if (tag && tag->header() && tag->header()->majorVersion() == 3)
        return TagLib::ID3v2::v3;
    return TagLib::ID3v2::v4;
}

void set_id3(TagLib::ID3v2::Tag& tag, const TagValues& values)
{
    set_id3_text(tag, "TKEY", values.key);
    set_id3_text(tag, "TBPM", std::to_string(values.bpm));
}

void set_xiph(TagLib::Ogg::XiphComment& comment, const TagValues& values)
{
    comment.addField("KEY", utf8(values.key), true);
    comment.addField("BPM", utf8(std::to_string(values.bpm)), true);
}

// What a tag write must leave as it was: every tag value but ours, and the pictures.
struct Snapshot {
    TagLib::PropertyMap properties;
    TagLib::StringList unsupported;
    size_t pictures = 0;
    size_t picture_bytes = 0;

    bool operator==(const Snapshot& other) const
    {
        return properties == other.properties && unsupported == other.unsupported &&
               pictures == other.pictures && picture_bytes == other.picture_bytes;
    }
};

// Our fields in the tag we write: ID3v2 TKEY/TBPM, Vorbis KEY/BPM, MP4 tmpo and initialkey.
void drop_our_fields(Snapshot& snapshot)
{
    for (const char* ours :
         {"ID3v2:INITIALKEY", "ID3v2:BPM", "XIPH:KEY", "XIPH:BPM", "MP4:BPM", "MP4:INITIALKEY"})
        snapshot.properties.erase(ours);
    TagLib::StringList kept;
    for (const auto& name : snapshot.unsupported)
        if (name != "MP4:" + TagLib::String(MP4_KEY_ITEM))
            kept.append(name);
    snapshot.unsupported = kept;
}

void add_id3_pictures(Snapshot& snapshot, TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return;
    for (const auto* frame : tag->frameList("APIC")) {
        ++snapshot.pictures;
        snapshot.picture_bytes += frame->size();
    }
}

void add_flac_pictures(Snapshot& snapshot, const TagLib::List<TagLib::FLAC::Picture*>& pictures)
{
    for (const auto* picture : pictures) {
        ++snapshot.pictures;
        snapshot.picture_bytes += picture->data().size();
    }
}

void add_properties(Snapshot& snapshot, const char* where, const TagLib::Tag* tag)
{
    if (!tag)
        return;
    const TagLib::PropertyMap properties = tag->properties();
    for (const auto& [name, values] : properties)
        snapshot.properties.insert(TagLib::String(where) + ":" + name, values);
    for (const auto& name : properties.unsupportedData())
        snapshot.unsupported.append(TagLib::String(where) + ":" + name);
}

// Each tag of the file on its own: a file's merged view changes when a tag is added
// in front of one it already had (an ID3v2 tag beside a WAV's INFO list, say).
template <class File>
Snapshot snapshot_of(File& file)
{
    Snapshot snapshot;
    if constexpr (std::is_same_v<File, TagLib::MPEG::File>) {
        add_properties(snapshot, "ID3v2", file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
        add_properties(snapshot, "ID3v1", file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr);
        add_properties(snapshot, "APE", file.hasAPETag() ? file.APETag() : nullptr);
        add_id3_pictures(snapshot, file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
    } else if constexpr (std::is_same_v<File, TagLib::RIFF::WAV::File>) {
        add_properties(snapshot, "ID3v2", file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
        add_properties(snapshot, "INFO", file.hasInfoTag() ? file.InfoTag() : nullptr);
        add_id3_pictures(snapshot, file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
    } else if constexpr (std::is_same_v<File, TagLib::RIFF::AIFF::File>) {
        add_properties(snapshot, "ID3v2", file.hasID3v2Tag() ? file.tag() : nullptr);
        add_id3_pictures(snapshot, file.hasID3v2Tag() ? file.tag() : nullptr);
    } else if constexpr (std::is_same_v<File, TagLib::FLAC::File>) {
        add_properties(snapshot, "XIPH", file.hasXiphComment() ? file.xiphComment() : nullptr);
        add_properties(snapshot, "ID3v2", file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
        add_properties(snapshot, "ID3v1", file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr);
        add_flac_pictures(snapshot, file.pictureList());
    } else if constexpr (std::is_same_v<File, TagLib::MP4::File>) {
        add_properties(snapshot, "MP4", file.tag());
        if (file.tag())
            for (const auto& cover : file.tag()->item("covr").toCoverArtList()) {
                ++snapshot.pictures;
                snapshot.picture_bytes += cover.data().size();
            }
    } else {
        add_properties(snapshot, "XIPH", file.tag());
        if (file.tag())
            add_flac_pictures(snapshot, file.tag()->pictureList());
    }
    drop_our_fields(snapshot);
    return snapshot;
}

// The first field that differs, for the message.
std::string first_difference(const Snapshot& before, const Snapshot& after)
{
    for (const auto& [name, values] : before.properties)
        if (!after.properties.contains(name) || after.properties[name] != values)
            return name.to8Bit(true);
    for (const auto& [name, values] : after.properties)
        if (!before.properties.contains(name))
            return name.to8Bit(true);
    if (before.pictures != after.pictures || before.picture_bytes != after.picture_bytes)
        return "pictures";
    return "fields the tag library does not name";
}

// Frames whose text TagLib could not decode (invalid UTF-8, say) would be written
// back emptied; an extended header of version 2.3 is read at the wrong size and the
// frames after it are lost; a frame TagLib cannot take stops its reading, and the
// frames after it would be lost too (they are then what is left where padding should be).
std::string id3_problem(TagLib::ID3v2::Tag* tag, cli::CheckedFdStream* tag_at_start)
{
    if (!tag || !tag->header())
        return {};
    if (tag->header()->extendedHeader())
        return "its ID3v2 tag has an extended header, which would not be kept";
    const unsigned long header_size = tag->header()->majorVersion() < 3 ? 6 : 10;
    unsigned long parsed = 0;
    for (auto* frame : tag->frameList()) {
        const unsigned long at = TagLib::ID3v2::Header::size() + parsed;
        // The size as read: rendering the frame sets it to the rendered size.
        const unsigned long size = frame->size();
        parsed += header_size + size;
        if (!dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
            continue;
        const TagLib::ByteVector rendered = frame->render().mid(header_size);
        // A terminating null (one or two bytes) is not written back; anything else that
        // differs is text TagLib could not decode (invalid UTF-8, say).
        bool same = rendered.size() + 2 >= size && rendered.size() <= size;
        if (same && tag_at_start) {
            tag_at_start->seek(static_cast<long>(at + header_size));
            const TagLib::ByteVector raw = tag_at_start->readBlock(size);
            same = raw.startsWith(rendered) && std::all_of(raw.begin() + rendered.size(), raw.end(),
                                                           [](char c) { return c == 0; });
        }
        if (!same)
            return "its ID3v2 frame " + std::string(frame->frameID().data(), 4) +
                   " holds text that could not be read, which would be lost";
    }
    if (tag_at_start) {
        const unsigned long size = tag->header()->tagSize();
        if (parsed < size) {
            tag_at_start->seek(static_cast<long>(TagLib::ID3v2::Header::size() + parsed));
            const TagLib::ByteVector rest =
                tag_at_start->readBlock(static_cast<unsigned long>(size - parsed));
            if (std::any_of(rest.begin(), rest.end(), [](char c) { return c != 0; }))
                return "part of its ID3v2 tag could not be read and would be lost";
        }
    }
    return {};
}

// TagLib drops a comment block whose count of comments is too large and a picture
// block it cannot read; the FLAC library reads both, so the two must agree.
std::string flac_problem(TagLib::FLAC::File& file, const std::string& path)
{
    FLAC__Metadata_SimpleIterator* it = FLAC__metadata_simple_iterator_new();
    if (!it)
        return "out of memory";
    std::string problem;
    size_t pictures = 0;
    long comments = -1;
    long comment_bytes = -1;
    if (!FLAC__metadata_simple_iterator_init(it, path.c_str(), true, false)) {
        problem = "its FLAC metadata could not be read";
    } else {
        do {
            const FLAC__MetadataType type = FLAC__metadata_simple_iterator_get_block_type(it);
            if (type == FLAC__METADATA_TYPE_PICTURE)
                ++pictures;
            if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
                FLAC__StreamMetadata* block = FLAC__metadata_simple_iterator_get_block(it);
                if (!block) {
                    problem = "its comment block is damaged";
                    break;
                }
                comments = static_cast<long>(block->data.vorbis_comment.num_comments);
                comment_bytes =
                    static_cast<long>(FLAC__metadata_simple_iterator_get_block_length(it));
                FLAC__metadata_object_delete(block);
            }
        } while (FLAC__metadata_simple_iterator_next(it));
    }
    FLAC__metadata_simple_iterator_delete(it);
    if (!problem.empty())
        return problem;
    if (pictures != file.pictureList().size())
        return "one of its pictures is damaged and would be lost";
    long read = 0;
    long rendered = 0;
    if (TagLib::Ogg::XiphComment* comment = file.xiphComment(false)) {
        for (const auto& field : comment->fieldListMap())
            read += static_cast<long>(field.second.size());
        rendered = static_cast<long>(comment->render(false).size());
    }
    // What TagLib read, written back, must fill the block as it was.
    if (comments >= 0 && (comments != read || comment_bytes != rendered))
        return "its comment block is damaged (" + std::to_string(comments) + " comments in " +
               std::to_string(comment_bytes) + " bytes, " + std::to_string(read) + " readable in " +
               std::to_string(rendered) + ")";
    return {};
}

bool starts_with_id3(cli::CheckedFdStream& stream)
{
    stream.seek(0);
    return stream.readBlock(3) == TagLib::ByteVector("ID3", 3);
}

std::string pre_check(TagLib::MPEG::File& file, cli::CheckedFdStream& stream, const std::string&)
{
    return id3_problem(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr,
                       starts_with_id3(stream) ? &stream : nullptr);
}
// The size a RIFF (or AIFF) file gives itself must be the file's: a WAV written through
// a pipe leaves it unset, and TagLib would then write a wrong one that strict readers
// refuse. Checked before the write and again on the tagged copy.
std::string container_size_problem(cli::CheckedFdStream& stream, bool big_endian)
{
    stream.seek(0);
    const TagLib::ByteVector head = stream.readBlock(8);
    const long length = stream.length();
    if (head.size() < 8)
        return "it is too short";
    const auto declared = static_cast<long>(head.toUInt(4, big_endian)) + 8;
    if (declared != length)
        return "the size it gives itself (" + std::to_string(declared) +
               " bytes) is not its size (" + std::to_string(length) +
               "), as when written through a pipe";
    return {};
}

std::string pre_check(TagLib::RIFF::WAV::File& file, cli::CheckedFdStream& stream,
                      const std::string&)
{
    if (std::string problem = container_size_problem(stream, false); !problem.empty())
        return problem;
    return id3_problem(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr, nullptr);
}
std::string pre_check(TagLib::RIFF::AIFF::File& file, cli::CheckedFdStream& stream,
                      const std::string&)
{
    if (std::string problem = container_size_problem(stream, true); !problem.empty())
        return problem;
    return id3_problem(file.hasID3v2Tag() ? file.tag() : nullptr, nullptr);
}
std::string pre_check(TagLib::FLAC::File& file, cli::CheckedFdStream&, const std::string& path)
{
    return flac_problem(file, path);
}
template <class File>
std::string pre_check(File&, cli::CheckedFdStream&, const std::string&)
{
    return {};
}

std::string post_check(TagLib::RIFF::WAV::File&, cli::CheckedFdStream& stream)
{
    return container_size_problem(stream, false);
}
std::string post_check(TagLib::RIFF::AIFF::File&, cli::CheckedFdStream& stream)
{
    return container_size_problem(stream, true);
}
template <class File>
std::string post_check(File&, cli::CheckedFdStream&)
{
    return {};
}

bool set_values(TagLib::MPEG::File& file, const TagValues& values)
{
    const auto version = id3_version_of(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
    set_id3(*file.ID3v2Tag(true), values);
    // ID3v1 and APE tags are left as they are.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                     TagLib::File::DoNotDuplicate);
}
bool set_values(TagLib::RIFF::WAV::File& file, const TagValues& values)
{
    const auto version = id3_version_of(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!tag)
        return false;
    set_id3(*tag, values);
    return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, version);
}
bool set_values(TagLib::RIFF::AIFF::File& file, const TagValues& values)
{
    const auto version = id3_version_of(file.hasID3v2Tag() ? file.tag() : nullptr);
    TagLib::ID3v2::Tag* tag = file.tag();
    if (!tag)
        return false;
    set_id3(*tag, values);
    return file.save(version);
}
bool set_values(TagLib::FLAC::File& file, const TagValues& values)
{
    set_xiph(*file.xiphComment(true), values);
    return file.save();
}
template <class OggFile>
bool set_values(OggFile& file, const TagValues& values)
{
    if (!file.tag())
        return false;
    set_xiph(*file.tag(), values);
    return file.save();
}
bool set_values(TagLib::MP4::File& file, const TagValues& values)
{
    TagLib::MP4::Tag* tag = file.tag();
    if (!tag)
        return false;
    tag->setItem("tmpo", TagLib::MP4::Item(static_cast<int>(std::clamp(values.bpm, 0L, 65535L))));
    tag->setItem(MP4_KEY_ITEM, TagLib::MP4::Item(TagLib::StringList(utf8(values.key))));
    return file.save();
}

template <class File>
File open_with(cli::CheckedFdStream& stream)
{
    if constexpr (std::is_same_v<File, TagLib::MPEG::File> ||
                  std::is_same_v<File, TagLib::FLAC::File>)
        return File(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
    else
        return File(&stream, true);
}

// Tags the private copy in place. Empty when done; otherwise why the file is refused.
template <class File>
std::string tag_copy_as(int fd, const std::string& path, const TagValues& values)
{
    constexpr const char* NOT_ITS_KIND = "not a file of the kind its name says";
    Snapshot before;
    long audio_ms = 0;
    {
        cli::CheckedFdStream stream(fd, path);
        File file = open_with<File>(stream);
        if (!file.isValid())
            return NOT_ITS_KIND;
        if (std::string problem = pre_check(file, stream, path); !problem.empty())
            return problem;
        before = snapshot_of(file);
        audio_ms = file.audioProperties() ? file.audioProperties()->lengthInMilliseconds() : 0;
        const bool saved = set_values(file, values);
        if (stream.failed())
            return stream.error();
        if (!saved)
            return NOT_ITS_KIND;
    }
    if (::fsync(fd) != 0)
        return std::string("cannot write the copy: ") + std::strerror(errno);
    // Read back what was written: the same audio and every tag but ours as before.
    cli::CheckedFdStream stream(fd, path);
    File file = open_with<File>(stream);
    if (!file.isValid() || stream.failed())
        return "the tagged copy could not be read back";
    if (const Snapshot after = snapshot_of(file); !(after == before))
        return "other tags would not be kept as they are (" + first_difference(before, after) + ")";
    if ((file.audioProperties() ? file.audioProperties()->lengthInMilliseconds() : 0) != audio_ms)
        return "the tagged copy's audio would not be the same";
    if (std::string problem = post_check(file, stream); !problem.empty())
        return "the tagged copy would be damaged: " + problem;
    return {};
}

std::string tag_copy(int fd, const std::string& path, Container container, const TagValues& values)
{
    switch (container) {
    case Container::Mpeg: return tag_copy_as<TagLib::MPEG::File>(fd, path, values);
    case Container::Wav: return tag_copy_as<TagLib::RIFF::WAV::File>(fd, path, values);
    case Container::Aiff: return tag_copy_as<TagLib::RIFF::AIFF::File>(fd, path, values);
    case Container::Flac: return tag_copy_as<TagLib::FLAC::File>(fd, path, values);
    case Container::OggVorbis: return tag_copy_as<TagLib::Ogg::Vorbis::File>(fd, path, values);
    case Container::OggOpus: return tag_copy_as<TagLib::Ogg::Opus::File>(fd, path, values);
    case Container::Mp4: return tag_copy_as<TagLib::MP4::File>(fd, path, values);
    case Container::Unsupported: break;
    }
    return "no key and tempo tags for this kind of file";
}

constexpr const char* COPY_MARK = ".tonvale-";

// The private copy beside the original; removed unless it has been renamed over it.
// A signal that ends the process removes it too; one left by a kill is recognised by
// its name, which holds the writing process's id, at the next write into its folder.
class TempCopy {
public:
    explicit TempCopy(const fs::path& original)
    {
        std::string name(1, '.');
        name += original.filename().string();
        name += COPY_MARK;
        name += std::to_string(::getpid());
        name += "-XXXXXX";
        std::string pattern = (original.parent_path() / name).string();
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            throw TagError("cannot create a temporary copy in '" + original.parent_path().string() +
                           "': " + errno_text(errno));
        fd_ = fd;
        path_ = pattern;
        track_temporary(path_);
    }
    ~TempCopy()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_)
            ::unlink(path_.c_str());
        untrack_temporary(path_);
    }
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void close_fd()
    {
        if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0)
            throw TagError("cannot write '" + path_ + "': " + errno_text(errno));
    }
    void rename_over(const fs::path& original)
    {
        if (::rename(path_.c_str(), original.c_str()) != 0)
            throw TagError("cannot replace '" + original.string() + "': " + errno_text(errno));
        committed_ = true;
    }

private:
    int fd_ = -1;
    std::string path_;
    bool committed_ = false;
};

// A copy left behind by a process that no longer runs: ".NAME.tonvale-PID-XXXXXX",
// or ".NAME.tonvale-XXXXXX" as older versions named it, once it is an hour old.
bool is_stale_copy(const std::string& name, const struct stat& st)
{
    const size_t mark = name.rfind(COPY_MARK);
    if (name.empty() || name[0] != '.' || mark == std::string::npos || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
        return false;
    const std::string tail = name.substr(mark + std::strlen(COPY_MARK));
    const size_t dash = tail.find('-');
    if (dash == std::string::npos)
        return tail.size() == 6 && st.st_ctime + 3600 < ::time(nullptr);
    if (dash == 0 || tail.size() != dash + 7 ||
        !std::all_of(tail.begin(), tail.begin() + static_cast<long>(dash),
                     [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const long pid = std::strtol(tail.substr(0, dash).c_str(), nullptr, 10);
    return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
}

// Once per folder and run: copies a killed run could not remove.
void remove_stale_copies(const fs::path& folder)
{
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        const std::lock_guard lock(mutex);
        if (!done.insert(folder.string()).second)
            return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (std::strstr(entry->d_name, COPY_MARK) &&
            ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            is_stale_copy(entry->d_name, st))
            ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// TagLib runs in a child process: a file that makes it crash (a stack overflowed by
// thousands of nested boxes or frames, say) or hang then fails alone, and the run goes
// on. Nesting depth is bounded only by the file's size, so no fixed stack would do.
std::string tag_copy_isolated(int fd, const std::string& path, Container container,
                              const TagValues& values)
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return "cannot start the tag writer: " + errno_text(errno);
    const pid_t child = ::fork();
    if (child < 0) {
        const int code = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return "cannot start the tag writer: " + errno_text(code);
    }
    if (child == 0) {
        ::close(pipe_fds[0]);
        // A crash ends the child at once (a sanitizer's report of an overflowed stack
        // would take seconds); the parent names the signal.
        ::signal(SIGSEGV, SIG_DFL);
        ::signal(SIGBUS, SIG_DFL);
        std::string message;
        try {
            message = tag_copy(fd, path, container, values);
        } catch (const std::exception& e) {
            message = e.what();
        }
        const char* data = message.data();
        for (size_t left = message.size(); left > 0;) {
            const ssize_t n = ::write(pipe_fds[1], data, left);
            if (n <= 0)
                break;
            data += n;
            left -= static_cast<size_t>(n);
        }
        ::_exit(message.empty() ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string message;
    // A tag write of even a large file takes seconds; ten minutes means it never ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            ::kill(child, SIGKILL);
            break;
        }
        pollfd p{pipe_fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        message.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out)
        return "the tag library did not finish with this file";
    if (WIFSIGNALED(status))
        return "the tag library failed on this file (signal " + std::to_string(WTERMSIG(status)) +
               ")";
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && message.empty()))
        return "the tag library failed on this file";
    return message;
}

// Extended attributes, POSIX ACLs among them, go onto the copy; one that cannot be
// kept refuses the write instead of dropping it.
void copy_attributes(int from, int to, const std::string& path)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) {
        if (errno == ENOTSUP)
            return;
        throw TagError("cannot read the attributes of '" + path + "': " + errno_text(errno));
    }
    std::vector<char> names(static_cast<size_t>(size) + 1);
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got < 0)
        throw TagError("cannot read the attributes of '" + path + "': " + errno_text(errno));
    for (const char* name = names.data(); name < names.data() + got;
         name += std::strlen(name) + 1) {
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        std::vector<char> value(static_cast<size_t>(std::max<ssize_t>(length, 0)) + 1);
        const ssize_t read = length < 0 ? -1 : ::fgetxattr(from, name, value.data(), value.size());
        if (read < 0 || ::fsetxattr(to, name, value.data(), static_cast<size_t>(read), 0) != 0)
            throw TagError("'" + path + "' has an attribute (" + name +
                           ") that a rewritten file would not keep");
    }
}

void copy_bytes(int from, int to, const std::string& what)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw TagError("cannot read '" + what + "': " + errno_text(errno));
        }
        if (got == 0)
            return;
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(to, buffer + written, static_cast<size_t>(got - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw TagError("cannot copy '" + what + "': " + errno_text(errno));
            }
            written += n;
        }
    }
}

void sync_folder(const fs::path& folder)
{
    const theory::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

}  // namespace

TagFields tag_fields_for(const std::string& path, const TagValues& values)
{
    const std::string bpm = std::to_string(values.bpm);
    switch (container_of(path)) {
    case Container::Mpeg:
    case Container::Wav:
    case Container::Aiff: return {{"TKEY", values.key}, {"TBPM", bpm}};
    case Container::Flac:
    case Container::OggVorbis:
    case Container::OggOpus: return {{"KEY", values.key}, {"BPM", bpm}};
    case Container::Mp4: return {{"tmpo", bpm}, {"initialkey", values.key}};
    case Container::Unsupported: break;
    }
    throw TagError("no key and tempo tags for this kind of file ('" +
                   fs::path(path).extension().string() + "')");
}

TagFields write_tags_safely(const std::string& path, const TagValues& values,
                            const TagWriteOptions& options)
{
    TagFields fields = tag_fields_for(path, values);
    std::error_code ec;
    // Through a link to the file itself, so the link keeps pointing at it.
    const fs::path target = fs::canonical(path, ec);
    if (ec)
        throw TagError("cannot find '" + path + "': " + ec.message());

    // A FIFO or device in a music folder must neither hang the run nor be replaced.
    theory::FileDescriptor original;
    try {
        original = theory::open_regular_file(target.string());
    } catch (const theory::FileAccessError& e) {
        throw TagError(e.what());
    }
    struct stat before {};
    if (::fstat(original.get(), &before) != 0)
        throw TagError("cannot inspect '" + path + "': " + errno_text(errno));
    if (!S_ISREG(before.st_mode))
        throw TagError("'" + path + "' is not a regular file");
    // Root may write anything; the owner's write bit still says "leave this alone".
    if ((before.st_mode & S_IWUSR) == 0)
        throw TagError("'" + path + "' is read-only");
    // A copy renamed over another user's file would become ours: never take it over.
    if (::geteuid() != 0 &&
        (before.st_uid != ::geteuid() || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS)))
        throw TagError("'" + path + "' belongs to another user or may not be written by you");
    if (before.st_nlink > 1)
        throw TagError("'" + path + "' has other hard links, which a replaced file would lose");

    remove_stale_copies(target.parent_path());
    TempCopy copy(target);
    copy_bytes(original.get(), copy.fd(), path);
    if (::fsync(copy.fd()) != 0)
        throw TagError("cannot write '" + copy.path() + "': " + errno_text(errno));

    const std::string problem =
        tag_copy_isolated(copy.fd(), copy.path(), container_of(path), values);
    if (!problem.empty())
        throw TagError("cannot write tags into '" + path + "': " + problem);

    // TagLib wrote through its own stream; the owner, permissions and times go on ours.
    if ((before.st_uid != ::geteuid() || before.st_gid != ::getegid()) &&
        ::fchown(copy.fd(), before.st_uid, before.st_gid) != 0)
        throw TagError("'" + path + "' has an owner or group a rewritten file would not keep");
    if (::fchmod(copy.fd(), before.st_mode & 07777) != 0)
        throw TagError("cannot set permissions on '" + copy.path() + "': " + errno_text(errno));
    copy_attributes(original.get(), copy.fd(), path);
    struct stat made {};
    if (::fstat(copy.fd(), &made) != 0 || made.st_uid != before.st_uid ||
        made.st_gid != before.st_gid || (made.st_mode & 07777) != (before.st_mode & 07777))
        throw TagError("'" + path +
                       "' has an owner, group or permissions a rewritten file "
                       "would not keep");
    if (options.keep_modification_time) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        if (::futimens(copy.fd(), times) != 0)
            throw TagError("cannot set times on '" + copy.path() + "': " + errno_text(errno));
    }
    if (::fsync(copy.fd()) != 0)
        throw TagError("cannot write '" + copy.path() + "': " + errno_text(errno));
    copy.close_fd();

    if (options.before_replace)
        options.before_replace();
    // The file at the path may have changed while we worked, by another program that
    // even kept its modification time; never replace someone else's edit.
    struct stat now {};
    if (::stat(target.c_str(), &now) != 0 || now.st_dev != before.st_dev ||
        now.st_ino != before.st_ino || now.st_size != before.st_size ||
        now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
        now.st_ctim.tv_sec != before.st_ctim.tv_sec ||
        now.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
        throw TagError("'" + path + "' changed while its tags were written; left as it is");

    copy.rename_over(target);
    sync_folder(target.parent_path());
    return fields;
}

}  // namespace cli
