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
        voice->next = top;
    } while (!top_.compare_exchange_weak(top, voice, std::memory_order_release,
                                         std::memory_order_relaxed));
}

Voice* VoiceQueue::take_all() noexcept
{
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
    incoming_.push(voice.release());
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
    std::fill(out.begin(), out.end(), 0.0f);

    if (Voice* arrived = incoming_.take_all()) {
        if (tail_)
            tail_->next = arrived;
        else
            head_ = arrived;
        while (arrived->next)
            arrived = arrived->next;
        tail_ = arrived;
    }

    Voice* previous = nullptr;
    for (Voice* voice = head_; voice;) {
        Voice* next = voice->next;
        const size_t remaining = voice->buf.size() - std::min(voice->pos, voice->buf.size());
        const size_t take = std::min(out.size(), remaining);
        const float* src = voice->buf.data() + voice->pos;
        for (size_t i = 0; i < take; ++i)
            out[i] += src[i];
        voice->pos += take;
        if (voice->pos < voice->buf.size()) {
            previous = voice;
        } else {
            if (previous)
                previous->next = next;
            else
                head_ = next;
            if (tail_ == voice)
                tail_ = previous;
            finished_.push(voice);
        }
        voice = next;
    }

    for (float& sample : out)
        sample = std::tanh(MIX_DRIVE * sample);
}

}  // namespace sound
