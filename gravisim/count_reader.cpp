/*
 * Reads a step count in two stages: the argument is first copied into blank-filled text of fixed
 * width, then one item is cut out of that text and converted. Bad input comes back as a result
 * with a message, so the caller decides how to report it.
 */
#include "count_reader.hpp"

#include <cstddef>

std::string count_buffer(const char* argument) {
    std::string buffer(count_buffer_width, ' ');
    if (argument != nullptr) {
        // The width is tested first, so no character past the eighth is looked at.
        for (std::size_t i = 0; i < count_buffer_width && argument[i] != '\0'; ++i) {
            buffer[i] = argument[i];
        }
    }
    return buffer;
}

Count_read read_count(std::string_view buffer) {
    const std::size_t start = buffer.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return {false, 0, "no step count in the argument (it is missing or its first 8 characters are blank)"};
    }
    std::size_t end = buffer.find_first_of(" ,", start);
    if (end == std::string_view::npos) {
        end = buffer.size();
    }
    // With the buffer "  12,7  ", start is 2 and end is 4, so the item is "12".
    const std::string_view item = buffer.substr(start, end - start);
    if (item.empty()) {
        return {false, 0, "a comma comes before any step count"};
    }

    std::size_t pos = 0;
    const bool negative = item[0] == '-';
    if (item[0] == '-' || item[0] == '+') {
        ++pos;
    }
    const auto not_an_integer = [item] {
        return Count_read{false, 0, "\"" + std::string(item) + "\" is not an integer step count"};
    };
    // A lone sign must stop here: the digit loop would run zero times and give a count of 0.
    if (pos == item.size()) {
        return not_an_integer();
    }
    std::int32_t magnitude = 0;
    for (; pos < item.size(); ++pos) {
        const char c = item[pos];
        if (c < '0' || c > '9') {
            return not_an_integer();
        }
        // At most 8 digits: 99999999 stays far below the 32-bit limit.
        magnitude = magnitude * 10 + (c - '0');
    }
    return {true, negative ? -magnitude : magnitude, ""};
}
