#pragma once

#include <cstdint>

namespace sound {

// The room a timed event (a MIDI note with the time it came) gets beyond one block between
// coming and sounding: enough for it to be read, handed to the GUI thread, rendered and queued
// before its frame is mixed. A fixed room is either too small on a busy machine (late notes
// bunch at block starts and lose their spacing) or needlessly late on a quiet one, so it
// follows the delays it sees. At the start of a phrase it is set to cover the slowest recent
// hand-over (which counts less and less as time goes by); inside a phrase it grows only when a
// note would otherwise miss its frame, so the notes of one phrase keep their spacing.
class TimedMargin {
public:
    // A note that came at event_ns is being placed at now_ns (same clock). Returns the margin,
    // in nanoseconds, to place it with.
    std::int64_t place(std::int64_t event_ns, std::int64_t now_ns) noexcept;
    // The note just placed would still come short_ns too late for its frame: the room grows by
    // that and a little more. Returns the new margin.
    std::int64_t missed(std::int64_t short_ns) noexcept;
    // The margin the next note of the phrase gets.
    std::int64_t margin_ns() const noexcept { return margin_ns_; }

    // Never less: the room a note needs on a quiet machine.
    static constexpr std::int64_t MIN_NS = 2'000'000;
    // Never more: a slower hand-over is a stall, not a delay worth waiting for.
    static constexpr std::int64_t MAX_NS = 40'000'000;
    // Room beyond the slowest delay seen, for the next note being a little slower.
    static constexpr std::int64_t HEADROOM_NS = 1'000'000;
    // Room beyond what a note that came too late lacked.
    static constexpr std::int64_t MISS_HEADROOM_NS = 250'000;
    // A pause this long between two notes starts a new phrase.
    static constexpr std::int64_t PHRASE_GAP_NS = 100'000'000;
    // The slowest recent delay counts half as much after this long.
    static constexpr double HALF_LIFE_S = 10.0;

private:
    std::int64_t margin_ns_ = MIN_NS;
    // The room the slowest recent delay asked for, decaying with time.
    double need_ns_ = 0.0;
    std::int64_t need_at_ns_ = 0;
    std::int64_t last_event_ns_ = 0;
    bool any_ = false;
};

}  // namespace sound
