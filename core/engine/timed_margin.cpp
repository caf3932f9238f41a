/*
 * Keeps one adaptive margin for placing timed notes. place() folds each note's hand-over delay,
 * plus headroom, into a need that halves every HALF_LIFE_S seconds, and resets the margin from
 * that need only when a phrase starts. missed() widens the margin in the middle of a phrase and
 * raises the need to match it.
 */
#include "core/engine/timed_margin.h"

#include <algorithm>
#include <cmath>

namespace sound {

std::int64_t TimedMargin::place(std::int64_t event_ns, std::int64_t now_ns) noexcept
{
    const std::int64_t delay = std::max<std::int64_t>(0, now_ns - event_ns);
    const auto needed = static_cast<double>(std::min(delay + HEADROOM_NS, MAX_NS));
    const bool new_phrase = !any_ || event_ns - last_event_ns_ >= PHRASE_GAP_NS;
    if (any_ && now_ns > need_at_ns_) {
        const double elapsed_s = static_cast<double>(now_ns - need_at_ns_) * 1e-9;
        // A need of 8 ms last updated 10 s ago drops to 4 ms here, before the new delay is
        // compared with it.
        need_ns_ *= std::exp2(-elapsed_s / HALF_LIFE_S);
    }
    need_at_ns_ = now_ns;
    need_ns_ = std::max(need_ns_, needed);
    any_ = true;
    last_event_ns_ = event_ns;

    if (new_phrase)
        margin_ns_ = std::clamp(static_cast<std::int64_t>(std::ceil(need_ns_)), MIN_NS, MAX_NS);
    return margin_ns_;
}

std::int64_t TimedMargin::missed(std::int64_t short_ns) noexcept
{
    // The rest of the phrase moves later once, rather than this note bunching at a block start.
    margin_ns_ = std::clamp(margin_ns_ + std::max<std::int64_t>(0, short_ns) + MISS_HEADROOM_NS,
                            MIN_NS, MAX_NS);
    need_ns_ = std::max(need_ns_, static_cast<double>(margin_ns_));
    return margin_ns_;
}

}  // namespace sound
