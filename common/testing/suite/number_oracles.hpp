// How the programs' argument readers take a number, written out from the
// rules of the C and C++ libraries rather than by calling them: the
// expectations that fuzz targets and tests check the readers against. Kept
// apart from the fuzz harness, which replaces operator new and so cannot be
// included by an ordinary test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace number_oracles {

// A C-locale white-space character, as strtol and stream extraction skip
// them.
inline bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal number as the suite's unchecked readers take it, written out from
// the rules: leading C-locale white space, an optional sign, digits up to the
// first other character; no digits gives 0; a value beyond the 64-bit long
// range gives the nearest end of that range; then narrowed to 32 bits as a
// two's-complement integer (its low 32 bits).
inline std::int32_t strtol_narrowed(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    const std::uint64_t bits = negative ? std::uint64_t{0} - magnitude : magnitude;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
}

// A whole-text integer as formatted stream extraction takes it: optional
// C-locale white space, an optional sign, at least one digit, and nothing
// after the digits. Gives false for any other text; otherwise the sign and
// the magnitude, which saturates at 2^64 - 1 (far beyond every range the
// readers accept).
struct WholeInteger {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

inline bool whole_integer(const std::string& text, WholeInteger& value) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) {
        ++i;
    }
    value = WholeInteger{};
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        value.negative = text[i] == '-';
        ++i;
    }
    const std::size_t digits_start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        value.magnitude = value.magnitude > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value.magnitude * 10 + digit;
    }
    return i > digits_start && i == text.size();
}

}  // namespace number_oracles
