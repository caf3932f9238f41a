#pragma once

#include "core/sound/effects.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace sound {

// Who queued a voice, so that one source can be silenced without cutting the others.
enum class VoiceGroup : std::uint8_t { Direct = 0, Arpeggio = 1, MidiInput = 2 };
inline constexpr std::size_t VOICE_GROUP_COUNT = 3;

// A voice start time meaning "at the beginning of the next block".
inline constexpr std::int64_t START_NOW = -1;

// One note playing: its rendered buffer and the index of the next sample to play. `next`
// links the voice into whichever queue or list holds it at the moment; exactly one does.
struct Voice {
    Buffer buf;
    size_t pos = 0;
    // The mixer frame its first sample lands on; a frame already rendered (or START_NOW)
    // starts it at the next block.
    std::int64_t start_frame = START_NOW;
    VoiceGroup group = VoiceGroup::Direct;
    // The group's silence count when the voice was queued; a later silence() ends it.
    std::uint32_t epoch = 0;
    // Frames left of the fade-out of a silenced voice that had begun to sound.
    std::uint32_t fade_left = 0;
    Voice* next = nullptr;
};

// Hands voices from one thread to one other thread without a lock and without allocating:
// the producer links each voice onto an atomic stack, and the consumer takes the whole stack
// in one exchange and turns it back into push order. Capacity is unbounded because the links
// live in the voices themselves.
class VoiceQueue {
public:
    VoiceQueue() = default;
    ~VoiceQueue();
    VoiceQueue(const VoiceQueue&) = delete;
    VoiceQueue& operator=(const VoiceQueue&) = delete;

    // Producer side. The queue owns the voice until it is taken.
    void push(Voice* voice) noexcept;
    // Consumer side: every voice pushed so far, oldest first, linked through `next`;
    // nullptr when there is none. The caller owns them.
    Voice* take_all() noexcept;

private:
    static_assert(std::atomic<Voice*>::is_always_lock_free);
    std::atomic<Voice*> top_{nullptr};
};

// Mixes the sounding voices. The GUI thread adds voices and frees the played-out ones; the
// audio thread only links, sums and unlinks, so it never waits, allocates or frees.
class VoiceMixer {
public:
    VoiceMixer() = default;
    // The audio thread must have stopped calling mix().
    ~VoiceMixer();
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    // GUI thread: the voice starts at its start_frame, or at the beginning of the next block
    // mix() produces when that frame has already been rendered.
    void add(std::unique_ptr<Voice> voice);
    // GUI thread: every voice of the group queued so far ends within the next block: those not
    // yet sounding are dropped, sounding ones fade out over SILENCE_FADE_FRAMES.
    void silence(VoiceGroup group) noexcept;
    // Any thread: the frames mixed so far, i.e. the frame the next block starts at. This is the
    // clock notes are scheduled against.
    std::int64_t frames_mixed() const noexcept { return mixed_.load(std::memory_order_acquire); }
    // GUI thread: frees the voices that have played out; returns how many.
    size_t reclaim() noexcept;

    // Audio thread: out becomes tanh(1.1 × the sum of the next samples of every voice, in
    // the order they were added), each voice beginning at its own frame inside the block;
    // voices that end within this block leave at once.
    void mix(std::span<float> out) noexcept;

    // Long enough to avoid a click, short enough to sound like an immediate stop.
    static constexpr std::uint32_t SILENCE_FADE_FRAMES = 128;

private:
    // Mixes what is left of voice into out; false once it has ended.
    bool _mix_voice(Voice& voice, std::span<float> out, std::int64_t block_start) noexcept;

    std::array<std::atomic<std::uint32_t>, VOICE_GROUP_COUNT> epochs_{};
    std::atomic<std::int64_t> mixed_{0};
    VoiceQueue incoming_;
    VoiceQueue finished_;
    // The sounding voices, oldest first. Touched by the audio thread only (and by the
    // destructor once it has stopped).
    Voice* head_ = nullptr;
    Voice* tail_ = nullptr;
};

// The soft limit applied to the sum of all voices.
inline constexpr float MIX_DRIVE = 1.1f;

}  // namespace sound
