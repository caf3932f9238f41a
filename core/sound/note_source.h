#pragma once

#include "core/sound/render.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sound {

// What a running instrument load is told and tells back. It is called from the loading
// thread.
class LoadControl {
public:
    virtual ~LoadControl() = default;
    // True once the load is no longer wanted; a source stops at its next note.
    virtual bool cancelled() const = 0;
    // done of total notes are ready.
    virtual void progress(std::size_t done, std::size_t total) = 0;
    // Notes ready ahead of the rest, playable before the load ends. Delivered notes are not
    // repeated in what load returns.
    virtual void deliver(SampleMap /*part*/) {}
};

// A note rendered on demand and the rate it was rendered at; nothing when the instrument
// has no such note.
using NoteRenderer =
    std::function<std::optional<std::pair<Buffer, int>>(const std::string& key_name)>;

// Where an instrument's notes come from. The piano loads a source on a worker thread and
// swaps the finished table into its engine, so load must touch nothing the GUI thread owns.
class NoteSource {
public:
    virtual ~NoteSource() = default;
    // Every note of the instrument at target_fs, keyed by NoteName. What a cancelled load
    // returns is thrown away.
    virtual SampleMap load(int target_fs, LoadControl& control) = 0;
    // The keys to make ready first (the visible ones), when the source can choose.
    virtual void prefer(std::vector<std::string> /*key_names*/) {}
    // Renders one note at once, for a key played before the load reached it; empty for
    // sources that cannot.
    virtual NoteRenderer note_renderer(int /*target_fs*/) { return {}; }
    // True when the notes are to be brought to a common level after the chain
    // (even_out_level), as for presets of a general-purpose soundfont.
    virtual bool even_levels() const { return false; }
};

// The WAV files of one instrument folder (load_sample_dir).
class SampleFolderSource final : public NoteSource {
public:
    SampleFolderSource(std::string dir, bool use_theory);
    SampleMap load(int target_fs, LoadControl& control) override;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    bool use_theory_;
};

}  // namespace sound
