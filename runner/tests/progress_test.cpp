// Progress on a terminal is one line rewritten in place; in a log every
// update is a line; quiet is silent.
#include <sstream>

#include <gtest/gtest.h>

#include "cli/progress.hpp"
#include "output/text_table.hpp"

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

namespace {

// Messages and tables print times one way: three or four significant
// figures in the unit that fits.
TEST(NumberFormat, TimesInOneFormat) {
    const std::pair<double, const char*> cases[] = {{0.00085, "850 us"}, {0.0550659, "55.07 ms"},
                                                    {0.609, "609.0 ms"}, {3.347, "3.347 s"},
                                                    {96.9, "96.90 s"},   {123.44, "123.4 s"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(suite::format_seconds(seconds), text);
    }
    EXPECT_EQ(suite::counted(1, "program"), "1 program");
    EXPECT_EQ(suite::counted(12, "case"), "12 cases");
}

// Exact counts keep every digit, grouped by three from the right.
TEST(NumberFormat, ExactCountsGrouped) {
    const std::pair<unsigned long long, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"}, {1721807, "1,721,807"},
        {18446744073709551615ULL, "18,446,744,073,709,551,615"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(suite::grouped_count(count), text);
    }
}

}  // namespace
