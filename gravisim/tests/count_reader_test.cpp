// gravisim-plain's step count: the 8-character buffer and the free-form
// integer read from it.
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "count_reader.hpp"

namespace {

// A missing argument and an empty one give the same blank buffer, so the reader can't tell them
// apart.
TEST(CountBuffer, CutToEightOrFilledWithBlanks) {
    EXPECT_EQ(count_buffer(nullptr), "        ");
    EXPECT_EQ(count_buffer(""), "        ");
    EXPECT_EQ(count_buffer("12"), "12      ");
    EXPECT_EQ(count_buffer("12345678"), "12345678");
    EXPECT_EQ(count_buffer("123456789"), "12345678");
}

// When ok is false, count is only a filler and is not compared.
struct ReadCase {
    const char* argument;  // nullptr: no argument at all
    bool ok;
    std::int32_t count;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// The null test must come first because the loop dereferences the pointer.
void PrintTo(const ReadCase& c, std::ostream* os) {
    if (c.argument == nullptr) {
        *os << "no argument";
        return;
    }
    *os << '"';
    for (const char* p = c.argument; *p != '\0'; ++p) {
        if (*p == '\t') {
            *os << "\\t";
        } else {
            *os << *p;
        }
    }
    *os << '"';
}

class ReadCount : public ::testing::TestWithParam<ReadCase> {};

// Takes the same path as the program, from argument through buffer to reader. The error text must
// be empty exactly when the read succeeds, and it is streamed into the first check so that an
// unexpected failure shows its reason.
TEST_P(ReadCount, FromArgument) {
    const ReadCase& c = GetParam();
    const Count_read read = read_count(count_buffer(c.argument));
    EXPECT_EQ(read.ok, c.ok) << read.error;
    if (c.ok) {
        EXPECT_EQ(read.count, c.count);
        EXPECT_EQ(read.error, "");
    } else {
        EXPECT_NE(read.error, "");
    }
}

// A sign uses up one of the 8 characters, so the extremes are 99999999 and -9999999. Both fit in
// 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Integers, ReadCount,
    ::testing::Values(ReadCase{"1000", true, 1000}, ReadCase{"0", true, 0}, ReadCase{"-0", true, 0},
                      ReadCase{"+7", true, 7}, ReadCase{"-5", true, -5}, ReadCase{"   42", true, 42},
                      ReadCase{"99999999", true, 99999999}, ReadCase{"-9999999", true, -9999999},
                      ReadCase{"00000100", true, 100},
                      // only the first 8 characters are read
                      ReadCase{"123456789", true, 12345678}, ReadCase{"12345678a", true, 12345678},
                      // the item ends at a blank or a comma; the rest is not read
                      ReadCase{"12 abc", true, 12}, ReadCase{"12,abc", true, 12}, ReadCase{"12 ,/*x", true, 12},
                      ReadCase{" 3,", true, 3}));

// The position of a bad character decides the result: in "1234567a9" the letter is the 8th
// character and spoils the item, while in "12345678a" above it is the 9th and is cut off.
INSTANTIATE_TEST_SUITE_P(
    ReadErrors, ReadCount,
    ::testing::Values(ReadCase{nullptr, false, 0}, ReadCase{"", false, 0}, ReadCase{"        ", false, 0},
                      ReadCase{"         5", false, 0},  // the 5 lies beyond the first 8 characters
                      ReadCase{"12a", false, 0}, ReadCase{"1234567a9", false, 0}, ReadCase{"1.5", false, 0},
                      ReadCase{"1e3", false, 0}, ReadCase{"abc", false, 0}, ReadCase{"+", false, 0},
                      ReadCase{"-", false, 0}, ReadCase{"+-5", false, 0}, ReadCase{"5-", false, 0},
                      ReadCase{"\t5", false, 0},  // only the blank separates
                      // repeat counts, slashes and a comma before any value
                      ReadCase{"2*5", false, 0}, ReadCase{"*5", false, 0}, ReadCase{"2*", false, 0},
                      ReadCase{"/", false, 0}, ReadCase{"5/", false, 0}, ReadCase{",5", false, 0},
                      ReadCase{"  ,5", false, 0}));

// These strings are already 8 characters long, so they go to the reader without count_buffer. The
// message quotes just the offending item, without the blanks around it: "  2*5 9 " reports 2*5 and
// leaves out the 9. A leading comma and a blank buffer have no item to quote, so each has its own
// wording.
TEST(ReadCount, DiagnosticsSayWhatWasWrong) {
    EXPECT_EQ(read_count("12a     ").error, "\"12a\" is not an integer step count");
    EXPECT_EQ(read_count("  2*5 9 ").error, "\"2*5\" is not an integer step count");
    EXPECT_EQ(read_count(",5      ").error, "a comma comes before any step count");
    EXPECT_EQ(read_count("        ").error,
              "no step count in the argument (it is missing or its first 8 characters are blank)");
}

}  // namespace
