// Progress of a long command on standard error. On a terminal it is one
// line rewritten in place; elsewhere (a pipe, a log file) every update is a
// line of its own, so that logs keep the whole story; quiet shows nothing.
#pragma once

#include <ostream>
#include <string>

namespace suite {

class Progress {
public:
    enum class Mode { quiet, lines, in_place };

    // in_place when `fd` is a terminal, lines otherwise; quiet wins.
    static Mode mode_for(int fd, bool quiet);
    // The terminal's width in columns, or 100 when `fd` is none.
    static std::size_t width_of(int fd);

    Progress(std::ostream& out, Mode mode, std::size_t width = 100) : out_(out), mode_(mode), width_(width) {}
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A passing state ("dendra/depth_16 run 3/5 ..."), replaced by the next.
    void update(const std::string& line);
    // Something to keep on screen (a failure, a skipped program).
    void note(const std::string& line);
    // Clears the passing state.
    void finish();

private:
    std::ostream& out_;
    Mode mode_;
    std::size_t width_;
    bool showing_ = false;
};

}  // namespace suite
