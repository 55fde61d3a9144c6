// What every ropeknit program must build: one million copies of "teste" laid
// back to back, nothing between them, five million characters in all.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ropeknit_test {

inline constexpr char word[] = "teste";
inline constexpr std::size_t word_length = 5;
inline constexpr std::size_t copies = 1000000;
inline constexpr std::size_t text_length = copies * word_length;

// Number of whole copies of the word at the start of a block of size bytes,
// up to the first character that breaks the pattern.
inline std::size_t leading_copies(const char* block, std::size_t size) {
    std::size_t copy = 0;
    while ((copy + 1) * word_length <= size && std::memcmp(block + copy * word_length, word, word_length) == 0) {
        ++copy;
    }
    return copy;
}

// The whole text followed by a terminating zero.
inline bool holds_text_and_zero(const char* block, std::size_t size) {
    return size > text_length && leading_copies(block, text_length) == copies && block[text_length] == '\0';
}

// Checks are reported on standard error; the observer exits non-zero if any
// of them failed (see exit_if_failed).
inline bool all_passed = true;

inline void expect(bool passed, const char* what) {
    if (!passed) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        all_passed = false;
    }
}

inline void exit_if_failed() {
    if (!all_passed) {
        std::_Exit(1);
    }
}

}  // namespace ropeknit_test
