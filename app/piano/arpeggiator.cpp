#include "app/piano/arpeggiator.h"

#include <QTimer>

#include <algorithm>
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

// How often a clocked arpeggio tops up its schedule and lights the keys of sounding steps.
constexpr int TOP_UP_INTERVAL_MS = 10;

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
    // A restart cuts what the previous run handed over, or it would play on top.
    if (_clocked && _output.silence)
        _output.silence();
    _handed.clear();
    _seq = std::move(seq);
    _index = 0;
    _running = true;
    _released = false;
    _clocked = false;
    std::optional<std::int64_t> now_frame;
    if (_output.clock && _output.schedule && _output.sample_rate)
        now_frame = _output.clock();
    if (now_frame) {
        _clocked = true;
        _frames.start(*now_frame, _output.sample_rate(), _step_fraction);
        emit started();
        top_up();
        return;
    }
    const double now = monotonic_now_ms();
    _schedule.start(now, _step_ms);
    _arm_timer(now);
    emit started();
}

void Arpeggiator::start_chord(std::vector<std::string> seq, std::vector<std::string> fitted,
                              int octaves, std::string pattern, IsKey is_key)
{
    _fitted = std::move(fitted);
    _octaves = octaves;
    _pattern = std::move(pattern);
    _is_key = std::move(is_key);
    start(std::move(seq));
}

void Arpeggiator::restyle(int octaves, const std::string& pattern)
{
    if (!_running || _fitted.empty() || !_is_key || (octaves == _octaves && pattern == _pattern))
        return;
    std::vector<std::string> seq = build_sequence(_fitted, octaves, pattern, _is_key);
    // A pattern that leaves no key keeps the old sequence rather than stopping the arpeggio.
    if (seq.empty())
        return;
    _octaves = octaves;
    _pattern = pattern;
    _seq = std::move(seq);
}

void Arpeggiator::stop()
{
    const bool was_running = _running;
    _running = false;
    _timer->stop();
    if (_clocked && _output.silence)
        _output.silence();
    _clocked = false;
    _handed.clear();
    if (was_running)
        emit stopped();
}

void Arpeggiator::_finish()
{
    // The last notes ring out: nothing is cut.
    _running = false;
    _clocked = false;
    _timer->stop();
    _handed.clear();
    emit stopped();
}

void Arpeggiator::set_latch(bool on)
{
    _latch = on;
    if (!_latch && _released)
        stop();
}

void Arpeggiator::release()
{
    if (!_running)
        return;
    _released = true;
    if (!_latch)
        stop();
}

void Arpeggiator::set_repeats(int repeats) { _repeats = std::clamp(repeats, 0, 16); }

bool Arpeggiator::_repeats_done() const
{
    return _repeats != ARP_REPEAT_FOREVER &&
           static_cast<long long>(_index) >=
               static_cast<long long>(_repeats) * static_cast<long long>(_seq.size());
}

void Arpeggiator::_apply_step(StepFraction step, double step_ms)
{
    const double previous = _step_ms;
    _step_ms = step_ms;
    _step_fraction = step;
    if (!_running)
        return;
    if (_clocked) {
        _frames.set_step(step);
        return;
    }
    // Only a new length restarts the step in progress, so dragging the gate or swing slider
    // does not hold the arpeggio back.
    if (_step_ms != previous) {
        const double now = monotonic_now_ms();
        _schedule.retime(now, _step_ms);
        _arm_timer(now);
    }
}

void Arpeggiator::set_step_ms(double step_ms)
{
    _apply_step(step_fraction_of_ms(step_ms), step_ms);
}

void Arpeggiator::set_tempo(int bpm, const std::string& subdiv)
{
    _apply_step(arp_step_fraction(bpm, subdiv), arp_step_ms(bpm, subdiv));
}

std::vector<std::int64_t> Arpeggiator::pending_frames() const
{
    std::vector<std::int64_t> frames;
    frames.reserve(_handed.size());
    for (const HandedStep& step : _handed)
        frames.push_back(step.frame);
    return frames;
}

void Arpeggiator::top_up()
{
    if (!_running || !_clocked)
        return;
    const std::optional<std::int64_t> now = _output.clock();
    if (!now) {
        // The output stopped: the rest of the arpeggio goes by the timer.
        _clocked = false;
        _handed.clear();
        const double now_ms = monotonic_now_ms();
        _schedule.start(now_ms, 0.0);
        _arm_timer(now_ms);
        return;
    }

    while (!_handed.empty() && _handed.front().frame <= *now) {
        const HandedStep step = _handed.front();
        _handed.pop_front();
        emit stepPlayed(step.name, step.length_ms, step.highlight_ms);
        if (!_running)
            return;  // a listener stopped it
    }

    const std::int64_t horizon = *now + _output.lead_frames;
    const auto half_step = static_cast<std::int64_t>(_output.sample_rate() * _step_ms / 2000.0);
    while (!_seq.empty() && !_repeats_done() && _frames.next_frame() < horizon) {
        std::int64_t frame = _frames.next_frame();
        const ArpFeel feel = _feel();
        // Fallen behind the clock (the GUI thread stalled): a step a little late sounds at once,
        // one more than half a step late is left out, so the beat keeps its place.
        if (frame < *now) {
            if (*now - frame > half_step) {
                _frames.advance(_index, feel.swing);
                ++_index;
                continue;
            }
            frame = *now;
        }
        const ArpStep step = arp_step(_seq, _index, {_step_ms, feel.gate, feel.swing});
        _output.schedule(step.name, step.length_ms, frame);
        _handed.push_back(
            {frame, QString::fromStdString(step.name), step.length_ms, step.highlight_ms});
        _frames.advance(_index, feel.swing);
        ++_index;
    }

    if (_seq.empty() || (_repeats_done() && _handed.empty())) {
        if (_seq.empty())
            stop();
        else
            _finish();
        return;
    }
    _timer->start(TOP_UP_INTERVAL_MS);
}

void Arpeggiator::tick()
{
    if (_running && _clocked) {
        top_up();
        return;
    }
    if (!_running || _seq.empty() || _repeats_done()) {
        if (_running && !_seq.empty())
            _finish();
        else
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
