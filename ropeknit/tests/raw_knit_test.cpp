// ropeknit-raw's buffer: where it grows, what it ends up holding, and what is
// left when a realloc fails part way.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "leak_check.hpp"
#include "raw_knit.hpp"
#include "text_check.hpp"

namespace {

using ropeknit::raw_text;
using ropeknit_test::leading_copies;
using ropeknit_test::text_copies;
using ropeknit_test::word_length;

struct Growth {
    std::int32_t copy;      // the copy the growth was made for, counting from 1
    std::int32_t length;    // text length when it grew
    std::int32_t capacity;  // capacity after growing
};

void record_growth(void* context, std::int32_t copy, const raw_text& text) {
    static_cast<std::vector<Growth>*>(context)->push_back({copy, text.length, text.capacity});
}

class RawKnit : public ::testing::Test {
protected:
    void SetUp() override {
        growths.reserve(60000);
        text = ropeknit::knit_raw(record_growth, &growths);
    }
    void TearDown() override { std::free(text.buffer); }

    std::vector<Growth> growths;
    raw_text text;
};

TEST_F(RawKnit, EndsWithOneMillionCopiesAndTheirTerminatingZero) {
    ASSERT_FALSE(text.out_of_memory);
    ASSERT_NE(text.buffer, nullptr);
    EXPECT_EQ(text.length, 5000000);
    EXPECT_EQ(text.capacity, 5000100) << "the smallest multiple of 100 above 5,000,000 characters and a zero";
    const std::string_view built(text.buffer, static_cast<std::size_t>(text.length));
    EXPECT_EQ(leading_copies(built), text_copies);
    EXPECT_EQ(text.buffer[text.length], '\0');
}

TEST_F(RawKnit, GrowsBeforeTheFirstCopyAndThenEveryTwentiethCopy) {
    ASSERT_EQ(growths.size(), 50001u);
    // The first realloc starts from nothing; after 19 copies the text is 95
    // characters in 100 bytes, and the 20th copy needs 101.
    EXPECT_EQ(growths[0].copy, 1);
    EXPECT_EQ(growths[0].length, 0);
    EXPECT_EQ(growths[0].capacity, 100);
    EXPECT_EQ(growths[1].copy, 20);
    EXPECT_EQ(growths[1].length, 95);
    EXPECT_EQ(growths[1].capacity, 200);
    for (std::size_t k = 1; k < growths.size(); ++k) {
        const auto step = static_cast<std::int32_t>(k);
        ASSERT_EQ(growths[k].copy, 20 * step) << "growth " << k;
        ASSERT_EQ(growths[k].length, 5 * (20 * step - 1)) << "growth " << k;
        ASSERT_EQ(growths[k].capacity, 100 * (step + 1)) << "growth " << k;
    }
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
    const raw_text text = ropeknit::knit_raw();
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
