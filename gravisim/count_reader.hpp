// How gravisim-plain reads its step count: one free-form integer item from
// the first 8 characters of its first argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t count_buffer_width = 8;

// The first count_buffer_width characters of the argument, filled up with
// blanks; all blanks when there is no argument (nullptr). Longer text is cut
// without notice.
std::string count_buffer(const char* argument);

struct Count_read {
    bool ok;
    std::int32_t count;  // valid only when ok
    std::string error;   // what was wrong, when not ok
};

// Leading blanks are skipped; the item runs up to the next blank, comma or
// the end of the buffer and must be an optional sign followed by decimal
// digits. Whatever follows the item's separator is not read. Anything else
// is a read error, never a count left unset: a buffer of blanks only, a comma
// before any value, a repeat count such as 2*5, a slash, a letter or a
// decimal point inside the item. At most 8 characters are read, so every
// count fits 32 bits.
Count_read read_count(std::string_view buffer);
