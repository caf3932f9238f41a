/*
 * Keeps rendered notes on disk, one file per identity, named by the checksum of the identity text.
 * NoteCache::create hands out a CachedNotesWriter that appends each note's raw float samples to a
 * temporary file. Its finish then writes the index (magic, identity, entries) and a footer (index
 * offset, index checksum, footer magic), renames the temporary over the target and trims the
 * folder. NoteCache::open reads the footer from the end and checks the index's checksum, identity
 * and bounds before keeping the entries, deleting the file on any mismatch. CachedNotes::read then
 * fetches single notes and checks each one's checksum, and trim removes the files whose
 * modification time, refreshed by open, is oldest.
 */
#include "core/sound/note_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <system_error>

namespace sound {

namespace fs = std::filesystem;

namespace {

constexpr char INDEX_MAGIC[8] = {'T', 'V', 'N', 'O', 'T', 'E', 'S', '1'};
constexpr char FOOTER_MAGIC[8] = {'T', 'V', 'N', 'O', 'T', 'E', 'N', 'D'};
// Footer layout: index offset, index checksum, then FOOTER_MAGIC, 24 bytes.
constexpr std::size_t FOOTER_BYTES = 8 + 8 + 8;
// Entry layout as written by put, field by field with no padding: int32 key, then offset, sample
// count and checksum as uint64, 28 bytes.
constexpr std::size_t ENTRY_BYTES = 4 + 8 + 8 + 8;
constexpr const char* EXTENSION = ".notes";
// Limits no honest file reaches: a whole keyboard of notes of a minute each at 192 kHz.
constexpr std::uint32_t MAX_NOTES = 128;
// 60 s at 192000 Hz is 11,520,000 samples; it caps both max_note_samples and what open accepts for
// one note.
constexpr std::uint64_t MAX_SAMPLES = 60ull * 192000;
constexpr std::uint32_t MAX_IDENTITY = 64 * 1024;

// Appends the raw bytes of value in the machine's byte order, the same layout Reader::get copies
// back.
template <typename T>
void put(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Reads fixed-size values from a byte string, remembering when it ran short.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    template <typename T>
    T get()
    {
        T value{};
        // A short read leaves the position unchanged, returns a zeroed value and sets a flag that
        // stays set, so callers may do several reads and check ok() once.
        if (at_ + sizeof(T) > bytes_.size()) {
            short_ = true;
            return value;
        }
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    std::string text(std::size_t length)
    {
        if (at_ + length > bytes_.size()) {
            short_ = true;
            return {};
        }
        std::string out = bytes_.substr(at_, length);
        at_ += length;
        return out;
    }
    bool ok() const { return !short_; }
    // Lets open reject an index with bytes left over after its last entry.
    bool at_end() const { return at_ == bytes_.size(); }

private:
    // Only a reference: the string must outlive the Reader, as the locals footer and index do in
    // open.
    const std::string& bytes_;
    std::size_t at_ = 0;
    bool short_ = false;
};

// Errors are ignored; a file already gone is no failure here.
void remove_quietly(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

// A folder the cache may use: a real folder of the running user's, not a link to one
// (a link could send the files, and the trim's deletions, anywhere).
bool folder_is_ours(const fs::path& dir)
{
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails S_ISDIR, as does a folder whose
    // owner is not the effective user.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// A regular file (not a link) that ends with the cache's footer and whose index begins
// with its magic: what the trim may remove.
bool is_cache_file(const fs::path& path)
{
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a FIFO from blocking it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    char footer[FOOTER_BYTES];
    char magic[sizeof INDEX_MAGIC];
    // The file must hold at least a footer and an index magic; the footer's last eight bytes, from
    // offset 16, are its magic.
    bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_size >= static_cast<off_t>(FOOTER_BYTES + sizeof INDEX_MAGIC) &&
                ::pread(fd, footer, sizeof footer, st.st_size - static_cast<off_t>(FOOTER_BYTES)) ==
                    static_cast<ssize_t>(sizeof footer) &&
                std::memcmp(footer + 16, FOOTER_MAGIC, 8) == 0;
    if (ours) {
        std::uint64_t index_offset = 0;
        std::memcpy(&index_offset, footer, sizeof index_offset);
        // The footer's first word is the index offset; the index there must start with
        // INDEX_MAGIC.
        ours = index_offset < static_cast<std::uint64_t>(st.st_size) &&
               ::pread(fd, magic, sizeof magic, static_cast<off_t>(index_offset)) ==
                   static_cast<ssize_t>(sizeof magic) &&
               std::memcmp(magic, INDEX_MAGIC, sizeof magic) == 0;
    }
    ::close(fd);
    return ours;
}

}  // namespace

std::uint64_t note_checksum(const void* data, std::size_t bytes)
{
    // Word at a time: a cache read must cost far less than the render it saves.
    const auto* p = static_cast<const unsigned char*>(data);
    // Seeding with the length separates inputs that differ only in trailing zero bytes; memcpy
    // reads unaligned words without undefined behaviour.
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ bytes;
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    // Tail bytes come one at a time: 13 bytes give one word step and five byte steps.
    for (; i < bytes; ++i)
        h = (h ^ p[i]) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

std::uint64_t max_note_samples(int fs, double hold_s, double release_s)
{
    const double seconds = std::max(0.0, hold_s) + std::max(0.0, release_s);
    // Negative lengths and rates count as zero, so the least result is 16384. Example: 44100 Hz,
    // hold 1 s, release 0.5 s gives 1.5 × 44100 × 1.1 + 16384 = 89149.
    const double samples = seconds * std::max(fs, 0) * 1.1 + 16384.0;
    // The comparison is made in double, before the cast, so a huge value never overflows the
    // conversion.
    return samples >= static_cast<double>(MAX_SAMPLES) ? MAX_SAMPLES
                                                       : static_cast<std::uint64_t>(samples);
}

std::optional<std::string> note_identity(const std::string& soundfont_path, int bank, int program,
                                         int fs, double hold_s, double release_s, int velocity)
{
    std::error_code ec;
    // canonical resolves links and relative parts, so two spellings of one soundfont share a file.
    const fs::path path = fs::canonical(soundfont_path, ec);
    if (ec)
        return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    const auto modified = fs::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    std::ostringstream id;
    // A replaced soundfont changes size or time, and a new NOTE_RENDER_VERSION changes the text;
    // either gives another checksum, so another file name.
    id << "render " << NOTE_RENDER_VERSION << "\nsoundfont " << path.string() << "\nsize " << size
       << "\nmodified " << modified.time_since_epoch().count() << "\npreset " << bank << ' '
       << program << "\nrate " << fs << "\nshape " << hold_s << ' ' << release_s << ' ' << velocity
       << '\n';
    return id.str();
}

NoteCache::NoteCache(fs::path dir, std::uintmax_t max_bytes)
    : dir_(std::move(dir)), max_bytes_(max_bytes)
{
}

fs::path NoteCache::file_for(const std::string& identity) const
{
    char name[32];
    // Sixteen hex digits of the identity's checksum. Two identities that collide share a name, but
    // open compares the stored identity and treats a mismatch as damage.
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(note_checksum(identity.data(), identity.size())));
    return dir_ / (std::string(name) + EXTENSION);
}

std::unique_ptr<CachedNotes> NoteCache::open(const std::string& identity,
                                             std::uint64_t longest_note) const
{
    if (!folder_is_ours(dir_))
        return nullptr;
    const fs::path path = file_for(identity);
    struct stat st {};
    // lstat, so a link in the file's place is refused rather than followed.
    if (::lstat(path.c_str(), &st) != 0)
        return nullptr;
    if (!S_ISREG(st.st_mode))
        return nullptr;  // not ours to read or remove
    const auto size = static_cast<std::uint64_t>(st.st_size);
    auto notes = std::unique_ptr<CachedNotes>(new CachedNotes);
    notes->file_.open(path, std::ios::binary);
    // Drops what was read and deletes the file, so the next create replaces it; the nullptr
    // converts to the empty unique_ptr.
    auto damaged = [&] {
        notes.reset();
        remove_quietly(path);
        return nullptr;
    };
    // The files this cache writes are never sparse nor larger than the whole cache: a
    // file claiming gigabytes over a few blocks on disk would have every note read whole.
    const auto on_disk = static_cast<std::uint64_t>(st.st_blocks) * 512;
    // Example: a file of 1 GiB that takes 4096 bytes on disk fails on_disk + 65536 < size and is
    // removed.
    if (!notes->file_ || size < FOOTER_BYTES || size > max_bytes_ || on_disk + 65536 < size)
        return damaged();
    // The clamp keeps entry.samples * sizeof(float) below overflow in the entry checks.
    longest_note = std::min(longest_note, MAX_SAMPLES);

    std::string footer(FOOTER_BYTES, '\0');
    notes->file_.seekg(static_cast<std::streamoff>(size - FOOTER_BYTES));
    notes->file_.read(footer.data(), static_cast<std::streamsize>(footer.size()));
    Reader foot(footer);
    const auto index_offset = foot.get<std::uint64_t>();
    const auto index_checksum = foot.get<std::uint64_t>();
    // The index must lie before the footer and be at most 65536 + 16 + 128 × 28 = 69136 bytes:
    // magic and two 32-bit counts, the identity and the entries.
    if (!notes->file_ || !foot.ok() || std::memcmp(footer.data() + 16, FOOTER_MAGIC, 8) != 0 ||
        index_offset > size - FOOTER_BYTES ||
        size - FOOTER_BYTES - index_offset > MAX_IDENTITY + 16 + MAX_NOTES * ENTRY_BYTES)
        return damaged();

    std::string index(size - FOOTER_BYTES - index_offset, '\0');
    notes->file_.seekg(static_cast<std::streamoff>(index_offset));
    notes->file_.read(index.data(), static_cast<std::streamsize>(index.size()));
    // The checksum is checked before any field is parsed, so a torn or altered index is never
    // trusted.
    if (!notes->file_ || note_checksum(index.data(), index.size()) != index_checksum)
        return damaged();
    Reader in(index);
    const std::string magic = in.text(sizeof INDEX_MAGIC);
    const auto identity_length = in.get<std::uint32_t>();
    if (!in.ok() || magic != std::string(INDEX_MAGIC, sizeof INDEX_MAGIC) ||
        identity_length > MAX_IDENTITY || in.text(identity_length) != identity)
        return damaged();
    const auto count = in.get<std::uint32_t>();
    if (!in.ok() || count > MAX_NOTES)
        return damaged();
    for (std::uint32_t i = 0; i < count; ++i) {
        CachedNotes::Entry entry;
        entry.midi = in.get<std::int32_t>();
        entry.offset = in.get<std::uint64_t>();
        entry.samples = in.get<std::uint64_t>();
        entry.checksum = in.get<std::uint64_t>();
        // The order matters: once offset ≤ index_offset holds, index_offset - offset cannot wrap,
        // so each note lies wholly before the index.
        if (!in.ok() || entry.midi < 0 || entry.midi > 127 || entry.samples > longest_note ||
            entry.offset > index_offset ||
            entry.samples * sizeof(float) > index_offset - entry.offset)
            return damaged();
        notes->entries_.push_back(entry);
    }
    if (!in.at_end())
        return damaged();
    // Used now: the last to be trimmed.
    std::error_code ec;
    // trim sorts by this time; a failure only makes the file look older.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    return notes;
}

std::vector<int> CachedNotes::keys() const
{
    std::vector<int> keys;
    for (const auto& entry : entries_)
        keys.push_back(entry.midi);
    return keys;
}

std::optional<Buffer> CachedNotes::read(int midi)
{
    // Only the first entry with this key is used; open does not reject duplicates.
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [midi](const Entry& e) { return e.midi == midi; });
    if (entry == entries_.end())
        return std::nullopt;
    Buffer note(entry->samples);
    // A failed or short earlier read leaves the stream failed, and every later seek and read would
    // fail without this.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(entry->offset));
    file_.read(reinterpret_cast<char*>(note.data()),
               static_cast<std::streamsize>(note.size() * sizeof(float)));
    // The file is kept; the caller renders this note again.
    if (!file_ || note_checksum(note.data(), note.size() * sizeof(float)) != entry->checksum)
        return std::nullopt;
    return note;
}

std::unique_ptr<CachedNotesWriter> NoteCache::create(const std::string& identity) const
{
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec || !folder_is_ours(dir_))
        return nullptr;
    static std::atomic<unsigned> serial{0};
    const fs::path target = file_for(identity);
    // The process id and the atomic serial keep temporary names apart across processes and
    // threads.
    const fs::path temporary =
        target.string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    auto writer = std::unique_ptr<CachedNotesWriter>(
        new CachedNotesWriter(*this, target, temporary, identity));
    if (!writer->data_)
        return nullptr;
    return writer;
}

void NoteCache::trim() const
{
    struct File {
        fs::path path;
        std::uintmax_t size;
        fs::file_time_type used;
    };
    std::vector<File> files;
    std::uintmax_t total = 0;
    std::error_code ec;
    if (!folder_is_ours(dir_))
        return;
    // Iteration stops at the first error, leaving what was counted so far.
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        // Temporary files end in their ".tmp…" suffix, not EXTENSION, so writes in progress are
        // never removed.
        if (it->path().extension() != EXTENSION || !is_cache_file(it->path()))
            continue;
        std::error_code entry_ec;
        const auto size = it->file_size(entry_ec);
        const auto used = it->last_write_time(entry_ec);
        if (entry_ec)
            continue;
        files.push_back({it->path(), size, used});
        total += size;
    }
    // Oldest first. Example: limit 400 MiB, files totalling 450 MiB, the two oldest of 30 and 25
    // MiB go, leaving 395 MiB.
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.used < b.used; });
    for (const File& file : files) {
        if (total <= max_bytes_)
            break;
        remove_quietly(file.path);
        total -= file.size;
    }
}

