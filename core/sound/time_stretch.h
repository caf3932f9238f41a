#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace sound {

// Where a TimeStretch reads its input: the next frames of the source, as they come.
class StretchSource {
public:
    virtual ~StretchSource() = default;
    // Writes up to `frames` mono samples to `out` and returns how many; fewer only at the
    // source's end. Called from whatever thread calls TimeStretch::render.
    virtual std::size_t read(float* out, std::size_t frames) = 0;
};

// Speed and pitch of a mono stream changed independently while it plays: a musician
// slows a passage down without it going flat, or moves a song into their own key
// without it getting faster. Rubber Band in real-time mode does the work; this class
// pads its start and drops its start delay, so output frame n lines up with input frame
// n × speed. Everything but the constructor and destructor is allocation-free once
// constructed, so render may run in an audio callback; one thread at a time.
class TimeStretch {
public:
    static constexpr double MIN_SPEED = 0.5;
    static constexpr double MAX_SPEED = 1.5;
    static constexpr int MAX_SEMITONES = 12;

    explicit TimeStretch(int sample_rate);
    ~TimeStretch();
    TimeStretch(const TimeStretch&) = delete;
    TimeStretch& operator=(const TimeStretch&) = delete;

    // Input frames per output frame, clamped to MIN_SPEED..MAX_SPEED; 1 keeps the length.
    void set_speed(double speed);
    // Semitones up (or down when negative), clamped to ±MAX_SEMITONES; 0 keeps the pitch.
    void set_pitch(double semitones);
    double speed() const { return speed_; }
    double pitch() const { return semitones_; }
    int sample_rate() const { return sample_rate_; }

    // Forgets everything buffered, as after a seek; speed and pitch stay.
    void reset();

    // Fills `frames` output samples with the stretched source. Returns how many hold
    // audio; the rest are silence once the source has ended and everything buffered has
    // come out.
    std::size_t render(float* out, std::size_t frames, StretchSource& source);

    // How many input frames the stretcher has taken in but not yet played out: the
    // output being heard is this far behind the source's read position.
    double input_frames_behind() const;

private:
    void _start();

    int sample_rate_;
    double speed_ = 1.0;
    double semitones_ = 0.0;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher_;
    std::vector<float> input_;
    std::vector<float> discard_;
    std::size_t to_drop_ = 0;
    bool source_ended_ = false;
    // Input frames fed (the start pad excluded) and output frames handed out since the
    // last reset, both weighted by the speed in force: their difference is the backlog.
    double fed_ = 0.0;
    double played_ = 0.0;
};

}  // namespace sound
