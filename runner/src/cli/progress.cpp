#include "cli/progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include "model/text_escape.hpp"

namespace suite {

Progress::Mode Progress::mode_for(int fd, bool quiet) {
    if (quiet) {
        return Mode::quiet;
    }
    return isatty(fd) != 0 ? Mode::in_place : Mode::lines;
}

std::size_t Progress::width_of(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        return size.ws_col;
    }
    return 100;
}

void Progress::update(const std::string& line) {
    if (mode_ == Mode::lines) {
        out_ << terminal_line(line) << "\n";
    } else if (mode_ == Mode::in_place) {
        // Cut to the width so that the line never wraps and "\r" reaches its start; the names in
        // it are escaped first, so that the cut counts what the terminal shows.
        out_ << "\r" << truncated(terminal_line(line), width_ - 1) << "\x1b[K" << std::flush;
        showing_ = true;
    }
}

void Progress::note(const std::string& line) {
    if (mode_ == Mode::quiet) {
        return;
    }
    finish();
    out_ << terminal_line(line) << "\n";
}

void Progress::finish() {
    if (showing_) {
        out_ << "\r\x1b[K" << std::flush;
        showing_ = false;
    }
}

}  // namespace suite
