/*
 * Compares a stream, piece by piece, with an expected text, letting numbers differ within a
 * relative tolerance while other bytes must be equal. add() queues bytes in pending_ and step()
 * consumes them, taking at each position of the expected text either a whole number or a single
 * byte. A number cut off at the end of a piece stays in pending_ until more bytes come or finish()
 * declares the stream complete. The first mismatch is final: from then on only the rest of that
 * line is gathered, for difference() to report.
 */
#include "measure/tolerant_match.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "measure/output_check.hpp"
#include "model/verification_status.hpp"

namespace suite {

namespace {

constexpr std::size_t kept_line_bytes = 256;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word(char c) { return is_digit(c) || is_letter(c) || c == '_'; }

// A printed number as a value and the unit of its last digit (0: exact).
struct Printed {
    double value = 0;
    double unit = 0;
    // Set when the text overflowed to infinity, to tell it from a printed inf.
    bool beyond_double = false;
};

// The unit is a power of ten from the digits after the point and the exponent: "1.50e3" has 2
// decimals and exponent 3, so 10^(3-2) = 10.
Printed read_printed(const std::string& text) {
    Printed p;
    errno = 0;
    char* end = nullptr;
    p.value = std::strtod(text.c_str(), &end);
    // strtod may also set ERANGE on underflow, so the infinite value is what marks an overflow; a
    // printed "inf" leaves errno at 0.
    p.beyond_double = errno == ERANGE && std::isinf(p.value);
    if (std::isnan(p.value) || std::isinf(p.value)) {
        return p;
    }
    const std::size_t point = text.find('.');
    const std::size_t exponent = text.find_first_of("eE");
    if (point == std::string::npos && exponent == std::string::npos) {
        return p;  // an integer is exact
    }
    long decimals = 0;
    if (point != std::string::npos) {
        decimals = static_cast<long>((exponent == std::string::npos ? text.size() : exponent) - point - 1);
    }
    long power = 0;
    if (exponent != std::string::npos) {
        // Clamped: beyond this the unit is 0 or infinite either way.
        power = std::max(-100000L, std::min(100000L, std::strtol(text.c_str() + exponent + 1, nullptr, 10)));
    }
    p.unit = std::pow(10.0, static_cast<double>(power - decimals));
    return p;
}

}  // namespace

namespace {

// What the scanners below return besides the end of a number: no number
// here, or not known yet because the text may go on past its end.
constexpr long no_number = 0;
constexpr long need_more = -1;

// True when position k lies beyond the text and more of it may come.
bool beyond_open_end(std::size_t k, std::size_t n, bool complete) { return k >= n && !complete; }

// nan, inf, infinity from position i (after any sign): a word of its own.
long scan_word(const char* s, std::size_t n, bool complete, std::size_t i, char before) {
    if (is_word(before)) {
        return no_number;
    }
    std::size_t j = i;
    // Stopping after nine characters is enough: "infinity" has eight, so a longer word can no
    // longer match.
    while (j < n && is_word(s[j]) && j - i <= 8) {
        ++j;
    }
    // A word touching the open end is undecided: "inf" may yet become "info".
    if (beyond_open_end(j, n, complete)) {
        return need_more;
    }
    std::string word(s + i, j - i);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return word == "nan" || word == "inf" || word == "infinity" ? static_cast<long>(j) : no_number;
}

// Digits, and a point with more digits, from position i: at least one digit.
long scan_mantissa(const char* s, std::size_t n, bool complete, std::size_t i) {
    const std::size_t first_digit = i;
    while (i < n && is_digit(s[i])) {
        ++i;
    }
    if (beyond_open_end(i, n, complete)) {
        return need_more;
    }
    const bool whole_digits = i > first_digit;
    if (i < n && s[i] == '.') {
        // Digits may be missing on one side of the point: "3." and ".5" are both numbers of length
        // 2.
        std::size_t j = i + 1;
        while (j < n && is_digit(s[j])) {
            ++j;
        }
        if (beyond_open_end(j, n, complete)) {
            return need_more;
        }
        return !whole_digits && j == i + 1 ? no_number : static_cast<long>(j);  // a dot alone is no number
    }
    return whole_digits ? static_cast<long>(i) : no_number;
}

// An exponent at position i, after a mantissa: its end, or i when what
// follows is not one (the "e" then belongs to the text after the number).
long scan_exponent(const char* s, std::size_t n, bool complete, std::size_t i) {
    if (!(i < n && (s[i] == 'e' || s[i] == 'E'))) {
        return static_cast<long>(i);
    }
    std::size_t k = i + 1;
    if (beyond_open_end(k, n, complete)) {
        return need_more;
    }
    if (k < n && (s[k] == '+' || s[k] == '-') && beyond_open_end(++k, n, complete)) {
        return need_more;
    }
    if (!(k < n && is_digit(s[k]))) {
        // Without digits the sign is given back along with the e: "2e+x" yields the number "2" and
        // leaves "e+x" as text.
        return static_cast<long>(i);
    }
    while (k < n && is_digit(s[k])) {
        ++k;
    }
    return beyond_open_end(k, n, complete) ? need_more : static_cast<long>(k);
}

}  // namespace

long scan_number(const char* s, std::size_t n, bool complete, char before) {
    if (beyond_open_end(0, n, complete)) {
        return need_more;
    }
    std::size_t i = 0;
    if (n > 0 && (s[0] == '+' || s[0] == '-')) {
        i = 1;
        // A word after a sign is judged by the sign, which is no word character, so "x-inf" holds
        // the number "-inf".
        before = s[0];
    }
    if (beyond_open_end(i, n, complete)) {
        return need_more;
    }
    if (i < n && is_letter(s[i])) {
        return scan_word(s, n, complete, i, before);
    }
    const long mantissa_end = scan_mantissa(s, n, complete, i);
    if (mantissa_end <= 0) {
        return mantissa_end;
    }
    return scan_exponent(s, n, complete, static_cast<std::size_t>(mantissa_end));
}

void check_tolerance(double tolerance) {
    // Written as a negation so that nan, which fails both comparisons, is rejected too.
    if (!(tolerance >= 0 && tolerance < 1)) {
        throw std::invalid_argument("--tolerance is a relative difference of at least 0 and below 1 (1e-9: one part "
                                    "in a billion), not " + tolerance_text(tolerance));
    }
}

double number_distance(const std::string& expected, const std::string& actual) {
    constexpr double apart = std::numeric_limits<double>::infinity();
    const Printed a = read_printed(expected);
    const Printed b = read_printed(actual);
    if (a.beyond_double || b.beyond_double) {
        return apart;
    }
    if (std::isnan(a.value) || std::isnan(b.value)) {
        return std::isnan(a.value) && std::isnan(b.value) ? 0 : apart;
    }
    if (std::isinf(a.value) || std::isinf(b.value)) {
        return a.value == b.value ? 0 : apart;
    }
    // Each side may be off by half its unit: "1.0" and "1.2" are 0.2 apart, less (0.1 + 0.1) / 2
    // leaves 0.1, and 0.1 / 1.2 gives about 0.083.
    const double excess = std::fabs(a.value - b.value) - (a.unit + b.unit) / 2;
    if (excess <= 0) {
        return 0;
    }
    return excess / std::max(std::fabs(a.value), std::fabs(b.value));
}

TolerantMatch::TolerantMatch(const std::string& expected, double tolerance)
    : expected_(expected), tolerance_(tolerance) {}

void TolerantMatch::add(const char* data, std::size_t size) {
    if (failed_) {
        if (!after_complete_) {
            keep_after(data, size);
        }
        return;
    }
    pending_.append(data, size);
    step(false);
}

void TolerantMatch::finish() {
    if (!finished_ && !failed_) {
        step(true);
    }
    finished_ = true;
}

// Only the first kept_line_bytes of a line are stored, but the loop runs on to the end of the data
// to find later line breaks.
void TolerantMatch::keep_line(const char* data, std::size_t size) {
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == '\n') {
            line_so_far_.clear();
        } else if (line_so_far_.size() < kept_line_bytes) {
            line_so_far_ += data[k];
        }
    }
}

