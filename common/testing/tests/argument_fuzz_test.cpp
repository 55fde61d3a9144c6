// The fuzz harness run on toy entry points, and the number oracles on
// values worked out by hand. Linked with -Wl,--wrap=malloc,--wrap=exit as a
// fuzz target is.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/argument_fuzz.hpp"

namespace {

using argument_fuzz::Arguments;
using argument_fuzz::Ending;
using argument_fuzz::Rule;
using argument_fuzz::State;

// Holds as many blocks as its argument says, each with its index, and never
// frees them; then writes, where the run is cut.
int hold_blocks(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    for (int i = 0; i < count; ++i) {
        int* volatile block = new int(i);
        static_cast<void>(block);
    }
    std::cout << "held\n";
    return 0;
}

// Holds twice as many blocks as the harness records, then frees them and
// ends on its own.
int hold_then_free(int, char**) {
    std::vector<int*> blocks;
    blocks.reserve(2 * State::live_capacity);
    for (std::size_t i = 0; i < 2 * State::live_capacity; ++i) {
        blocks.push_back(new int(static_cast<int>(i)));
    }
    for (int* block : blocks) {
        delete block;
    }
    std::cout << "freed\n";
    return 0;
}

// Allocates many blocks but holds one at a time.
int churn_blocks(int, char**) {
    for (int i = 0; i < 4 * static_cast<int>(State::live_capacity); ++i) {
        delete new int(i);
    }
    std::cout << "churned\n";
    return 0;
}

argument_fuzz::Run run_cut_at_output(argument_fuzz::EntryPoint entry, const std::vector<std::string>& args) {
    Arguments arguments("toy", args);
    Rule rule;
    rule.cut_at_output = true;
    return argument_fuzz::run(entry, arguments, rule);
}

TEST(ArgumentFuzzHarness, HandsOnEveryBlockACutLeavesBehindUpToTheTablesCapacity) {
    const argument_fuzz::Run run = run_cut_at_output(hold_blocks, {std::to_string(State::live_capacity)});
    EXPECT_EQ(run.ending, Ending::cut_at_output);
    ASSERT_EQ(run.left_behind.size(), State::live_capacity);
    std::set<int> indices;
    for (void* block : run.left_behind) {
        indices.insert(*static_cast<int*>(block));
    }
    EXPECT_EQ(indices.size(), State::live_capacity);
    EXPECT_EQ(*indices.begin(), 0);
    EXPECT_EQ(*indices.rbegin(), static_cast<int>(State::live_capacity) - 1);
}

TEST(ArgumentFuzzHarness, BlocksReleasedDuringTheRunLeaveTheTable) {
    const argument_fuzz::Run run = run_cut_at_output(churn_blocks, {});
    EXPECT_EQ(run.ending, Ending::cut_at_output);
    EXPECT_TRUE(run.left_behind.empty());
}

// A run that ends on its own frees what it holds, however much (a warm-up
// runs a whole workload).
TEST(ArgumentFuzzHarness, ARunEndingOnItsOwnMayHoldMoreBlocksThanTheTable) {
    Arguments arguments("toy", std::vector<std::string>{});
    const argument_fuzz::Run run = argument_fuzz::run(hold_then_free, arguments, Rule{});
    EXPECT_EQ(run.ending, Ending::returned);
    EXPECT_EQ(run.out, "freed\n");
    EXPECT_TRUE(run.left_behind.empty());
}

TEST(ArgumentFuzzHarnessDeathTest, ACutRunHoldingMoreBlocksThanTheTableStopsLoudly) {
    const std::string one_too_many = std::to_string(State::live_capacity + 1);
    EXPECT_DEATH(run_cut_at_output(hold_blocks, {one_too_many}),
                 "argument fuzz harness: a run cut short held more blocks from operator new at once than "
                 "State::live_capacity");
}

TEST(NumberOracles, StrtolNarrowedSaturatesAtTheLongRangeThenKeepsTheLow32Bits) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"- 5", 0},                        // a sign must be followed by its digits
        {"7", 7},
        {" \t\v\f\r\n+7x", 7},             // C-locale blanks skipped, the rest ignored
        {"-1", -1},
        {"4294967298", 2},                 // 2^32 + 2
        {"2147483648", INT32_MIN},         // 2^31
        {"-4294967291", 5},                // -(2^32 - 5)
        {"9223372036854775807", -1},       // 2^63 - 1: low 32 bits all set
        {"9223372036854775808", -1},       // saturates to 2^63 - 1
        {"-9223372036854775807", 1},       // -(2^63 - 1): low 32 bits 1
        {"-9223372036854775809", 0},       // saturates to -2^63: low 32 bits 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(number_oracles::strtol_narrowed(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(NumberOracles, WholeIntegerTakesOnlyAWholeTextAndSaturatesAt2Pow64Minus1) {
    struct Case {
        const char* text;
        bool whole;
        bool negative;
        std::uint64_t magnitude;
    };
    const Case cases[] = {
        {"12", true, false, 12},
        {" -3", true, true, 3},
        {"\t+007", true, false, 7},
        {"18446744073709551615", true, false, UINT64_MAX},  // 2^64 - 1
        {"18446744073709551616", true, false, UINT64_MAX},  // 2^64 saturates
        {"", false, false, 0},
        {"+", false, false, 0},
        {"12x", false, false, 0},
        {"1 ", false, false, 0},
        {"- 1", false, false, 0},
    };
    for (const Case& c : cases) {
        number_oracles::WholeInteger value;
        const bool whole = number_oracles::whole_integer(c.text, value);
        EXPECT_EQ(whole, c.whole) << '"' << c.text << '"';
        if (c.whole) {
            EXPECT_EQ(value.negative, c.negative) << '"' << c.text << '"';
            EXPECT_EQ(value.magnitude, c.magnitude) << '"' << c.text << '"';
        }
    }
}

}  // namespace