CachedNotesWriter::CachedNotesWriter(const NoteCache& cache, fs::path target, fs::path temporary,
                                     std::string identity)
    : cache_(cache), target_(std::move(target)), temporary_(std::move(temporary)),
      identity_(std::move(identity)), data_(temporary_, std::ios::binary | std::ios::trunc)
{
}

CachedNotesWriter::~CachedNotesWriter()
{
    // Covers a writer never finished and one whose write or rename failed.
    if (!finished_) {
        data_.close();
        remove_quietly(temporary_);
    }
}

void CachedNotesWriter::add(int midi, const Buffer& note)
{
    if (failed_ || finished_)
        return;
    // The offset recorded is the count of bytes written before this note.
    const std::uint64_t bytes = note.size() * sizeof(float);
    data_.write(reinterpret_cast<const char*>(note.data()), static_cast<std::streamsize>(bytes));
    // A failed write stops every later add and makes finish return false.
    if (!data_) {
        failed_ = true;
        return;
    }
    entries_.push_back({midi, data_bytes_, note.size(), note_checksum(note.data(), bytes)});
    data_bytes_ += bytes;
}

bool CachedNotesWriter::finish()
{
    if (failed_ || finished_)
        return false;
    // The index begins right after the notes, so its offset in the footer is data_bytes_.
    std::string index(INDEX_MAGIC, sizeof INDEX_MAGIC);
    put<std::uint32_t>(index, static_cast<std::uint32_t>(identity_.size()));
    index += identity_;
    put<std::uint32_t>(index, static_cast<std::uint32_t>(entries_.size()));
    for (const Entry& entry : entries_) {
        put<std::int32_t>(index, entry.midi);
        put<std::uint64_t>(index, entry.offset);
        put<std::uint64_t>(index, entry.samples);
        put<std::uint64_t>(index, entry.checksum);
    }
    std::string footer;
    put<std::uint64_t>(footer, data_bytes_);
    put<std::uint64_t>(footer, note_checksum(index.data(), index.size()));
    footer.append(FOOTER_MAGIC, sizeof FOOTER_MAGIC);
    data_.write(index.data(), static_cast<std::streamsize>(index.size()));
    data_.write(footer.data(), static_cast<std::streamsize>(footer.size()));
    data_.close();
    std::error_code ec;
    // The rename runs only when every write succeeded. On POSIX it replaces the old file in one
    // step, so a reader meets the old file or the new one, never half of either.
    if (!data_ || (fs::rename(temporary_, target_, ec), ec)) {
        failed_ = true;
        return false;
    }
    finished_ = true;
    // Each new file may push the folder over its limit.
    cache_.trim();
    return true;
}

}  // namespace sound
