// Comparing a stream with its expected text while letting the numbers in it
// differ by a relative tolerance (`--tolerance`), for builds that may reorder
// floating point. Everything that is not a number must match byte for byte,
// line breaks included, and the stream is compared while it arrives: only an
// unfinished number and a bounded piece of the current line are kept.
//
// A number is an optional sign, then digits with an optional fraction or a
// fraction alone, then an optional exponent ("-0.169075164", "1e-05", ".5",
// "3."), or nan, inf or infinity in any case with an optional sign, standing
// as a word of its own. Digits glued to letters are numbers too ("x86" holds
// 86); both sides are cut the same way since the text before them matched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace suite {

// The longest number taken as one; a longer one in the expected text is
// compared byte for byte, and a longer one in the stream fails the match.
constexpr std::size_t longest_number = 1024;

// The length of the number at the start of text[0, size), 0 when none
// starts there, or -1 when the text ends before that can be told and more of
// it may come (`complete` false). `before` is the character preceding the
// text ('\n' at the start of a stream).
long scan_number(const char* text, std::size_t size, bool complete, char before);

// How far apart two printed numbers are, relative to the larger magnitude,
// once the rounding of printing is allowed for: a number printed with a
// fraction or an exponent stands for any value within half a unit of its
// last digit ("1.271844019" for [1.2718440185, 1.2718440195]); an integer is
// exact. 0 when the two could be the same value (also 0 and -0, and nan
// against nan of either sign); infinite when they cannot be compared (a
// number against nan or an infinity, or a magnitude beyond a double).
double number_distance(const std::string& expected, const std::string& actual);

// Throws std::invalid_argument unless 0 <= tolerance < 1 (0: exact).
void check_tolerance(double tolerance);

class TolerantMatch {
public:
    // The expected text must outlive the match. tolerance > 0.
    TolerantMatch(const std::string& expected, double tolerance);

    void add(const char* data, std::size_t size);
    // The stream has ended: a number cut off at the end is complete.
    void finish();

    // Empty when the stream matched; otherwise "line 3: ...: expected "..."
    // but got "..."" for the first line that did not. Call after finish().
    std::string difference() const;
    // Some number differed in its text (and was within the tolerance).
    bool inexact() const { return inexact_; }
    // The largest number_distance() of the numbers that differed.
    double largest_distance() const { return largest_; }

private:
    // How a step through the next number or byte of the expected text went.
    enum class Step { matched, wait, failed };

    void step(bool at_end);
    // The length of a number of the expected text at at_, or 0 when the text
    // there is compared byte by byte.
    long expected_number(char before);
    Step match_number(const char* got, std::size_t n, std::size_t& used, long want, char before, bool at_end);
    Step match_byte(const char* got, std::size_t n, std::size_t& used, bool at_end);
    void keep_line(const char* data, std::size_t size);
    void keep_after(const char* data, std::size_t size);

    const std::string& expected_;
    double tolerance_;
    std::size_t at_ = 0;           // next byte of the expected text
    std::size_t verbatim_to_ = 0;  // bytes up to here are compared as text (an overlong number)
    std::string pending_;          // bytes of the stream not yet compared
    std::uint64_t line_ = 1;
    std::size_t line_start_ = 0;   // of the current line, in the expected text
    std::string line_so_far_;      // the stream's current line up to here, bounded
    bool failed_ = false;
    bool finished_ = false;
    std::string why_;              // what differs, when failed
    std::string after_;            // the stream from the difference to the end of its line, bounded
    bool after_complete_ = false;
    bool inexact_ = false;
    double largest_ = 0;
};

}  // namespace suite
