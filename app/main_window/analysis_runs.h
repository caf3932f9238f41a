#pragma once

#include <QPointer>
#include <QThread>

#include <cstdint>

namespace tonvale {

// Bookkeeping of the main window's analysis runs: at most one run at a time, and
// whether a run's outcome still belongs to the recording that is loaded now.
class AnalysisRuns {
public:
    using Ticket = std::uint64_t;

    AnalysisRuns() = default;
    // A run still going on is waited for, so its thread never outlives the window.
    ~AnalysisRuns();
    AnalysisRuns(const AnalysisRuns&) = delete;
    AnalysisRuns& operator=(const AnalysisRuns&) = delete;

    bool running() const { return running_; }
    // Starts bookkeeping for a run on `thread` for the recording loaded now.
    Ticket begin(QThread* thread);
    // The run's outcome arrived: the run is over. True when no other recording
    // was loaded since the run began, so its outcome is still worth showing.
    bool end(Ticket ticket);
    void recording_loaded() { ++recordings_loaded_; }

private:
    bool running_ = false;
    Ticket recordings_loaded_ = 0;
    QPointer<QThread> thread_;
};

}  // namespace tonvale
