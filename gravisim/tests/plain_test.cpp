// gravisim-plain compiled from the program's own source: the 8-character
// buffer, the free-form integer read from it, the 12-character field, and the
// plain form of the time step.
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "gravisim_plain.cpp"
#include "model_checks.hpp"

namespace {

TEST(CountBuffer, CutToEightOrFilledWithBlanks) {
    EXPECT_EQ(count_buffer(nullptr), "        ");
    EXPECT_EQ(count_buffer(""), "        ");
    EXPECT_EQ(count_buffer("12"), "12      ");
    EXPECT_EQ(count_buffer("12345678"), "12345678");
    EXPECT_EQ(count_buffer("123456789"), "12345678");
}

void print_argument(const char* argument, std::ostream* os) {
    if (argument == nullptr) {
        *os << "no argument";
        return;
    }
    *os << '"';
    for (const char* p = argument; *p != '\0'; ++p) {
        if (*p == '\t') {
            *os << "\\t";
        } else {
            *os << *p;
        }
    }
    *os << '"';
}

struct CountCase {
    const char* argument;
    std::int32_t count;
};

void PrintTo(const CountCase& c, std::ostream* os) { print_argument(c.argument, os); }

class ReadCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(ReadCount, FromArgument) {
    const CountCase& c = GetParam();
    EXPECT_EQ(read_count(count_buffer(c.argument)), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Integers, ReadCount,
    ::testing::Values(CountCase{"1000", 1000}, CountCase{"0", 0}, CountCase{"-0", 0}, CountCase{"+7", 7},
                      CountCase{"-5", -5}, CountCase{"   42", 42}, CountCase{"99999999", 99999999},
                      CountCase{"-9999999", -9999999}, CountCase{"00000100", 100},
                      // only the first 8 characters are read
                      CountCase{"123456789", 12345678}, CountCase{"12345678a", 12345678},
                      // the item ends at a blank or a comma; the rest is not read
                      CountCase{"12 abc", 12}, CountCase{"12,abc", 12}, CountCase{"12 ,/*x", 12},
                      CountCase{" 3,", 3}));

// A read error stops the program at once with status 2 and a diagnostic.
struct ErrorCase {
    const char* argument;  // nullptr: no argument at all
    const char* reason;    // the diagnostic after "gravisim-plain: read error: "
};

void PrintTo(const ErrorCase& c, std::ostream* os) { print_argument(c.argument, os); }

class ReadError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReadError, StopsWithADiagnostic) {
    const ErrorCase& c = GetParam();
    const std::string buffer = count_buffer(c.argument);
    const std::string diagnostic = std::string("gravisim-plain: read error: ") + c.reason + "\n";
    EXPECT_EXIT(read_count(buffer), ::testing::ExitedWithCode(2), ::testing::Matcher<const std::string&>(diagnostic));
}

constexpr const char* blank = "no step count in the argument (it is missing or its first 8 characters are blank)";
constexpr const char* comma_first = "a comma comes before any step count";

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReadError,
    ::testing::Values(ErrorCase{nullptr, blank}, ErrorCase{"", blank}, ErrorCase{"        ", blank},
                      ErrorCase{"         5", blank},  // the 5 lies beyond the first 8 characters
                      ErrorCase{"12a", "\"12a\" is not an integer step count"},
                      ErrorCase{"1234567a9", "\"1234567a\" is not an integer step count"},
                      ErrorCase{"1.5", "\"1.5\" is not an integer step count"},
                      ErrorCase{"1e3", "\"1e3\" is not an integer step count"},
                      ErrorCase{"abc", "\"abc\" is not an integer step count"},
                      ErrorCase{"+", "\"+\" is not an integer step count"},
                      ErrorCase{"-", "\"-\" is not an integer step count"},
                      ErrorCase{"+-5", "\"+-5\" is not an integer step count"},
                      ErrorCase{"5-", "\"5-\" is not an integer step count"},
                      ErrorCase{"\t5", "\"\t5\" is not an integer step count"},  // only the blank separates
                      // repeat counts, slashes and a comma before any value
                      ErrorCase{"  2*5 9", "\"2*5\" is not an integer step count"},
                      ErrorCase{"*5", "\"*5\" is not an integer step count"},
                      ErrorCase{"2*", "\"2*\" is not an integer step count"},
                      ErrorCase{"/", "\"/\" is not an integer step count"},
                      ErrorCase{"5/", "\"5/\" is not an integer step count"}, ErrorCase{",5", comma_first},
                      ErrorCase{"  ,5", comma_first}));

struct FieldCase {
    double value;
    const char* field;
};

// Readable test names: the value with all the digits that matter.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << std::setprecision(17) << c.value; }

class FixedField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FixedField, Formats) {
    const FieldCase& c = GetParam();
    const std::string field = fixed_field(c.value);
    EXPECT_EQ(field, c.field) << "value " << c.value;
    EXPECT_EQ(field.size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FixedField,
    ::testing::Values(
        // a negative value below 1 fills the field exactly, no blank before it
        FieldCase{-0.169075164, "-0.169075164"}, FieldCase{-0.5, "-0.500000000"},
        // right-aligned, a 0 before the point below 1
        FieldCase{0.0, " 0.000000000"}, FieldCase{0.25, " 0.250000000"}, FieldCase{1.0, " 1.000000000"},
        FieldCase{12.5, "12.500000000"}, FieldCase{-1.5, "-1.500000000"},
        // rounding at the 9th decimal, with a carry through the point
        FieldCase{1.0000000004, " 1.000000000"}, FieldCase{1.0000000006, " 1.000000001"},
        FieldCase{-0.1690876049, "-0.169087605"}, FieldCase{2.9999999996, " 3.000000000"},
        // exact binary ties (1/1024 and 3/1024) round to the even digit
        FieldCase{0.0009765625, " 0.000976562"}, FieldCase{0.0029296875, " 0.002929688"},
        // the widest values that fit, and the first that do not
        FieldCase{99.9999999994, "99.999999999"}, FieldCase{-9.9999999994, "-9.999999999"},
        FieldCase{99.9999999996, "************"}, FieldCase{-9.9999999996, "************"},
        FieldCase{-12.5, "************"}, FieldCase{123.0, "************"}, FieldCase{1e300, "************"},
        FieldCase{-1e300, "************"}));

TEST(MoveBodies, PlainFormMatchesTheIndependentModel) {
    expect_model_bits(move_bodies, StepReference{0, 0xBFC5A43F830E208C, 0xBF195F276EB9BDE5, 0xBF151789EE4F9D92,
                                                 0xBFC5A4A9A3521FAE, 0xBFC5A254ABDBC807});
}

TEST(MoveBodies, PlainFormMovesPositionsWithTheNewVelocities) {
    expect_positions_follow_new_velocities(move_bodies, 0);
}

}  // namespace
