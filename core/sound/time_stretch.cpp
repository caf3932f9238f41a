#include "core/sound/time_stretch.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace sound {

namespace {

// Larger than any block Rubber Band asks for at these ratios, so a read never needs
// a second buffer.
constexpr std::size_t MAX_BLOCK = 8192;

using RB = RubberBand::RubberBandStretcher;

// Real time, on the caller's thread (an audio callback must not wait for another
// thread), and the R3 engine, whose pitch shift keeps the sound of an instrument.
constexpr RB::Options OPTIONS = RB::OptionProcessRealTime | RB::OptionThreadingNever |
                                RB::OptionEngineFiner | RB::OptionPitchHighConsistency;

}  // namespace

TimeStretch::TimeStretch(int sample_rate)
    : sample_rate_(sample_rate),
      stretcher_(std::make_unique<RB>(static_cast<std::size_t>(sample_rate), 1, OPTIONS)),
      input_(MAX_BLOCK, 0.0f), discard_(MAX_BLOCK, 0.0f)
{
    stretcher_->setMaxProcessSize(MAX_BLOCK);
    _start();
}

TimeStretch::~TimeStretch() = default;

void TimeStretch::set_speed(double speed)
{
    if (!std::isfinite(speed))
        return;
    speed_ = std::clamp(speed, MIN_SPEED, MAX_SPEED);
    stretcher_->setTimeRatio(1.0 / speed_);
}

void TimeStretch::set_pitch(double semitones)
{
    if (!std::isfinite(semitones))
        return;
    semitones_ = std::clamp(semitones, -static_cast<double>(MAX_SEMITONES),
                            static_cast<double>(MAX_SEMITONES));
    stretcher_->setPitchScale(std::pow(2.0, semitones_ / 12.0));
}

void TimeStretch::reset()
{
    stretcher_->reset();
    _start();
}

void TimeStretch::_start()
{
    // Silence in front lets the first real frames come out whole; the delay it causes
    // is dropped from the output, so the output starts where the input did.
    std::size_t pad = stretcher_->getPreferredStartPad();
    std::fill(input_.begin(), input_.end(), 0.0f);
    while (pad > 0) {
        const std::size_t n = std::min(pad, MAX_BLOCK);
        const float* channels[1] = {input_.data()};
        stretcher_->process(channels, n, false);
        pad -= n;
    }
    to_drop_ = stretcher_->getStartDelay();
    source_ended_ = false;
    fed_ = 0.0;
    played_ = 0.0;
}

std::size_t TimeStretch::render(float* out, std::size_t frames, StretchSource& source)
{
    std::size_t written = 0;
    while (written < frames) {
        const int available = stretcher_->available();
        if (available < 0)
            break;  // the end has been played out
        if (available > 0) {
            auto n = static_cast<std::size_t>(available);
            if (to_drop_ > 0) {
                n = std::min({n, to_drop_, MAX_BLOCK});
                float* channels[1] = {discard_.data()};
                stretcher_->retrieve(channels, n);
                to_drop_ -= n;
                continue;
            }
            n = std::min(n, frames - written);
            if (source_ended_) {
                // The flush runs on past the input's end; that tail is the stretcher's own.
                const double left = (fed_ - played_) / speed_;
                if (left < 1.0)
                    break;
                n = std::min(n, static_cast<std::size_t>(std::ceil(left)));
            }
            float* channels[1] = {out + written};
            written += stretcher_->retrieve(channels, n);
            played_ += static_cast<double>(n) * speed_;
            continue;
        }
        if (source_ended_)
            break;
        // Asks for nothing only when it holds enough; a few frames then keep it moving.
        const std::size_t wanted =
            std::clamp<std::size_t>(stretcher_->getSamplesRequired(), 64, MAX_BLOCK);
        const std::size_t got = source.read(input_.data(), wanted);
        source_ended_ = got < wanted;
        const float* channels[1] = {input_.data()};
        stretcher_->process(channels, got, source_ended_);
        fed_ += static_cast<double>(got);
    }
    std::fill(out + written, out + frames, 0.0f);
    return written;
}

double TimeStretch::input_frames_behind() const
{
    // Output frame n stands for input frame n × speed once the start delay is dropped.
    return std::max(0.0, fed_ - played_);
}

}  // namespace sound
