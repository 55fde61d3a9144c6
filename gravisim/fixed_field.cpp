/*
 * Formats a number into a fixed-width field by measuring its printed length before writing it.
 */
#include "fixed_field.hpp"

#include <cstdio>

std::string fixed_field(double value) {
    const int length = std::snprintf(nullptr, 0, "%.*f", fixed_field_decimals, value);
    // -1.5 needs exactly 12 characters and fits; 100.0 needs 13 and becomes asterisks.
    if (length < 0 || length > fixed_field_width) {
        return std::string(fixed_field_width, '*');
    }
    char text[fixed_field_width + 1];
    std::snprintf(text, sizeof text, "%.*f", fixed_field_decimals, value);
    return std::string(static_cast<std::size_t>(fixed_field_width - length), ' ') + text;
}
