// gravisim-plain's 12-character fixed-point field with 9 decimals.
#include <iomanip>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "fixed_field.hpp"

namespace {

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

}  // namespace
