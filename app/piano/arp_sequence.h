#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

// The arpeggiator's rules as plain functions: step length, sequence building, what one step
// plays and when the next one is due. Qt-free, so the timing can be checked without a timer.
namespace piano {

// Note value → quarter notes: "1/4" 1, "1/8" 0.5, "1/8T" 1/3, "1/16" 0.25, "1/32" 0.125;
// any other text 0.5.
double subdivision_quarters(const std::string& subdiv);

// 60000 / bpm × the note value's quarters, with bpm at least 1.
double arp_step_ms(int bpm, const std::string& subdiv);

// A step length in milliseconds as an exact fraction, so steps laid end to end on the audio
// clock never drift.
struct StepFraction {
    std::int64_t ms_num = 250;
    std::int64_t ms_den = 1;
};
// The step of arp_step_ms as an exact fraction (a triplet's third stays a third).
StepFraction arp_step_fraction(int bpm, const std::string& subdiv);
// Any length in milliseconds, to the microsecond.
StepFraction step_fraction_of_ms(double step_ms);

// Whole milliseconds toward zero, as a timer takes them.
int truncate_ms(double ms);

// Every fitted name raised by 0 … octaves − 1 octaves (octave by octave, in fitted order),
// keeping only the names is_key accepts.
std::vector<std::string> expand_arp_octaves(const std::vector<std::string>& fitted, int octaves,
                                            const std::function<bool(const std::string&)>& is_key);

// "Up" and "Down" sort stably by MIDI number (an unreadable name counts as 60), "UpDown" is
// Up then Up reversed without its ends, "Random" a fresh shuffle, anything else the list as is.
std::vector<std::string> order_arp_sequence(std::vector<std::string> names,
                                            const std::string& pattern, std::mt19937& rng);

struct ArpStepSettings {
    double step_ms = 250.0;
    long long gate = 70;  // percent, clamped to 5 … 100
    long long swing = 0;  // percent, clamped to 0 … 75
};

struct ArpStep {
    std::string name;
    double length_ms = 0.0;  // the note's sounding length
    int highlight_ms = 0;    // how long its key lights up
    double gap_ms = 0.0;     // until the next step: the step plus the swing delay after odd steps
    int interval_ms = 1;     // gap_ms in whole milliseconds, at least 1
};

// Step `index` (counted from 0 since the start) of a non-empty sequence.
ArpStep arp_step(const std::vector<std::string>& seq, long long index, const ArpStepSettings& s);

// Length in quarter notes of one exported note: the step's quarters × clamped gate / 100.
double arp_export_note_quarters(double step_quarters, long long gate);

// When each step is due, on a monotonic clock in milliseconds. Deadlines follow one another by
// the exact gaps, so time spent rendering a note does not push the later steps back.
class ArpSchedule {
public:
    // The first step is due one step after the start.
    void start(double now_ms, double step_ms) { next_deadline_ = now_ms + step_ms; }
    // A new step length applies at once: the step in progress ends one new step from now,
    // without its swing delay.
    void retime(double now_ms, double step_ms) { next_deadline_ = now_ms + step_ms; }
    // Called at the step that was due at deadline(); the next one is due gap_ms after it.
    // When even that is already past (the program stalled), the grid restarts from now rather
    // than playing the missed steps in a burst.
    double advance(double now_ms, double gap_ms);

    double deadline() const { return next_deadline_; }
    // Whole milliseconds to wait from now; never negative, never past the deadline.
    static int wait_ms(double now_ms, double deadline_ms);

private:
    double next_deadline_ = 0.0;
};

// When each step is due on the audio clock, in frames. Positions are kept as a whole frame and
// an exact remainder, so an hour of steps lands where the first step's grid says. A change of
// tempo applies from the gap after the last step handed over.
class ArpFrameSchedule {
public:
    // The first step is due one step after start_frame.
    void start(std::int64_t start_frame, int sample_rate, StepFraction step);
    // A new step length (or rate) for the steps not handed over yet.
    void set_step(StepFraction step);
    void set_rate(int sample_rate);

    // The whole frame the next step is due at (the exact position rounded down).
    std::int64_t next_frame() const;
    // The next step (number `index`) has been handed over; the one after it is due one step
    // later, plus the swing delay when `index` is odd.
    void advance(long long index, long long swing_percent);

private:
    struct Position {
        std::int64_t frame = 0;
        std::int64_t rem = 0;  // in units of 1 / denominator() frames
    };
    std::int64_t denominator() const;
    // The gap after step `index` in units of 1 / denominator() frames.
    std::int64_t gap_units(long long index, long long swing_percent) const;
    Position plus(Position at, std::int64_t units) const;

    int rate_ = 44100;
    StepFraction step_;
    Position last_;             // the last step handed over (or the start)
    bool started_ = false;      // false: last_ is the start, the gap is one plain step
    long long last_index_ = 0;  // the number of the step at last_
    long long last_swing_ = 0;
};

}  // namespace piano
