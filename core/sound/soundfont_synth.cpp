#include "core/sound/soundfont_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace sound {

namespace {

// The synthesizer's own messages. Warnings and information would flood standard output on
// every open; errors are kept for the one line the caller gets.
thread_local std::string last_fluid_error;

void keep_error(int, const char* message, void*)
{
    if (message)
        last_fluid_error = message;
}

void quiet_fluid_log()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, keep_error, nullptr);
        fluid_set_log_function(FLUID_ERR, keep_error, nullptr);
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

std::string with_reason(const std::string& what, const std::string& reason)
{
    return reason.empty() ? what : what + ": " + reason;
}

// Cheap checks first, so a wrong file gets a clear reason and never reaches the parser.
void check_soundfont_file(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        throw SoundfontError("Could not open soundfont " + path + ": no such file");
    if (!fs::is_regular_file(status))
        throw SoundfontError("Could not open soundfont " + path + ": not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SoundfontError("Could not open soundfont " + path + ": cannot be read");
    std::array<char, 12> head{};
    in.read(head.data(), head.size());
    if (in.gcount() != static_cast<std::streamsize>(head.size()) ||
        !std::equal(head.begin(), head.begin() + 4, "RIFF") ||
        !std::equal(head.begin() + 8, head.end(), "sfbk"))
        throw SoundfontError("Could not open soundfont " + path + ": not a soundfont file");
}

constexpr size_t BLOCK = 512;
// The synthesizer's own block; BLOCK is a multiple of it.
constexpr int FLUID_BLOCK = 64;

size_t round_up(size_t n, size_t block) { return (n + block - 1) / block * block; }
// A released note counts as ended once a block stays this far below the note's peak.
constexpr float SILENCE_RATIO = 1e-4f;
constexpr double END_FADE_S = 0.03;

}  // namespace

struct Soundfont::Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int sfid = -1;
    int bank = -1;
    int program = -1;
    bool warmed = false;

    ~Synth()
    {
        if (synth)
            delete_fluid_synth(synth);
        if (settings)
            delete_fluid_settings(settings);
    }
};

Soundfont::Soundfont(const std::string& path, int fs)
    : path_(path), fs_(fs), synth_(std::make_unique<Synth>())
{
    quiet_fluid_log();
    if (fs < 8000 || fs > 96000)
        throw SoundfontError("Could not open soundfont " + path + ": rate " + std::to_string(fs) +
                             " Hz is out of range");
    check_soundfont_file(path);

    last_fluid_error.clear();
    synth_->settings = new_fluid_settings();
    if (!synth_->settings)
        throw SoundfontError("Could not open soundfont " + path + ": out of memory");
    fluid_settings_setnum(synth_->settings, "synth.sample-rate", fs);
    fluid_settings_setint(synth_->settings, "synth.reverb.active", 0);
    fluid_settings_setint(synth_->settings, "synth.chorus.active", 0);
    fluid_settings_setnum(synth_->settings, "synth.gain", 0.2);
    fluid_settings_setint(synth_->settings, "synth.cpu-cores", 1);
    // Only the samples of the selected preset are read: a general-MIDI soundfont is large
    // and one instrument needs little of it.
    fluid_settings_setint(synth_->settings, "synth.dynamic-sample-loading", 1);
    synth_->synth = new_fluid_synth(synth_->settings);
    if (!synth_->synth)
        throw SoundfontError(with_reason("Could not open soundfont " + path, last_fluid_error));
    synth_->sfid = fluid_synth_sfload(synth_->synth, path.c_str(), 0);
    if (synth_->sfid == FLUID_FAILED)
        throw SoundfontError(
            with_reason("Could not open soundfont " + path,
                        last_fluid_error.empty() ? "not a usable soundfont" : last_fluid_error));
}

Soundfont::~Soundfont() = default;

