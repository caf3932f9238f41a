#pragma once

#include "app/piano/arp_sequence.h"
#include "app/piano/note_mapping.h"

#include <QObject>
#include <QString>

#include <functional>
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

// Plays a sequence of note names one step at a time on a GUI-thread timer. It touches no widget
// and no sound: each step is announced by stepPlayed, and the owner highlights and plays it.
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
    void stop();
    bool isRunning() const { return _running; }

    // A new step length applies at once to a running arpeggio: the step in progress ends one
    // new step from now, without its swing delay.
    void set_step_ms(double step_ms);
    double step_ms() const { return _step_ms; }

    const std::vector<std::string>& sequence() const { return _seq; }
    // Steps played since the last start.
    int index() const { return _index; }
    // When the next step is due, on the monotonic clock in milliseconds.
    double next_deadline_ms() const { return _schedule.deadline(); }
    QTimer* timer() const { return _timer; }

    // One step; the timer calls it.
    void tick();

signals:
    void started();
    void stopped();
    // One note: sound it for length_ms and light its key for highlight_ms.
    void stepPlayed(const QString& name, double length_ms, int highlight_ms);

private:
    void _arm_timer(double now_ms);

    QTimer* _timer = nullptr;
    std::function<ArpFeel()> _feel;
    bool _running = false;
    std::vector<std::string> _seq;
    int _index = 0;
    double _step_ms = 125.0;
    ArpSchedule _schedule;
    std::mt19937 _rng{std::random_device{}()};
};

}  // namespace piano
