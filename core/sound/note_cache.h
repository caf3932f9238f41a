#pragma once

#include "core/sound/effects.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sound {

// The rendered notes of one soundfont preset kept on disk, so that switching back to an
// instrument, or starting the program again, reads its notes instead of rendering them.
// A cache file is only ever a shortcut: one that is damaged, cut short or made for another
// version of the soundfont file is never played from; its notes are rendered again.
//
// A file holds the samples of each note, then an index (the identity of what was rendered:
// the soundfont's path, size and modification time, the preset, the rate, the note shape
// and the way notes are rendered; each note's place and checksum), then a footer with the
// index's place and checksum. Notes are read one at a time, so the keys on screen come first.

// How notes are rendered; a change to rendering or tuning raises it, so old files are not
// used again.
inline constexpr int NOTE_RENDER_VERSION = 1;

// At most this much disk for all cached instruments (about a dozen of them); the ones used
// longest ago go first.
inline constexpr std::uintmax_t NOTE_CACHE_MAX_BYTES = 400ull * 1024 * 1024;

class CachedNotes;
class CachedNotesWriter;

class NoteCache {
public:
    explicit NoteCache(std::filesystem::path dir, std::uintmax_t max_bytes = NOTE_CACHE_MAX_BYTES);

    const std::filesystem::path& dir() const { return dir_; }

    // The cache file of an identity (see note_identity).
    std::filesystem::path file_for(const std::string& identity) const;

    // The notes stored for identity, when a file whose index is whole is there; a file
    // with a damaged index, or another identity, is removed, and so is one that claims a
    // note longer than longest_note or is larger than the cache or than what it
    // takes on disk. Nothing when the folder is a link or another user's.
    std::unique_ptr<CachedNotes> open(const std::string& identity,
                                      std::uint64_t longest_note = UINT64_MAX) const;

    // A new file for identity, written beside the old one and put in its place only when
    // finished; nothing when the folder cannot be written, is a link or is another
    // user's (the cache is then skipped).
    std::unique_ptr<CachedNotesWriter> create(const std::string& identity) const;

    // Removes the cache files used longest ago until the rest fit in max_bytes; a file
    // that does not read as one of its own (by its footer and index) is never touched.
    void trim() const;

private:
    std::filesystem::path dir_;
    std::uintmax_t max_bytes_;
};

// The longest note a render of this shape can give, with room for the tuning's
// resampling: what a cache file may claim for one note.
std::uint64_t max_note_samples(int fs, double hold_s, double release_s);

// What a cache file is for: nothing when the soundfont file cannot be examined.
std::optional<std::string> note_identity(const std::string& soundfont_path, int bank, int program,
                                         int fs, double hold_s, double release_s, int velocity);

class CachedNotes {
public:
    // The keys (MIDI numbers) the file holds.
    std::vector<int> keys() const;
    // One note; nothing when the file does not hold it or its samples fail their checksum.
    std::optional<Buffer> read(int midi);

private:
    friend class NoteCache;
    struct Entry {
        int midi = 0;
        std::uint64_t offset = 0;
        std::uint64_t samples = 0;
        std::uint64_t checksum = 0;
    };
    std::ifstream file_;
    std::vector<Entry> entries_;
};

class CachedNotesWriter {
public:
    ~CachedNotesWriter();
    CachedNotesWriter(const CachedNotesWriter&) = delete;
    CachedNotesWriter& operator=(const CachedNotesWriter&) = delete;

    void add(int midi, const Buffer& note);
    // Writes the index and puts the file in place; a writer dropped without finishing
    // leaves nothing behind. False when the file could not be written.
    bool finish();

private:
    friend class NoteCache;
    CachedNotesWriter(const NoteCache& cache, std::filesystem::path target,
                      std::filesystem::path temporary, std::string identity);
    struct Entry {
        int midi;
        std::uint64_t offset;
        std::uint64_t samples;
        std::uint64_t checksum;
    };
    NoteCache cache_;  // a copy: a writer may outlive the cache object that made it
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::string identity_;
    std::ofstream data_;
    std::vector<Entry> entries_;
    std::uint64_t data_bytes_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

// The checksum of the cache files' notes and index (64-bit, over whole words).
std::uint64_t note_checksum(const void* data, std::size_t bytes);

}  // namespace sound
