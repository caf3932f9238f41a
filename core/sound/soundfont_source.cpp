#include "core/sound/soundfont_source.h"

#include "core/music/pitch.h"
#include "core/sound/note_cache.h"
#include "core/sound/note_tuning.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace sound {

namespace {

// Notes cross to the window in parts of this size, so a key becomes playable soon after its
// note is rendered. The first part is smaller: once it is in, the new instrument has taken
// over and any key still missing renders on demand when played.
constexpr size_t FIRST_PART_SIZE = 4;
constexpr size_t PART_SIZE = 12;
// General MIDI's drum kits: each key is a different sound, with no pitch to hold it to.
constexpr int PERCUSSION_BANK = 128;

// One key of the instrument, brought to equal temperament where its sample is off.
Buffer render_key(Soundfont& soundfont, const SoundfontInstrument& instrument, int midi,
                  const NoteShape& shape)
{
    Buffer note = soundfont.render(instrument.bank, instrument.program, midi, shape);
    if (instrument.bank != PERCUSSION_BANK)
        tune_to_equal_temperament(note, soundfont.fs(), midi);
    return note;
}

}  // namespace

std::string note_name_of_midi(int midi)
{
    return std::string(theory::KEYS[static_cast<size_t>(midi % 12)]) +
           std::to_string(midi / 12 - 1);
}

std::optional<int> midi_of_note_name(const std::string& name)
{
    for (int midi = 0; midi <= 127; ++midi)
        if (note_name_of_midi(midi) == name)
            return midi;
    return std::nullopt;
}

std::shared_ptr<Soundfont> open_soundfont(const std::string& path, int fs)
{
    // Never destroyed: a load still running on the loader pool while the program exits (the
    // pool is joined after function statics are gone) must still find the registry alive.
    struct Registry {
        std::mutex mutex;
        std::map<std::pair<std::string, int>, std::weak_ptr<Soundfont>> open;
        std::shared_ptr<Soundfont> recent;
    };
    static Registry& registry = *new Registry;
    auto& [mutex, open, recent] = registry;
    const auto key = std::pair(path, fs);
    {
        std::lock_guard lock(mutex);
        if (auto found = open[key].lock()) {
            recent = found;
            return found;
        }
    }
    // Opened without the lock: reading a large file must not hold up a key played on the
    // window's thread with another soundfont.
    auto opened = std::make_shared<Soundfont>(path, fs);
    std::lock_guard lock(mutex);
    if (auto raced = open[key].lock())
        opened = raced;
    open[key] = opened;
    recent = opened;
    std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });
    return opened;
}

SoundfontSource::SoundfontSource(SoundfontInstrument instrument, NoteShape shape,
                                 std::optional<std::filesystem::path> cache_dir)
    : instrument_(std::move(instrument)), shape_(shape), cache_dir_(std::move(cache_dir))
{
}

void SoundfontSource::prefer(std::vector<std::string> key_names)
{
    preferred_.clear();
    for (const std::string& name : key_names) {
        const auto midi = midi_of_note_name(name);
        if (midi && *midi >= LOWEST_KEY && *midi <= HIGHEST_KEY &&
            std::find(preferred_.begin(), preferred_.end(), *midi) == preferred_.end())
            preferred_.push_back(*midi);
    }
    std::sort(preferred_.begin(), preferred_.end());
}

std::vector<int> SoundfontSource::render_order() const
{
    std::vector<int> order = preferred_;
    for (int midi = LOWEST_KEY; midi <= HIGHEST_KEY; ++midi)
        if (!std::binary_search(preferred_.begin(), preferred_.end(), midi))
            order.push_back(midi);
    return order;
}

SampleMap SoundfontSource::load(int target_fs, LoadControl& control)
{
    std::optional<NoteCache> cache;
    std::optional<std::string> identity;
    if (cache_dir_) {
        identity = note_identity(instrument_.path, instrument_.bank, instrument_.program, target_fs,
                                 shape_.hold_s, shape_.release_s, shape_.velocity);
        if (identity)
            cache.emplace(*cache_dir_);
    }
    std::unique_ptr<CachedNotes> stored =
        cache ? cache->open(*identity, max_note_samples(target_fs, shape_.hold_s, shape_.release_s))
              : nullptr;
    std::unique_ptr<CachedNotesWriter> writer;
    if (cache && !stored)
        writer = cache->create(*identity);

    // The soundfont is opened only when a note has to be rendered: notes read from the
    // cache need none of it.
    std::shared_ptr<Soundfont> soundfont;
    auto render = [&](int midi) {
        if (!soundfont) {
            soundfont = open_soundfont(instrument_.path, target_fs);
            std::lock_guard lock(mutex_);
            opened_ = soundfont;
        }
        return render_key(*soundfont, instrument_, midi, shape_);
    };

    const std::vector<int> order = render_order();
    SampleMap part;
    size_t done = 0;
    bool stale = false;
    for (const int midi : order) {
        if (control.cancelled())
            return {};
        std::optional<Buffer> note = stored ? stored->read(midi) : std::nullopt;
        if (!note) {
            // A damaged note is never played: it is rendered, and the file made anew next time.
            stale = stale || stored;
            note = render(midi);
            if (writer)
                writer->add(midi, *note);
        }
        part[note_name_of_midi(midi)] = std::move(*note);
        ++done;
        control.progress(done, order.size());
        // The preferred keys never share a part with the others, so they are all ready
        // as early as they can be.
        const bool preferred_done = done == preferred_.size();
        const size_t part_size = done == part.size() ? FIRST_PART_SIZE : PART_SIZE;
        if (done < order.size() && (preferred_done || part.size() >= part_size))
            control.deliver(std::exchange(part, {}));
    }
    if (writer)
        writer->finish();
    if (stale) {
        std::error_code ec;
        std::filesystem::remove(cache->file_for(*identity), ec);
    }
    return part;
}

NoteRenderer SoundfontSource::note_renderer(int target_fs)
{
    std::shared_ptr<Soundfont> soundfont;
    {
        std::lock_guard lock(mutex_);
        if (opened_ && opened_->fs() == target_fs)
            soundfont = opened_;
    }
    return [instrument = instrument_, shape = shape_, target_fs, soundfont, cache_dir = cache_dir_](
               const std::string& key_name) mutable -> std::optional<std::pair<Buffer, int>> {
        const auto midi = midi_of_note_name(key_name);
        if (!midi || *midi < LOWEST_KEY || *midi > HIGHEST_KEY)
            return std::nullopt;
        // A load that read its notes from the cache never opened the soundfont: reading the
        // one note is far quicker than opening it here, on the window's thread.
        if (!soundfont && cache_dir) {
            const auto identity =
                note_identity(instrument.path, instrument.bank, instrument.program, target_fs,
                              shape.hold_s, shape.release_s, shape.velocity);
            const auto longest = max_note_samples(target_fs, shape.hold_s, shape.release_s);
            if (auto stored = identity ? NoteCache(*cache_dir).open(*identity, longest) : nullptr)
                if (auto note = stored->read(*midi))
                    return std::pair(std::move(*note), target_fs);
        }
        if (!soundfont)
            soundfont = open_soundfont(instrument.path, target_fs);
        return std::pair(render_key(*soundfont, instrument, *midi, shape), target_fs);
    };
}

}  // namespace sound
