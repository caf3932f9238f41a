#pragma once

#include "core/sound/effects.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

namespace sound {

// One note playing: its rendered buffer and the index of the next sample to play. `next`
// links the voice into whichever queue or list holds it at the moment; exactly one does.
struct Voice {
    Buffer buf;
    size_t pos = 0;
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

    // GUI thread: the voice starts at the beginning of the next block mix() produces.
    void add(std::unique_ptr<Voice> voice);
    // GUI thread: frees the voices that have played out; returns how many.
    size_t reclaim() noexcept;

    // Audio thread: out becomes tanh(1.1 × the sum of the next samples of every voice, in
    // the order they were added); voices that end within this block leave at once.
    void mix(std::span<float> out) noexcept;

private:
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
