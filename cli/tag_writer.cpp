#include "tag_writer.h"

#include "core/io/regular_file.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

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

// Tags the file at path (the private copy) in place; false when TagLib cannot.
bool tag_file(const char* path, Container container, const TagValues& values)
{
    switch (container) {
    case Container::Mpeg: {
        TagLib::MPEG::File file(path, false);
        if (!file.isValid())
            return false;
        const bool had_tag = file.hasID3v2Tag();
        const auto version = id3_version_of(had_tag ? file.ID3v2Tag() : nullptr);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        set_id3(*tag, values);
        // ID3v1 and APE tags are left as they are.
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                         TagLib::File::DoNotDuplicate);
    }
    case Container::Wav: {
        TagLib::RIFF::WAV::File file(path, false);
        if (!file.isValid())
            return false;
        const auto version = id3_version_of(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        if (!tag)
            return false;
        set_id3(*tag, values);
        return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, version);
    }
    case Container::Aiff: {
        TagLib::RIFF::AIFF::File file(path, false);
        if (!file.isValid())
            return false;
        const auto version = id3_version_of(file.hasID3v2Tag() ? file.tag() : nullptr);
        TagLib::ID3v2::Tag* tag = file.tag();
        if (!tag)
            return false;
        set_id3(*tag, values);
        return file.save(version);
    }
    case Container::Flac: {
        TagLib::FLAC::File file(path, false);
        if (!file.isValid())
            return false;
        set_xiph(*file.xiphComment(true), values);
        return file.save();
    }
    case Container::OggVorbis: {
        TagLib::Ogg::Vorbis::File file(path, false);
        if (!file.isValid() || !file.tag())
            return false;
        set_xiph(*file.tag(), values);
        return file.save();
    }
    case Container::OggOpus: {
        TagLib::Ogg::Opus::File file(path, false);
        if (!file.isValid() || !file.tag())
            return false;
        set_xiph(*file.tag(), values);
        return file.save();
    }
    case Container::Mp4: {
        TagLib::MP4::File file(path, false);
        if (!file.isValid() || !file.tag())
            return false;
        TagLib::MP4::Tag* tag = file.tag();
        tag->setItem("tmpo",
                     TagLib::MP4::Item(static_cast<int>(std::clamp(values.bpm, 0L, 65535L))));
        tag->setItem(MP4_KEY_ITEM, TagLib::MP4::Item(TagLib::StringList(utf8(values.key))));
        return file.save();
    }
    case Container::Unsupported: break;
    }
    return false;
}

// The private copy beside the original; removed unless it has been renamed over it.
class TempCopy {
public:
    explicit TempCopy(const fs::path& original)
    {
        // Hidden, and named after the file so that a copy left by a crash is recognisable.
        std::string name(1, '.');
        name += original.filename().string();
        name += ".tonvale-XXXXXX";
        std::string pattern = (original.parent_path() / name).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw TagError("cannot create a temporary copy in '" + original.parent_path().string() +
                           "': " + errno_text(errno));
        fd_ = fd;
        path_ = pattern;
    }
    ~TempCopy()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_)
            ::unlink(path_.c_str());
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
    if (before.st_nlink > 1)
        throw TagError("'" + path + "' has other hard links, which a replaced file would lose");

    TempCopy copy(target);
    copy_bytes(original.get(), copy.fd(), path);
    if (::fsync(copy.fd()) != 0)
        throw TagError("cannot write '" + copy.path() + "': " + errno_text(errno));

    if (!tag_file(copy.path().c_str(), container_of(path), values))
        throw TagError("cannot write tags into '" + path +
                       "': not a file of the kind its name says");

    // TagLib wrote through its own handle; the permissions and times go on ours.
    if (::fchmod(copy.fd(), before.st_mode & 07777) != 0)
        throw TagError("cannot set permissions on '" + copy.path() + "': " + errno_text(errno));
    if (::fchown(copy.fd(), before.st_uid, before.st_gid) != 0 && errno != EPERM)
        throw TagError("cannot set the owner of '" + copy.path() + "': " + errno_text(errno));
    if (options.keep_modification_time) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        if (::futimens(copy.fd(), times) != 0)
            throw TagError("cannot set times on '" + copy.path() + "': " + errno_text(errno));
    }
    if (::fsync(copy.fd()) != 0)
        throw TagError("cannot write '" + copy.path() + "': " + errno_text(errno));
    copy.close_fd();

    // The original may have changed while we worked; never replace someone else's edit.
    struct stat now {};
    if (::stat(target.c_str(), &now) != 0 || now.st_ino != before.st_ino ||
        now.st_size != before.st_size || now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        throw TagError("'" + path + "' changed while its tags were written; left as it is");

    copy.rename_over(target);
    sync_folder(target.parent_path());
    return fields;
}

}  // namespace cli
