// count_flips keeps the first element in a variable instead of in the array;
// it must count exactly what the plain rule counts.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "flips.hpp"

namespace {

using Perm = std::vector<std::int32_t>;

// While the first element f is not 0, reverse the first f + 1 elements.
std::int32_t plain_flips(Perm p) {
    std::int32_t flips = 0;
    while (p[0] != 0) {
        std::reverse(p.begin(), p.begin() + p[0] + 1);
        ++flips;
    }
    return flips;
}

std::int32_t held_top_flips(const Perm& p) {
    Perm scratch = p;
    return count_flips(scratch.data());
}

// Every permutation with a non-zero first element, for every n up to 8.
TEST(CountFlips, SameAsPlainRuleOverAllPermutations) {
    for (std::int32_t n = 2; n <= 8; ++n) {
        Perm p(static_cast<std::size_t>(n));
        std::iota(p.begin(), p.end(), 0);
        std::int32_t largest = 0;
        do {
            if (p[0] == 0) {
                continue;
            }
            const std::int32_t expected = plain_flips(p);
            ASSERT_EQ(held_top_flips(p), expected) << "n = " << n << ", first = " << p[0];
            largest = std::max(largest, expected);
        } while (std::next_permutation(p.begin(), p.end()));
        EXPECT_GT(largest, 0);
    }
}

// Hand-worked cases, for example 1 3 0 2 becomes 3 1 0 2, 2 0 1 3, 1 0 2 3, 0 1 2 3.
TEST(CountFlips, HandWorkedPermutations) {
    struct Case {
        Perm p;
        std::int32_t flips;
    };
    const Case cases[] = {
        {{1, 0}, 1},
        {{2, 1, 0}, 1},
        {{1, 2, 0}, 2},
        {{3, 1, 2, 0}, 1},
        {{1, 3, 0, 2}, 4},
        {{3, 2, 1, 0}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(held_top_flips(c.p), c.flips);
    }
}

}  // namespace
