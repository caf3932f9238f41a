#pragma once

#include "core/sound/effects.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace sound {

// A soundfont that cannot be opened or rendered; the message is one line naming the file.
class SoundfontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SoundfontPreset {
    int bank = 0;
    int program = 0;
    std::string name;
    friend bool operator==(const SoundfontPreset&, const SoundfontPreset&) = default;
};

// How long a rendered note is: held for hold_s, then released until it falls silent or
// release_s has passed.
struct NoteShape {
    double hold_s = 1.5;
    double release_s = 1.5;
    int velocity = 100;
};

// One soundfont file opened in its own synthesizer at a fixed rate, with the synthesizer's
// reverb and chorus off and no audio driver: a note renders to the same samples every time,
// whatever was rendered before it. Safe to use from several threads; renders take turns.
class Soundfont {
public:
    // Throws SoundfontError when the file is missing, unreadable or not a soundfont.
    Soundfont(const std::string& path, int fs);
    ~Soundfont();
    Soundfont(const Soundfont&) = delete;
    Soundfont& operator=(const Soundfont&) = delete;

    const std::string& path() const { return path_; }
    int fs() const { return fs_; }

    // Every preset of the file, ordered by bank and program.
    std::vector<SoundfontPreset> presets() const;

    // One note (MIDI number) of the preset (bank, program) as a mono buffer at fs. Throws
    // SoundfontError when the file has no such preset.
    Buffer render(int bank, int program, int midi_note, const NoteShape& shape = {});

private:
    struct Synth;
    std::string path_;
    int fs_;
    std::unique_ptr<Synth> synth_;
    mutable std::mutex mutex_;
};

// The file's preset list without keeping it open; throws SoundfontError.
std::vector<SoundfontPreset> list_soundfont_presets(const std::string& path);

}  // namespace sound
