// ropeknit-raw's buffer: where it grows, what it ends up holding, and what is
// left when a realloc fails part way.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "leak_check.hpp"
#include "raw_knit.hpp"
#include "text_check.hpp"

namespace {

using ropeknit::raw_text;
using ropeknit_test::leading_copies;
using ropeknit_test::word_length;

struct Growth {
    std::int32_t copy;      // the copy the growth was made for, counting from 1
    std::int32_t length;    // text length when it grew
    std::int32_t capacity;  // capacity after growing
};

void record_growth(void* context, std::int32_t copy, const raw_text& text) {
    static_cast<std::vector<Growth>*>(context)->push_back({copy, text.length, text.capacity});
}

struct RawCase {
    std::int32_t copies;
    std::int32_t capacity;  // smallest multiple of 100 that holds the text and its zero
    std::size_t growths;    // one before the 1st copy, then one before every 20th
};

// The full run is the program's own; the shorter ones pin the steps where the
// growth rule decides (19 copies fill 96 of 100 bytes, the 20th needs 101).
const RawCase raw_cases[] = {
    {1, 100, 1},           {19, 100, 1},           {20, 200, 2},      {21, 200, 2},
    {39, 200, 2},          {40, 300, 3},           {20000, 100100, 1001},
    {ropeknit::copies, 5000100, 50001},
};

// Keeps the CTest names short: the copy count says which case it is.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.copies << " copies"; }

class RawKnit : public ::testing::TestWithParam<RawCase> {
protected:
    void SetUp() override {
        // A sanitizer's realloc moves the whole block every time, which makes
        // the full run take many minutes; the shorter runs still cover the rule.
        if (ropeknit::built_with_address_sanitizer && GetParam().copies > 20000) {
            GTEST_SKIP() << "too slow with a sanitizer's realloc";
        }
        growths.reserve(GetParam().growths);
        text = ropeknit::knit_raw(GetParam().copies, record_growth, &growths);
    }
    void TearDown() override { std::free(text.buffer); }

    std::vector<Growth> growths;
    raw_text text;
};

TEST_P(RawKnit, EndsWithTheCopiesAndTheirTerminatingZero) {
    const RawCase& c = GetParam();
    ASSERT_FALSE(text.out_of_memory);
    ASSERT_NE(text.buffer, nullptr);
    EXPECT_EQ(text.length, 5 * c.copies);
    EXPECT_EQ(text.capacity, c.capacity);
    const std::string_view built(text.buffer, static_cast<std::size_t>(text.length));
    EXPECT_EQ(leading_copies(built), static_cast<std::size_t>(c.copies));
    EXPECT_EQ(text.buffer[text.length], '\0');
}

TEST_P(RawKnit, GrowsBeforeTheFirstCopyAndThenEveryTwentiethCopy) {
    ASSERT_EQ(growths.size(), GetParam().growths);
    EXPECT_EQ(growths[0].copy, 1);
    EXPECT_EQ(growths[0].length, 0);
    EXPECT_EQ(growths[0].capacity, 100);
    for (std::size_t k = 1; k < growths.size(); ++k) {
        const auto step = static_cast<std::int32_t>(k);
        ASSERT_EQ(growths[k].copy, 20 * step) << "growth " << k;
        ASSERT_EQ(growths[k].length, 5 * (20 * step - 1)) << "growth " << k;
        ASSERT_EQ(growths[k].capacity, 100 * (step + 1)) << "growth " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, RawKnit, ::testing::ValuesIn(raw_cases),
                         [](const ::testing::TestParamInfo<RawCase>& param_info) {
                             return "copies_" + std::to_string(param_info.param.copies);
                         });

// The program returns with its buffer allocated; in the sanitizer build the
// leak checker must accept that. This binary's own leak check at exit fails
// the test if keep_allocated does not do its job.
TEST(KeepAllocated, BlockLeftAllocatedIsNotReportedAsLeak) {
    if (!ropeknit::built_with_address_sanitizer) {
        GTEST_SKIP() << "no leak checker in this build";
    }
    char* volatile block = static_cast<char*>(std::malloc(100));
    ASSERT_NE(block, nullptr);
    ropeknit::keep_allocated(block);
    block = nullptr;
}

// Virtual address space in use by this process right now, in bytes.
long address_space_in_use() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%ld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

// Runs in a child process: caps the address space a little above what is in
// use, so that the buffer cannot reach five million bytes, and exits 0 only if
// the run stopped cleanly with the text built so far intact.
[[noreturn]] void knit_with_little_memory() {
    const rlim_t cap = static_cast<rlim_t>(address_space_in_use()) + (1 << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::fputs("setrlimit failed\n", stderr);
        std::_Exit(1);
    }
    const raw_text text = ropeknit::knit_raw(ropeknit::copies);
    const bool stopped = text.out_of_memory && text.length < 5000000;
    const bool room_for_zero = text.capacity >= text.length + 1 && text.capacity % 100 == 0;
    const bool intact = text.length == 0 || (text.buffer != nullptr && text.buffer[text.length] == '\0' &&
                                             leading_copies(std::string_view(text.buffer, text.length)) *
                                                     word_length ==
                                                 static_cast<std::size_t>(text.length));
    std::fprintf(stderr, "length %d capacity %d out_of_memory %d\n", text.length, text.capacity,
                 text.out_of_memory ? 1 : 0);
    std::_Exit(stopped && room_for_zero && intact ? 0 : 1);
}

TEST(RawKnitDeathTest, FailedReallocStopsWithTheTextSoFarIntact) {
    if (ropeknit::built_with_address_sanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
    }
    EXPECT_EXIT(knit_with_little_memory(), ::testing::ExitedWithCode(0), "out_of_memory 1");
}

}  // namespace
