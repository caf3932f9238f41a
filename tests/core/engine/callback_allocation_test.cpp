// The mixing callback runs on the audio device's thread, where taking the allocator's lock
// can make the output skip. This program replaces the global operator new and delete with
// counting ones and drives the engine's callback while notes start, sustain and end.
#include "test_support.h"
#include "tests/support/fake_audio_backend.h"

#include "core/engine/audio_engine.h"
#include "core/engine/output_defaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <span>

namespace {

// Counted only on the thread that set the flag, and only while it is set, so the counts
// are the callback's own and not those of the test around it.
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};

void* counted_alloc(std::size_t size, std::size_t alignment = 0) noexcept
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void counted_free(void* p) noexcept
{
    if (p && t_counting)
        g_frees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

void* checked(void* p)
{
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) { return checked(counted_alloc(n)); }
void* operator new[](std::size_t n) { return checked(counted_alloc(n)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new(std::size_t n, std::align_val_t a)
{
    return checked(counted_alloc(n, static_cast<std::size_t>(a)));
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    return checked(counted_alloc(n, static_cast<std::size_t>(a)));
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace {

using enginetest::FakeBackend;

// Keeps the stream's callback so a block can be pulled into a buffer the test owns: the
// fake's own pull makes a new vector for every block, which would be counted.
class CallbackBackend : public FakeBackend {
public:
    std::unique_ptr<sound::OutputStream> open_output_stream(const sound::StreamSettings& settings,
                                                            sound::StreamCallback callback) override
    {
        callback_ = callback;
        return FakeBackend::open_output_stream(settings, std::move(callback));
    }

    // One block as the device would ask for it; returns whether any sample was not silent.
    bool pull_counted(std::span<float> block)
    {
        t_counting = true;
        callback_(block.data(), block.size());
        t_counting = false;
        for (float s : block)
            if (s != 0.0f)
                return true;
        return false;
    }

private:
    sound::StreamCallback callback_;
};

class CallbackAllocations : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound::output_defaults() = sound::OutputDefaults{};
        backend->add_output_device(0);
        backend->default_device = 0;
        engine = std::make_unique<sound::AudioEngine>(44100, backend);
        engine->samples_fs = 44100;
        engine->samples["C4"] = enginetest::sine(261.63, 44100, 44100 * 2);
        engine->samples["E4"] = enginetest::sine(329.63, 44100, 44100);
        engine->samples["G4"] = enginetest::sine(392.0, 44100, 300);
        for (const char* on :
             {"reverb_on", "delay_on", "chorus_on", "trem_on", "dist_on", "comp_on"})
            params[on] = true;
        params["lp_cut"] = 8000;
        params["hp_cut"] = 80;
        g_allocations = 0;
        g_frees = 0;
    }
    void TearDown() override
    {
        engine.reset();
        sound::output_defaults() = sound::OutputDefaults{};
    }

    std::shared_ptr<CallbackBackend> backend = std::make_shared<CallbackBackend>();
    std::unique_ptr<sound::AudioEngine> engine;
    sound::PianoParams params = sound::default_piano_params();
    std::vector<float> block = std::vector<float>(4096);
};

TEST_F(CallbackAllocations, CountingSeesAnAllocationInTheCountedStretch)
{
    t_counting = true;
    auto* probe = new int(7);
    delete probe;
    t_counting = false;
    EXPECT_EQ(g_allocations.load(), 1);
    EXPECT_EQ(g_frees.load(), 1);
}

TEST_F(CallbackAllocations, NoBlockAllocatesOrFreesWhileNotesStartSustainAndEnd)
{
    engine->play("C4", params);  // opens the stream
    ASSERT_EQ(backend->opened.size(), 1u);
    // Devices ask for blocks of any size, down to a single frame.
    const std::size_t sizes[] = {512, 1, 100, 2048, 512, 7, 4096};
    bool sounded = false;
    for (int round = 0; round < 6; ++round) {
        // Chords start while the long note sustains; the 300-frame G4 (with its effect
        // tails) and short-gated notes end inside blocks.
        engine->play("E4", params);
        engine->play("G4", params);
        engine->play("E4", params, 40.0);
        for (std::size_t frames : sizes)
            sounded = backend->pull_counted(std::span<float>(block.data(), frames)) || sounded;
    }
    EXPECT_TRUE(sounded);
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(g_frees.load(), 0);

    // Played out to silence: every voice has ended inside a callback, still without the allocator.
    bool silent = false;
    for (int i = 0; i < 2000 && !silent; ++i)
        silent = !backend->pull_counted(std::span<float>(block.data(), 512));
    EXPECT_TRUE(silent);
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(g_frees.load(), 0);

    // The next note on the GUI thread frees the played-out voices there, and sounds again.
    engine->play("G4", params);
    EXPECT_TRUE(backend->pull_counted(std::span<float>(block.data(), 512)));
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(g_frees.load(), 0);
}

TEST_F(CallbackAllocations, ScheduledNotesAndSilencingAllocateNothingInTheCallback)
{
    ASSERT_TRUE(engine->start_clock());
    bool sounded = false;
    for (int round = 0; round < 6; ++round) {
        // Notes due inside the coming blocks, one far ahead, and timed ones placed from the
        // callback's own time mapping.
        const std::int64_t now = engine->clock_frames();
        engine->play_at("C4", params, 120.0, now + 37, sound::VoiceGroup::Arpeggio);
        engine->play_at("E4", params, 80.0, now + 700, sound::VoiceGroup::Arpeggio);
        engine->play_at("G4", params, std::nullopt, now + 50000, sound::VoiceGroup::Arpeggio);
        if (const auto frame = engine->frame_for_time(sound::monotonic_ns()))
            engine->play_at("E4", params, 40.0, *frame, sound::VoiceGroup::MidiInput);
        for (const std::size_t frames : {512u, 1u, 100u, 2048u})
            sounded = backend->pull_counted(std::span<float>(block.data(), frames)) || sounded;
        // A stop: sounding notes fade and waiting ones are dropped, inside the callback.
        if (round % 2 == 1)
            engine->silence(sound::VoiceGroup::Arpeggio);
        for (const std::size_t frames : {64u, 512u})
            sounded = backend->pull_counted(std::span<float>(block.data(), frames)) || sounded;
    }
    EXPECT_TRUE(sounded);
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(g_frees.load(), 0);
}

}  // namespace
