#include "analysis_runs.h"

namespace tonvale {

AnalysisRuns::~AnalysisRuns()
{
    if (thread_ && thread_->isRunning()) {
        // The quit request normally travels through the GUI thread's event loop,
        // which is busy here; ask directly so the thread ends after its job.
        thread_->quit();
        thread_->wait();
    }
}

AnalysisRuns::Ticket AnalysisRuns::begin(QThread* thread)
{
    running_ = true;
    thread_ = thread;
    return recordings_loaded_;
}

bool AnalysisRuns::end(Ticket ticket)
{
    running_ = false;
    return ticket == recordings_loaded_;
}

}  // namespace tonvale
