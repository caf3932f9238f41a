// Time from a MIDI event becoming readable to the note being played by the piano panel's
// note-on handler, through the real reader thread and a scripted MIDI system.
#include "app/piano/piano_engine.h"
#include "app/piano/piano_widget.h"
#include "core/midi_in/midi_input_backend.h"
#include "tests/support/fake_midi_backend.h"
#include "tests/support/null_engine.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the panel hands a note to the engine, which it does last in its note-on handler.
class TimingEngine final : public piano_test::NullEngine {
public:
    void play(const std::string&, const sound::PianoParams&, std::optional<double>) override
    {
        last_play = Clock::now();
        ++plays;
    }

    Clock::time_point last_play;
    int plays = 0;
};

double percentile(std::vector<double> sorted, double p)
{
    const auto index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int events = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    TimingEngine* engine = nullptr;
    piano::install_piano_engine_factory([&](int) {
        auto made = std::make_unique<TimingEngine>();
        engine = made.get();
        return made;
    });
    auto fake = std::make_shared<midi_in::FakeMidiBackend>();
    fake->set_devices({{"ALSA", "Bench Keys", true, false, false}});
    midi_in::install_default_backend(fake);

    piano::PianoWidget panel(3, 4);
    panel.midi_connect_btn->click();
    while (!panel._midi_connected() || fake->open_streams() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // A random gap between events keeps them from locking onto the reader's 2 ms rhythm.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gap_us(0, 3000);
    std::vector<double> latencies_ms;
    latencies_ms.reserve(static_cast<size_t>(events));
    for (int k = 0; k < events; ++k) {
        std::this_thread::sleep_for(std::chrono::microseconds(gap_us(random)));
        const int before = engine->plays;
        const auto readable = Clock::now();
        fake->push_events({midi_in::make_message(0x90 | (k % 16), 48 + k % 48, 100)});
        while (engine->plays == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        latencies_ms.push_back(
            std::chrono::duration<double, std::milli>(engine->last_play - readable).count());
    }
    panel._disconnect_midi();

    std::sort(latencies_ms.begin(), latencies_ms.end());
    std::printf("MIDI event readable -> _on_midi_note_on plays it, %d events:\n", events);
    std::printf("  median %.3f ms\n  p99    %.3f ms\n  max    %.3f ms\n",
                percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.99), latencies_ms.back());
    return 0;
}