void TolerantMatch::keep_after(const char* data, std::size_t size) {
    const std::size_t available = std::min(size, kept_line_bytes - after_.size());
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', available));
    after_.append(data, newline != nullptr ? static_cast<std::size_t>(newline - data) + 1 : available);
    after_complete_ = newline != nullptr || after_.size() >= kept_line_bytes;
}

long TolerantMatch::expected_number(char before) {
    if (at_ < verbatim_to_) {
        return 0;
    }
    const long want = scan_number(expected_.data() + at_, expected_.size() - at_, true, before);
    // Remembering where the overlong number ends keeps its tail from being scanned as a shorter
    // number once matching has moved into it: of 1500 digits, the last 1024 would otherwise count
    // as a number again.
    if (want > static_cast<long>(longest_number)) {
        verbatim_to_ = at_ + static_cast<std::size_t>(want);
        return 0;
    }
    return want;
}

TolerantMatch::Step TolerantMatch::match_number(const char* got, std::size_t n, std::size_t& used, long want,
                                                char before, bool at_end) {
    const long have = scan_number(got + used, n - used, at_end, before);
    // This also bounds pending_: an undecided number of more than longest_number bytes fails
    // instead of being held.
    if (have < 0 && n - used <= longest_number) {
        return Step::wait;  // the number may go on in the next piece
    }
    if (have <= 0 || have > static_cast<long>(longest_number)) {
        // When the stream has no number here, why_ stays empty and the message shows just the two
        // lines.
        why_ = have == 0 ? "" : "a number longer than " + std::to_string(longest_number) + " characters";
        return Step::failed;
    }
    const std::string wanted(expected_, at_, static_cast<std::size_t>(want));
    const std::string seen(got + used, static_cast<std::size_t>(have));
    // Equal text skips the arithmetic and leaves inexact_ alone; "1.0" against "1.00" sets it,
    // though their distance is 0.
    if (wanted != seen) {
        const double distance = number_distance(wanted, seen);
        if (!(distance <= tolerance_)) {
            why_ = wanted + " and " + seen + " differ by " +
                   (std::isinf(distance) ? std::string("more than any tolerance")
                                         : tolerance_text(distance) + " relative") +
                   ", more than the tolerance " + tolerance_text(tolerance_);
            return Step::failed;
        }
        inexact_ = true;
        largest_ = std::max(largest_, distance);
    }
    // Each side moves on by its own length, as "0.5" and "0.50" match with 3 and 4 characters. The
    // kept line holds the stream's own spelling.
    keep_line(got + used, seen.size());
    at_ += wanted.size();
    used += seen.size();
    return Step::matched;
}

