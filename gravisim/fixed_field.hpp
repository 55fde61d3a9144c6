// How gravisim-plain prints a value: a fixed-point field of 12 characters
// with 9 decimals.
#pragma once

#include <string>

constexpr int fixed_field_width = 12;
constexpr int fixed_field_decimals = 9;

// The value rounded to 9 decimals (to nearest, ties to even on the exact
// binary value, as the C library rounds), right-aligned and blank-filled to
// 12 characters, a minus sign before negative values and a 0 before the
// point below 1 in magnitude. A value that needs more than 12 characters
// becomes 12 asterisks rather than a wider field.
std::string fixed_field(double value);
