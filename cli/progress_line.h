#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

namespace cli {

struct ProgressState {
    std::size_t done = 0;
    std::size_t total = 0;
    double elapsed_seconds = 0.0;
    std::string current;  // the file being read, if any
};

// "12/340  3.1 files/s  1:45 left  path/to/file.mp3", cut to width columns (the
// file name loses its beginning first). Rate and time left appear once a file is done.
std::string progress_text(const ProgressState& state, std::size_t width);

// A progress line redrawn in place on a terminal. Every call comes from one thread.
class ProgressDisplay {
public:
    ProgressDisplay(std::ostream& terminal, std::size_t total);
    ~ProgressDisplay();

    void started(const std::string& file) { current_ = file; }
    void finished_one() { ++done_; }
    // Redraws at most a few times a second unless forced.
    void draw(bool force = false);
    // Removes the line, so that a message can be printed in its place.
    void clear();

private:
    std::ostream& terminal_;
    std::size_t total_;
    std::size_t done_ = 0;
    std::string current_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_{};
    bool shown_ = false;
};

// True when the stream is the process's standard error and that is a terminal.
bool is_terminal_stderr(const std::ostream& stream);

}  // namespace cli
