#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tonvale {

// The waveform's overview: the lowest and highest sample of every short stretch, so the
// timeline draws a column from a handful of values however long the recording is.
struct WaveformPeaks {
    std::vector<float> low;
    std::vector<float> high;
    double bucket_seconds = 0.01;
    double duration = 0.0;

    bool empty() const { return low.empty(); }
    // The lowest and highest value between two moments; (0, 0) outside the recording.
    std::pair<float, float> range(double from_s, double to_s) const;
};

// Peaks of mono samples at `rate`, one bucket per `bucket_seconds`.
WaveformPeaks compute_peaks(const std::vector<float>& samples, int rate,
                            double bucket_seconds = 0.01);

// Decodes the file (a low rate is enough for the outline) and computes its peaks. Throws
// what the decoder throws; meant for a worker thread.
WaveformPeaks peaks_of_file(const std::string& path);

}  // namespace tonvale
