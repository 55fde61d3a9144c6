// What every ropeknit program must build: whole copies of the payload laid
// back to back, nothing between them.
#pragma once

#include <cstddef>
#include <string_view>

#include "payload.hpp"

namespace ropeknit_test {

inline constexpr std::size_t word_length = ropeknit::payload_length;
inline constexpr std::size_t text_copies = ropeknit::copies;

// Number of whole copies of the payload at the start of text, up to the first
// character that breaks the pattern. A test compares it with the text's size
// divided by five to see that nothing else is in the text.
inline std::size_t leading_copies(std::string_view text) {
    const std::string_view word(ropeknit::payload, word_length);
    std::size_t copy = 0;
    while ((copy + 1) * word_length <= text.size() && text.substr(copy * word_length, word_length) == word) {
        ++copy;
    }
    return copy;
}

}  // namespace ropeknit_test
