#include "core/analysis/spectrum.h"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include <fftw3.h>

namespace analysis {
namespace {

struct FftwDeleter {
    void operator()(void* p) const { fftwf_free(p); }
};

// One plan per size, made on first use and kept for the life of the process.
class PlanCache {
public:
    // Also serialises FFTW planning done elsewhere in the process, which our own
    // lock cannot see.
    PlanCache() { fftwf_make_planner_thread_safe(); }

    ~PlanCache()
    {
        for (auto& [size, plan] : plans_)
            fftwf_destroy_plan(plan);
    }

    fftwf_plan get(int n)
    {
        std::lock_guard lock(mutex_);
        auto it = plans_.find(n);
        if (it != plans_.end())
            return it->second;
        fftwf_plan plan = make(n);
        plans_.emplace(n, plan);
        return plan;
    }

private:
    static fftwf_plan make(int n);

    std::mutex mutex_;
    std::map<int, fftwf_plan> plans_;
};

fftwf_plan shared_plan(int n)
{
    static PlanCache cache;
    return cache.get(n);
}

fftwf_plan PlanCache::make(int n)
{
    auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
    auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    if (!plan)
        throw std::runtime_error("FFTW could not plan a transform of size " + std::to_string(n));
    return plan;
}

}  // namespace

struct PowerSpectrum::Buffers {
    std::unique_ptr<float, FftwDeleter> in;
    std::unique_ptr<fftwf_complex, FftwDeleter> out;
};

PowerSpectrum::PowerSpectrum(int fft_size)
    : size_(fft_size), plan_(nullptr), buffers_(std::make_unique<Buffers>())
{
    if (fft_size < 2 || fft_size % 2 != 0)
        throw std::invalid_argument("FFT size must be even and at least 2");
    plan_ = shared_plan(fft_size);
    // fftwf_malloc gives the same SIMD alignment the plan was made for, which the
    // new-array execute call requires.
    buffers_->in.reset(static_cast<float*>(fftwf_malloc(sizeof(float) * size_)));
    buffers_->out.reset(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins())));
    if (!buffers_->in || !buffers_->out)
        throw std::bad_alloc();

    // Periodic Hann; the gain of 2/sum(w) makes a sine of amplitude a read as a.
    window_.resize(size_);
    double sum = 0.0;
    for (int i = 0; i < size_; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size_));
        sum += window_[i];
    }
    const float gain = static_cast<float>(2.0 / sum);
    for (float& w : window_)
        w *= gain;
    power_.resize(bins());
}

PowerSpectrum::~PowerSpectrum() = default;

std::span<const float> PowerSpectrum::compute(std::span<const float> signal, std::ptrdiff_t start)
{
    float* in = buffers_->in.get();
    const auto n = static_cast<std::ptrdiff_t>(signal.size());
    if (start >= 0 && start + size_ <= n) {
        const float* x = signal.data() + start;
        for (int i = 0; i < size_; ++i)
            in[i] = x[i] * window_[i];
    } else {
        for (int i = 0; i < size_; ++i) {
            std::ptrdiff_t j = start + i;
            in[i] = (j >= 0 && j < n) ? signal[j] * window_[i] : 0.0f;
        }
    }
    fftwf_complex* out = buffers_->out.get();
    fftwf_execute_dft_r2c(plan_, in, out);
    for (int k = 0; k < bins(); ++k)
        power_[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    return power_;
}

std::size_t frame_count(std::size_t n, int hop)
{
    return n == 0 ? 0 : 1 + (n - 1) / static_cast<std::size_t>(hop);
}

}  // namespace analysis
