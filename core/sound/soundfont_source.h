#pragma once

#include "core/sound/note_source.h"
#include "core/sound/soundfont_synth.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sound {

// The piano's keys, A0 to C8, are the notes a soundfont instrument renders.
constexpr int LOWEST_KEY = 21;
constexpr int HIGHEST_KEY = 108;

// The NoteName of a MIDI number (60 -> "C4").
std::string note_name_of_midi(int midi);
// The MIDI number of a NoteName in sharp spelling; nothing for other text.
std::optional<int> midi_of_note_name(const std::string& name);

// One preset of one soundfont file.
struct SoundfontInstrument {
    std::string path;
    int bank = 0;
    int program = 0;
    friend bool operator==(const SoundfontInstrument&, const SoundfontInstrument&) = default;
};

// The soundfont opened at fs, shared by every instrument of the file at that rate. The
// most recently opened one stays open, so switching between its presets does not read the
// file again. Throws SoundfontError.
std::shared_ptr<Soundfont> open_soundfont(const std::string& path, int fs);

// An instrument whose notes a soundfont renders: the preferred keys first, then the rest of
// the keyboard, handed over in small parts as they are ready. With a cache folder the notes
// of a preset rendered before are read from there instead (see NoteCache), and a first
// load leaves them there.
class SoundfontSource final : public NoteSource {
public:
    explicit SoundfontSource(SoundfontInstrument instrument, NoteShape shape = {},
                             std::optional<std::filesystem::path> cache_dir = std::nullopt);

    void prefer(std::vector<std::string> key_names) override;
    SampleMap load(int target_fs, LoadControl& control) override;
    NoteRenderer note_renderer(int target_fs) override;
    bool even_levels() const override { return true; }

    const SoundfontInstrument& instrument() const { return instrument_; }
    // The keys in the order load renders them.
    std::vector<int> render_order() const;

private:
    SoundfontInstrument instrument_;
    NoteShape shape_;
    std::optional<std::filesystem::path> cache_dir_;
    std::vector<int> preferred_;
    // The soundfont the load opened; the renderer keeps it open.
    std::mutex mutex_;
    std::shared_ptr<Soundfont> opened_;
};

}  // namespace sound
