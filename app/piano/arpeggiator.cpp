#include "app/piano/arpeggiator.h"

#include <QTimer>

#include <chrono>
#include <utility>

namespace piano {

namespace {

// Milliseconds on the monotonic clock; steps are scheduled against it, never the wall clock.
double monotonic_now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Arpeggiator::Arpeggiator(QObject* parent) : QObject(parent), _feel([] { return ArpFeel{}; })
{
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    _timer->setTimerType(Qt::PreciseTimer);
    connect(_timer, &QTimer::timeout, this, &Arpeggiator::tick);
}

void Arpeggiator::set_feel_source(std::function<ArpFeel()> source) { _feel = std::move(source); }

std::vector<std::string> Arpeggiator::build_sequence(const std::vector<std::string>& fitted,
                                                     int octaves, const std::string& pattern,
                                                     const IsKey& is_key)
{
    if (fitted.empty())
        return {};
    return order_arp_sequence(expand_arp_octaves(fitted, octaves, is_key), pattern, _rng);
}

void Arpeggiator::_arm_timer(double now_ms)
{
    _timer->start(ArpSchedule::wait_ms(now_ms, _schedule.deadline()));
}

void Arpeggiator::start(std::vector<std::string> seq)
{
    _seq = std::move(seq);
    _index = 0;
    _running = true;
    const double now = monotonic_now_ms();
    _schedule.start(now, _step_ms);
    _arm_timer(now);
    emit started();
}

void Arpeggiator::stop()
{
    const bool was_running = _running;
    _running = false;
    _timer->stop();
    if (was_running)
        emit stopped();
}

void Arpeggiator::set_step_ms(double step_ms)
{
    const double previous = _step_ms;
    _step_ms = step_ms;
    // Only a new length restarts the step in progress, so dragging the gate or swing slider
    // does not hold the arpeggio back.
    if (_running && _step_ms != previous) {
        const double now = monotonic_now_ms();
        _schedule.retime(now, _step_ms);
        _arm_timer(now);
    }
}

void Arpeggiator::tick()
{
    if (!_running || _seq.empty()) {
        stop();
        return;
    }
    const ArpFeel feel = _feel();
    const ArpStep step = arp_step(_seq, _index, {_step_ms, feel.gate, feel.swing});
    emit stepPlayed(QString::fromStdString(step.name), step.length_ms, step.highlight_ms);

    // The next step is due a whole gap after this one was due, however long the note took
    // to render.
    const double now = monotonic_now_ms();
    _schedule.advance(now, step.gap_ms);
    _arm_timer(now);
    ++_index;
}

}  // namespace piano
