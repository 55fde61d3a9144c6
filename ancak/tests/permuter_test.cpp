// The enumeration order of permuter, its end state, and what print() writes.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ancak.cpp"

namespace {

using Perm = std::vector<std::int32_t>;

// The order written the other way round, recursively: to arrange the first m
// elements, m times over arrange the first m-1 and then rotate the first m
// left by one place.
void arrange(Perm& p, std::size_t m, std::vector<Perm>& out) {
    if (m <= 1) {
        out.push_back(p);
        return;
    }
    for (std::size_t round = 0; round < m; ++round) {
        arrange(p, m - 1, out);
        std::rotate(p.begin(), p.begin() + 1, p.begin() + static_cast<std::ptrdiff_t>(m));
    }
}

std::vector<Perm> reference_order(std::int32_t n) {
    Perm p(static_cast<std::size_t>(n));
    std::iota(p.begin(), p.end(), 0);
    std::vector<Perm> out;
    arrange(p, p.size(), out);
    return out;
}

Perm current(const permuter& g) { return Perm(g.perm, g.perm + g.n); }

// Every permutation the generator yields, the identity first; also checks
// that done is set exactly by the call that follows the last one.
std::vector<Perm> enumerate(permuter& g) {
    std::vector<Perm> out;
    EXPECT_FALSE(g.done);
    for (;;) {
        out.push_back(current(g));
        g.next();
        if (g.done) {
            return out;
        }
    }
}

class StdoutCapture {
public:
    StdoutCapture() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(saved_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

TEST(PermuterOrder, FourElementsInTheDocumentedOrder) {
    const std::vector<Perm> expected = {
        {0, 1, 2, 3}, {1, 0, 2, 3}, {1, 2, 0, 3}, {2, 1, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3},
        {1, 2, 3, 0}, {2, 1, 3, 0}, {2, 3, 1, 0}, {3, 2, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0},
        {2, 3, 0, 1}, {3, 2, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {0, 2, 3, 1}, {2, 0, 3, 1},
        {3, 0, 1, 2}, {0, 3, 1, 2}, {0, 1, 3, 2}, {1, 0, 3, 2}, {1, 3, 0, 2}, {3, 1, 0, 2},
    };
    permuter g(4);
    EXPECT_EQ(enumerate(g), expected);
}

TEST(PermuterOrder, SmallestCounts) {
    struct Case {
        std::int32_t n;
        std::vector<Perm> order;
    };
    const Case cases[] = {
        {1, {{0}}},
        {2, {{0, 1}, {1, 0}}},
        {3, {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1}}},
    };
    for (const Case& c : cases) {
        permuter g(c.n);
        EXPECT_EQ(enumerate(g), c.order) << "n = " << c.n;
    }
}

// Up to 7 elements: the same sequence as the recursive definition, all n!
// permutations distinct, and at the end the identity again with level back at n.
TEST(PermuterOrder, MatchesRecursiveDefinitionAndEndsAtIdentity) {
    for (std::int32_t n = 1; n <= 7; ++n) {
        permuter g(n);
        const std::vector<Perm> got = enumerate(g);
        const std::vector<Perm> expected = reference_order(n);
        ASSERT_EQ(got, expected) << "n = " << n;
        EXPECT_EQ(std::set<Perm>(got.begin(), got.end()).size(), got.size()) << "n = " << n;
        EXPECT_TRUE(g.done);
        EXPECT_EQ(g.level, n);
        EXPECT_EQ(current(g), expected.front()) << "identity restored, n = " << n;
    }
}

// After each step that is not the last, level names the highest level that
// rotated: 1 every other time, n-1 only at the start of each of the last n-1
// blocks.
TEST(PermuterOrder, LevelOfEachStep) {
    permuter g(4);
    std::vector<std::int32_t> levels;
    for (g.next(); !g.done; g.next()) {
        levels.push_back(g.level);
    }
    const std::vector<std::int32_t> expected = {1, 2, 1, 2, 1, 3, 1, 2, 1, 2, 1, 3,
                                                1, 2, 1, 2, 1, 3, 1, 2, 1, 2, 1};
    EXPECT_EQ(levels, expected);
}

TEST(PermuterPrint, ValuesPlusOneWithoutSeparators) {
    StdoutCapture capture;
    permuter g(3);
    do {
        g.print();
        g.next();
    } while (!g.done);
    EXPECT_EQ(capture.text(), "123\n213\n231\n321\n312\n132\n");
}

TEST(PermuterPrint, TwoDigitValuesWrittenInFull) {
    StdoutCapture capture;
    permuter ten(10);
    ten.print();
    ten.next();
    ten.print();
    permuter twelve(12);
    twelve.next();
    twelve.next();
    twelve.print();
    EXPECT_EQ(capture.text(), "12345678910\n21345678910\n231456789101112\n");
}

TEST(PermuterEmpty, NoElementsMeansNoArraysAndNothingToEnumerate) {
    for (const std::int32_t n : {0, -1, -5}) {
        permuter g(n);
        EXPECT_EQ(g.perm, nullptr);
        EXPECT_EQ(g.countdown, nullptr);
        EXPECT_TRUE(g.done) << "n = " << n;
    }
}

}  // namespace