std::vector<SoundfontPreset> Soundfont::presets() const
{
    std::lock_guard lock(mutex_);
    std::vector<SoundfontPreset> list;
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth_->synth, synth_->sfid);
    if (!sfont)
        return list;
    fluid_sfont_iteration_start(sfont);
    while (fluid_preset_t* preset = fluid_sfont_iteration_next(sfont)) {
        const char* name = fluid_preset_get_name(preset);
        list.push_back({fluid_preset_get_banknum(preset), fluid_preset_get_num(preset),
                        name ? std::string(name) : std::string()});
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return std::pair(a.bank, a.program) < std::pair(b.bank, b.program);
    });
    return list;
}

Buffer Soundfont::render(int bank, int program, int midi_note, const NoteShape& shape)
{
    std::lock_guard lock(mutex_);
    fluid_synth_t* synth = synth_->synth;
    if (midi_note < 0 || midi_note > 127)
        throw SoundfontError("Soundfont note " + std::to_string(midi_note) + " is out of range");
    // Reselecting the same preset would unload and reload its samples.
    if (bank != synth_->bank || program != synth_->program) {
        last_fluid_error.clear();
        if (fluid_synth_program_select(synth, 0, synth_->sfid, bank, program) != FLUID_OK) {
            synth_->bank = synth_->program = -1;
            throw SoundfontError(with_reason("Soundfont " + path_ + " has no preset " +
                                                 std::to_string(bank) + ":" +
                                                 std::to_string(program),
                                             last_fluid_error));
        }
        synth_->bank = bank;
        synth_->program = program;
    }
    std::array<float, BLOCK> left{};
    std::array<float, BLOCK> right{};
    // Voices that were switched off still sound for one block of the synthesizer's own;
    // and its very first note starts unlike every later one. A throw-away note and a
    // flush after silencing make every render start from the same state.
    auto silence = [&] {
        fluid_synth_all_sounds_off(synth, -1);
        fluid_synth_write_float(synth, FLUID_BLOCK, left.data(), 0, 1, right.data(), 0, 1);
    };
    if (!synth_->warmed) {
        fluid_synth_noteon(synth, 0, midi_note, 100);
        fluid_synth_write_float(synth, FLUID_BLOCK, left.data(), 0, 1, right.data(), 0, 1);
        synth_->warmed = true;
    }
    silence();
    fluid_synth_cc(synth, 0, 121, 0);

    // Whole blocks only: the synthesizer renders in blocks of its own and would hand a
    // partly read one to the next note.
    const auto hold = round_up(static_cast<size_t>(std::max(0.0, shape.hold_s) * fs_), BLOCK);
    const size_t end = hold + static_cast<size_t>(std::max(0.0, shape.release_s) * fs_);
    Buffer out;
    out.reserve(round_up(end, BLOCK));
    float peak = 0.0f;
    // Renders one block; false once the note has gone quiet.
    auto write = [&](bool released) {
        fluid_synth_write_float(synth, BLOCK, left.data(), 0, 1, right.data(), 0, 1);
        float block_peak = 0.0f;
        for (size_t i = 0; i < BLOCK; ++i) {
            const float v = 0.5f * (left[i] + right[i]);
            out.push_back(v);
            block_peak = std::max(block_peak, std::abs(v));
        }
        peak = std::max(peak, block_peak);
        if (fluid_synth_get_active_voice_count(synth) == 0)
            return false;
        return !(released && block_peak <= peak * SILENCE_RATIO);
    };

    fluid_synth_noteon(synth, 0, midi_note, std::clamp(shape.velocity, 1, 127));
    bool sounding = true;
    while (sounding && out.size() < hold)
        sounding = write(false);
    fluid_synth_noteoff(synth, 0, midi_note);
    while (sounding && out.size() < end)
        sounding = write(true);
    if (out.size() > end)
        out.resize(end);
    silence();

    if (sounding) {
        // Cut short while still audible: a short fade keeps the end from clicking.
        const size_t fade = std::min(out.size(), static_cast<size_t>(END_FADE_S * fs_));
        for (size_t i = 0; i < fade; ++i)
            out[out.size() - fade + i] *= static_cast<float>(fade - i) / static_cast<float>(fade);
    }
    while (!out.empty() && out.back() == 0.0f)
        out.pop_back();
    return out;
}

std::vector<SoundfontPreset> list_soundfont_presets(const std::string& path)
{
    return Soundfont(path, 44100).presets();
}

}  // namespace sound
