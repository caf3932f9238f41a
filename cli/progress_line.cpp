/*
 * Builds a one-line status of files done, rate, time left and the current file, and redraws it in
 * place on a terminal. progress_text counts UTF-8 lead bytes as columns when cutting to width.
 * ProgressDisplay holds counts set by started and finished_one, and repaints with a carriage
 * return and erase-to-end-of-line at most every 100 ms unless forced; its destructor erases the
 * line.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace cli {

namespace {

std::string clock_text(double seconds)
{
    // Rounds and clamps negatives to zero: 125.4 gives "2:05" and 3725 gives "1:02:05".
    const long total = std::lround(std::max(0.0, seconds));
    char buf[32];
    if (total >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
    return buf;
}

// Counts UTF-8 lead bytes, so a name with accents is not cut short.
std::size_t columns(const std::string& text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string tail_columns(const std::string& text, std::size_t keep)
{
    std::size_t pos = text.size();
    std::size_t kept = 0;
    // Walks back until keep lead bytes are passed, so the cut lands on a lead byte: keep 2 of
    // "aéb" gives "éb".
    while (pos > 0 && kept < keep) {
        --pos;
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80)
            ++kept;
    }
    return text.substr(pos);
}

std::string head_columns(const std::string& text, std::size_t keep)
{
    std::size_t pos = 0;
    for (std::size_t kept = 0; pos < text.size(); ++pos) {
        // Stops at the lead byte after keep characters, so the result holds exactly keep
        // characters with all their continuation bytes.
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80 && kept++ == keep)
            break;
    }
    return text.substr(0, pos);
}

std::size_t terminal_width()
{
    winsize size{};
    // Fails when standard error is not a terminal; 80 is then assumed.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

}  // namespace

std::string progress_text(const ProgressState& state, std::size_t width)
{
    std::string text = std::to_string(state.done) + '/' + std::to_string(state.total);
    if (state.done > 0 && state.elapsed_seconds > 0.0) {
        // For example, 12 done in 4 s gives 3.0 files/s, and 328 left at that rate is 109 s, shown
        // as "1:49 left".
        const double rate = static_cast<double>(state.done) / state.elapsed_seconds;
        char buf[32];
        std::snprintf(buf, sizeof buf, "  %.1f files/s", rate);
        text += buf;
        text += "  " + clock_text(static_cast<double>(state.total - state.done) / rate) + " left";
    }
    // When the counts alone do not fit, they are cut and the file name is dropped.
    if (columns(text) >= width)
        return head_columns(text, width);  // never wider than the terminal
    if (!state.current.empty()) {
        const std::size_t room = width - columns(text);
        // Below 7 columns of room a name would be mostly cut away, so none is shown.
        if (room > 6) {
            const std::string name = state.current;
            if (columns(name) + 2 <= room)
                text += "  " + name;
            else
                text += "  \xE2\x80\xA6" + tail_columns(name, room - 3);
        }
    }
    return text;
}

ProgressDisplay::ProgressDisplay(std::ostream& terminal, std::size_t total)
    : terminal_(terminal), total_(total), start_(std::chrono::steady_clock::now())
{
}

ProgressDisplay::~ProgressDisplay() { clear(); }

void ProgressDisplay::draw(bool force)
{
    const auto now = std::chrono::steady_clock::now();
    // The first draw always happens, since shown_ starts false.
    if (!force && shown_ && now - last_draw_ < std::chrono::milliseconds(100))
        return;
    last_draw_ = now;
    ProgressState state;
    state.done = done_;
    state.total = total_;
    state.elapsed_seconds = std::chrono::duration<double>(now - start_).count();
    // Once every file is done the name is left out.
    state.current = done_ < total_ ? current_ : std::string();
    // One column short of the width: writing the last column makes some terminals wrap.
    const std::size_t width = terminal_width();
    terminal_ << "\r\x1b[K" << progress_text(state, width > 1 ? width - 1 : width) << std::flush;
    shown_ = true;
}

void ProgressDisplay::clear()
{
    if (!shown_)
        return;
    terminal_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

bool is_terminal_stderr(const std::ostream& stream)
{
    // The address check means another stream that happens to write to descriptor 2 does not count.
    return &stream == &std::cerr && isatty(STDERR_FILENO) == 1;
}

}  // namespace cli
