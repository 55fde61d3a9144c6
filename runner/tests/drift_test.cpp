// Verdicts that must hold beyond one run: the digits of an interval's
// bounds, comparisons of separately recorded files (drift estimated from
// their blocks, or cancelled by a control configuration), and the
// sequential rule of precision-driven stopping. Samples are recorded or
// synthetic; expected figures are worked out by hand from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/number_format.hpp"

namespace {

// A bound that rounds to 1 at three decimals gets the digits that show on
// which side of 1 it lies; 1 itself and the other bounds keep three.
TEST(Drift, BoundsNeverShowOneBesideAVerdict) {
    const struct {
        double value;
        const char* shown;
    } cases[] = {{1.0, "1.000"},     {1.0004, "1.0004"}, {0.9996, "0.9996"},     {0.99996, "0.99996"},
                 {1.055, "1.055"},   {0.9994, "0.999"},  {1.00000001, "1.00000001"}, {1.0016, "1.002"}};
    for (const auto& c : cases) {
        EXPECT_EQ(suite::ratio_bound(c.value), c.shown) << c.value;
    }
    EXPECT_EQ(suite::interval_text(1.0004, 1.104), "[1.0004, 1.104]");
}

}  // namespace