TolerantMatch::Step TolerantMatch::match_byte(const char* got, std::size_t n, std::size_t& used, bool at_end) {
    if (used == n) {
        return at_end ? Step::failed : Step::wait;  // the stream ended early, or goes on
    }
    if (got[used] != expected_[at_]) {
        return Step::failed;
    }
    keep_line(got + used, 1);
    if (expected_[at_] == '\n') {
        ++line_;
        line_start_ = at_ + 1;
    }
    ++at_;
    ++used;
    return Step::matched;
}

void TolerantMatch::step(bool at_end) {
    const char* got = pending_.data();
    const std::size_t n = pending_.size();
    std::size_t used = 0;  // bytes of pending_ matched
    Step step = Step::matched;
    while (step == Step::matched) {
        // Checked first, since the expected text has nothing left to scan here; surplus output
        // that comes in a later piece still fails at this test.
        if (at_ == expected_.size()) {
            step = used < n ? Step::failed : Step::wait;  // more output than expected, or all of it matched
            break;
        }
        // The expected text gives the preceding character for both sides, so that a word is cut
        // alike in each.
        const char before = at_ == 0 ? '\n' : expected_[at_ - 1];
        const long want = expected_number(before);
        step = want > 0 ? match_number(got, n, used, want, before, at_end) : match_byte(got, n, used, at_end);
    }
    // Once the stream has ended, a wait can only mean that the expected text is used up, so it
    // counts as a match.
    failed_ = step == Step::failed;
    if (failed_) {
        // This must come before pending_ is cleared, since got points into it.
        keep_after(got + used, n - used);
        pending_.clear();
    } else {
        // Anything left is an unfinished number, which the next step scans again from its start.
        pending_.erase(0, used);
    }
}

std::string TolerantMatch::difference() const {
    if (!failed_) {
        return {};
    }
    const std::size_t line_end = expected_.find('\n', line_start_);
    const std::string wanted_line = expected_.substr(
        line_start_, line_end == std::string::npos ? std::string::npos : line_end - line_start_ + 1);
    const std::string got_line = line_so_far_ + after_;
    return "line " + std::to_string(line_) + ": " + (why_.empty() ? "" : why_ + ": ") + "expected " +
           (wanted_line.empty() ? "end of output" : quoted(wanted_line)) + " but got " +
           (got_line.empty() ? "end of output" : quoted(got_line));
}

}  // namespace suite
