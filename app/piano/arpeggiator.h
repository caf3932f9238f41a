#pragma once

#include "app/piano/arp_sequence.h"
#include "app/piano/note_mapping.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

class QTimer;

namespace piano {

// The gate and swing, in percent; read again at every step so a change applies from the next.
struct ArpFeel {
    long long gate = 70;
    long long swing = 0;
};

// Where clocked steps go: the audio engine's frame clock and its scheduled notes.
struct ArpOutput {
    // Opens the output when needed and gives the frames rendered so far; none when there is
    // no running clock (the steps then come from the timer, and the owner plays each one).
    std::function<std::optional<std::int64_t>()> clock;
    std::function<int()> sample_rate;
    // Plays one note exactly at a frame of the clock.
    std::function<void(const std::string& name, double length_ms, std::int64_t frame)> schedule;
    // Cuts every note handed over, sounding or not yet.
    std::function<void()> silence;
    // How far ahead of the clock notes are handed over: enough for a late GUI thread and a
    // note's render, little enough that a change is heard soon.
    std::int64_t lead_frames = 4096;
};

// Repeats value meaning "until stopped".
inline constexpr int ARP_REPEAT_FOREVER = 0;

// Plays a sequence of note names one step at a time. With an output whose clock runs, each
// step's frame is computed on the audio clock and the note is handed to the engine ahead of
// time; the timer only tops up that schedule and announces each step as it sounds. Without
// one, the timer fires each step and the owner plays it (stepPlayed). It touches no widget.
class Arpeggiator : public QObject {
    Q_OBJECT
public:
    explicit Arpeggiator(QObject* parent = nullptr);

    // Where the gate and swing come from; the defaults until set.
    void set_feel_source(std::function<ArpFeel()> source);

    // The octave expansion (keeping only names is_key accepts) ordered by the pattern; a
    // "Random" pattern draws a fresh order from this arpeggiator's own generator.
    std::vector<std::string> build_sequence(const std::vector<std::string>& fitted, int octaves,
                                            const std::string& pattern, const IsKey& is_key);

    // Plays seq from its first step, which sounds one step from now; a running arpeggio
    // restarts. A step that finds the sequence empty stops.
    void start(std::vector<std::string> seq);
    // As start, remembering how seq was built (build_sequence of fitted, octaves, is_key) so
    // that a change of pattern or octave range (restyle) applies to a running arpeggio.
    void start_chord(std::vector<std::string> seq, std::vector<std::string> fitted, int octaves,
                     std::string pattern, IsKey is_key);
    // Rebuilds a running arpeggio's sequence when the pattern or range differs from the one
    // playing; the steps not handed over yet follow it.
    void restyle(int octaves, const std::string& pattern);
    // Stops at once: sounding and handed-over notes are cut.
    void stop();
    bool isRunning() const { return _running; }

    // Clocked playback; an output without a clock leaves the timer rule.
    void set_output(ArpOutput output) { _output = std::move(output); }
    // True while the running arpeggio is scheduled on the audio clock (the owner then only
    // lights the keys of stepPlayed).
    bool on_clock() const { return _running && _clocked; }

    // Latch on: the arpeggio runs until stopped. Off: it stops when the chord is released.
    void set_latch(bool on);
    bool latch() const { return _latch; }
    // The chord that feeds the arpeggio was let go (its clip deselected).
    void release();
    // How many times the pattern plays before the arpeggio stops; ARP_REPEAT_FOREVER for no end.
    void set_repeats(int repeats);
    int repeats() const { return _repeats; }

    // A new step length applies at once to a running arpeggio: on the timer, the step in
    // progress ends one new step from now, without its swing delay; on the clock, from the
    // gap after the last note handed over.
    void set_step_ms(double step_ms);
    // As set_step_ms, exact for the clock.
    void set_tempo(int bpm, const std::string& subdiv);
    double step_ms() const { return _step_ms; }

    const std::vector<std::string>& sequence() const { return _seq; }
    // Steps played since the last start.
    int index() const { return _index; }
    // When the next step is due, on the monotonic clock in milliseconds.
    double next_deadline_ms() const { return _schedule.deadline(); }
    QTimer* timer() const { return _timer; }

    // One step (on the timer), or a top-up of the clocked schedule; the timer calls it.
    void tick();
    // The clocked schedule: hands over every step due within the lead and announces those
    // the clock has reached.
    void top_up();
    // Clock frames of the steps handed over but not yet announced.
    std::vector<std::int64_t> pending_frames() const;

signals:
    void started();
    void stopped();
    // One note: sound it for length_ms and light its key for highlight_ms.
    void stepPlayed(const QString& name, double length_ms, int highlight_ms);

private:
    struct HandedStep {
        std::int64_t frame;
        QString name;
        double length_ms;
        int highlight_ms;
    };

    void _arm_timer(double now_ms);
    void _apply_step(StepFraction step, double step_ms);
    bool _repeats_done() const;
    void _finish();

    QTimer* _timer = nullptr;
    std::function<ArpFeel()> _feel;
    bool _running = false;
    std::vector<std::string> _seq;
    int _index = 0;
    double _step_ms = 125.0;
    StepFraction _step_fraction = step_fraction_of_ms(125.0);
    ArpSchedule _schedule;
    ArpOutput _output;
    bool _clocked = false;
    ArpFrameSchedule _frames;
    std::deque<HandedStep> _handed;
    bool _latch = true;
    bool _released = false;
    int _repeats = ARP_REPEAT_FOREVER;
    std::vector<std::string> _fitted;
    int _octaves = 1;
    std::string _pattern;
    IsKey _is_key;
    std::mt19937 _rng{std::random_device{}()};
};

}  // namespace piano
