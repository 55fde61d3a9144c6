// Progress on a terminal is one line rewritten in place; in a log every
// update is a line; quiet is silent.
#include <sstream>

#include <gtest/gtest.h>

#include "cli/progress.hpp"

namespace {

using suite::Progress;

std::string shown(Progress::Mode mode) {
    std::ostringstream out;
    {
        Progress p(out, mode, 12);
        p.update("run 1/2 of a long case");
        p.update("run 2/2");
        p.note("failed");
        p.update("next");
    }
    return out.str();
}

TEST(Progress, EachModeShowsWhatItShould) {
    // In place: back to the line's start, cut to the width less one, the rest
    // of the line erased; a note clears the line and stays; the last state is
    // cleared at the end.
    EXPECT_EQ(shown(Progress::Mode::in_place),
              "\rrun 1/2 of \x1b[K\rrun 2/2\x1b[K\r\x1b[Kfailed\n\rnext\x1b[K\r\x1b[K");
    EXPECT_EQ(shown(Progress::Mode::lines), "run 1/2 of a long case\nrun 2/2\nfailed\nnext\n");
    EXPECT_EQ(shown(Progress::Mode::quiet), "");
}

}  // namespace
