/*
 * Hands voices between threads without locks and mixes them. add() stamps a voice with its group's
 * current silence epoch and pushes it onto incoming_. mix() splices the arrivals onto its own
 * oldest-first list, sums each voice into the block, and pushes ended voices onto finished_ for
 * reclaim() to free on the GUI thread. Each queue is an atomic stack that take_all turns back into
 * push order.
 */
#include "core/engine/voice_queue.h"

#include <algorithm>
#include <cmath>

namespace sound {

namespace {

void delete_chain(Voice* voice) noexcept
{
    while (voice) {
        Voice* next = voice->next;
        delete voice;
        voice = next;
    }
}

}  // namespace

VoiceQueue::~VoiceQueue() { delete_chain(take_all()); }

void VoiceQueue::push(Voice* voice) noexcept
{
    Voice* top = top_.load(std::memory_order_relaxed);
    do {
        // A failed compare_exchange_weak reloads top, so the link is rewritten before each retry;
        // release publishes the voice's fields to the thread that takes it.
        voice->next = top;
    } while (!top_.compare_exchange_weak(top, voice, std::memory_order_release,
                                         std::memory_order_relaxed));
}

Voice* VoiceQueue::take_all() noexcept
{
    // Acquire pairs with push's release; a push that races this exchange lands in the next take.
    Voice* newest_first = top_.exchange(nullptr, std::memory_order_acquire);
    Voice* oldest_first = nullptr;
    while (newest_first) {
        Voice* next = newest_first->next;
        newest_first->next = oldest_first;
        oldest_first = newest_first;
        newest_first = next;
    }
    return oldest_first;
}

VoiceMixer::~VoiceMixer() { delete_chain(head_); }

void VoiceMixer::add(std::unique_ptr<Voice> voice)
{
    voice->pos = 0;
    voice->fade_left = 0;
    voice->epoch = epochs_[static_cast<std::size_t>(voice->group)].load(std::memory_order_acquire);
    incoming_.push(voice.release());
}

void VoiceMixer::silence(VoiceGroup group) noexcept
{
    epochs_[static_cast<std::size_t>(group)].fetch_add(1, std::memory_order_acq_rel);
}

bool VoiceMixer::_mix_voice(Voice& voice, std::span<float> out, std::int64_t block_start) noexcept
{
    const std::uint32_t epoch =
        epochs_[static_cast<std::size_t>(voice.group)].load(std::memory_order_acquire);
    // A fade_left that is already set means the fade has begun, so a bumped epoch does not restart
    // it on every block.
    if (voice.epoch != epoch && voice.fade_left == 0) {
        if (voice.pos == 0)
            return false;  // silenced before it sounded
        voice.fade_left = SILENCE_FADE_FRAMES;
    }

    size_t offset = 0;
    // Only a voice that has not begun honours start_frame: block_start 1000, start_frame 1100 and
    // a 256-frame block put its first sample at out[100]. START_NOW (-1) and frames already passed
    // start at offset 0.
    if (voice.pos == 0 && voice.start_frame > block_start) {
        const std::int64_t ahead = voice.start_frame - block_start;
        if (ahead >= static_cast<std::int64_t>(out.size()))
            return true;  // due in a later block
        offset = static_cast<size_t>(ahead);
    }

    const size_t size = voice.buf.size();
    size_t end = size;
    if (voice.fade_left > 0)
        end = std::min(size, voice.pos + voice.fade_left);
    const size_t remaining = end - std::min(voice.pos, end);
    const size_t take = std::min(out.size() - offset, remaining);
    const float* src = voice.buf.data() + voice.pos;
    float* dst = out.data() + offset;
    if (voice.fade_left > 0) {
        const float step = 1.0f / static_cast<float>(SILENCE_FADE_FRAMES);
        // Gain falls by 1/128 per frame and carries across blocks: fade_left 128 gives 1.0 on the
        // first frame, 127/128 on the next, and so on down.
        for (size_t i = 0; i < take; ++i)
            dst[i] += src[i] * static_cast<float>(voice.fade_left - i) * step;
        voice.fade_left -= static_cast<std::uint32_t>(take);
        voice.pos += take;
        return voice.fade_left > 0 && voice.pos < size;
    }
    for (size_t i = 0; i < take; ++i)
        dst[i] += src[i];
    voice.pos += take;
    return voice.pos < size;
}

size_t VoiceMixer::reclaim() noexcept
{
    size_t count = 0;
    for (Voice* voice = finished_.take_all(); voice;) {
        Voice* next = voice->next;
        delete voice;
        voice = next;
        ++count;
    }
    return count;
}

void VoiceMixer::mix(std::span<float> out) noexcept
{
    // The block is cleared because voices add into it; after the loop the sum goes through tanh,
    // so two full-scale voices summing to 2.0 leave as tanh(2.2), about 0.976.
    std::fill(out.begin(), out.end(), 0.0f);

    if (Voice* arrived = incoming_.take_all()) {
        // Arrivals go after the current tail so the list stays oldest first; the walk below finds
        // the new tail.
        if (tail_)
            tail_->next = arrived;
        else
            head_ = arrived;
        while (arrived->next)
            arrived = arrived->next;
        tail_ = arrived;
    }

    const std::int64_t block_start = mixed_.load(std::memory_order_relaxed);
    Voice* previous = nullptr;
    for (Voice* voice = head_; voice;) {
        Voice* next = voice->next;
        if (_mix_voice(*voice, out, block_start)) {
            previous = voice;
        } else {
            if (previous)
                previous->next = next;
            else
                head_ = next;
            // Removing the last voice moves tail_ back to the survivor before it, or to null once
            // the list is empty, which the splice above depends on.
            if (tail_ == voice)
                tail_ = previous;
            finished_.push(voice);
        }
        voice = next;
    }

    for (float& sample : out)
        sample = std::tanh(MIX_DRIVE * sample);
    // Stored only after the block is complete, so frames_mixed() readers see the frame the next
    // block starts at.
    mixed_.store(block_start + static_cast<std::int64_t>(out.size()), std::memory_order_release);
}

}  // namespace sound
