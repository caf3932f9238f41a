// The piano window switching between the system soundfont's instruments: from choosing an
// instrument in the combo to its first keys in the engine (from then on every key plays;
// keys not yet rendered render when pressed), to all keys on screen, and to all 88; first
// with the notes rendered (and left in a fresh cache folder), then again from that cache.
// Usage: bench_instrument_switch [OCTAVES]   (3 octaves on screen by default)
#include "app/piano/instrument_catalog.h"
#include "app/piano/piano_engine.h"
#include "app/piano/piano_widget.h"

#include "core/sound/soundfont_catalog.h"
#include "tests/support/null_engine.h"

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the instrument's notes arrive, as the panel hands them over.
class ArrivalEngine final : public piano_test::NullEngine {
public:
    void install_samples(sound::SampleMap samples, int) override
    {
        keys.clear();
        _arrived(samples);
    }
    void add_samples(sound::SampleMap samples, int) override { _arrived(samples); }

    std::set<std::string> keys;
    std::function<void(const std::set<std::string>&)> on_arrival;

private:
    void _arrived(const sound::SampleMap& samples)
    {
        for (const auto& [key, buf] : samples)
            keys.insert(key);
        if (on_arrival)
            on_arrival(keys);
    }
};

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int octaves = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 7) : 3;

    piano::InstrumentPlaces places;
    places.system_soundfont_dirs = piano::standard_instrument_places().system_soundfont_dirs;
    if (!sound::find_default_soundfont(places.system_soundfont_dirs)) {
        std::printf("no General-MIDI soundfont installed\n");
        return 1;
    }
    char folder[] = "/tmp/tonvale-bench-switch-XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("no temporary folder for the cache\n");
        return 1;
    }
    places.note_cache_dir = std::filesystem::path(folder) / "notes";
    piano::install_instrument_places(places);
    ArrivalEngine* engine = nullptr;
    piano::install_piano_engine_factory([&](int) {
        auto made = std::make_unique<ArrivalEngine>();
        engine = made.get();
        return made;
    });

    piano::PianoWidget panel(3, octaves);
    // The first instrument opens the soundfont file.
    const auto opened = Clock::now();
    panel.wait_for_instrument(120000);
    std::printf("start-up load of \"%s\" (file opened): %.0f ms for all 88 keys\n\n",
                panel.instrument_combo->currentText().toUtf8().constData(),
                ms(opened, Clock::now()));

    std::printf("| switch to | notes | first keys in (ms) | %d keys on screen in (ms) | all 88 in "
                "(ms) |\n",
                12 * octaves);
    std::printf("| --- | --- | --- | --- | --- |\n");
    for (const bool cached : {false, true})
        for (const char* name : {"Electric Piano 1", "Vibraphone", "String Ensemble 1",
                                 "Acoustic Guitar (nylon)", "Acoustic Grand Piano"}) {
            std::optional<Clock::time_point> first, visible;
            const auto start = Clock::now();
            engine->on_arrival = [&](const std::set<std::string>& keys) {
                const auto now = Clock::now();
                if (!first)
                    first = now;
                if (!visible) {
                    bool all = true;
                    for (const auto& [key_name, key] : panel.key_map())
                        all = all && keys.contains(key_name);
                    if (all)
                        visible = now;
                }
            };
            panel.instrument_combo->setCurrentText(QString::fromUtf8(name));
            panel.wait_for_instrument(120000);
            const auto done = Clock::now();
            std::printf("| %s | %s | %.0f | %.0f | %.0f |\n", name,
                        cached ? "from the cache" : "rendered", ms(start, first.value_or(done)),
                        ms(start, visible.value_or(done)), ms(start, done));
            engine->on_arrival = nullptr;
        }
    std::filesystem::remove_all(folder);
    return 0;
}
