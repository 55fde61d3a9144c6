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
    bool beyond_double = false;
};

Printed read_printed(const std::string& text) {
    Printed p;
    errno = 0;
    char* end = nullptr;
    p.value = std::strtod(text.c_str(), &end);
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

long scan_number(const char* s, std::size_t n, bool complete, char before) {
    // True when position k lies beyond the text and more of it may come.
    auto open = [&](std::size_t k) { return k >= n && !complete; };
    if (open(0)) {
        return -1;
    }
    std::size_t i = 0;
    if (n > 0 && (s[0] == '+' || s[0] == '-')) {
        i = 1;
        before = s[0];
    }
    if (open(i)) {
        return -1;
    }
    if (i < n && is_letter(s[i])) {
        // nan, inf, infinity: a word of its own.
        if (is_word(before)) {
            return 0;
        }
        std::size_t j = i;
        while (j < n && is_word(s[j]) && j - i <= 8) {
            ++j;
        }
        if (open(j)) {
            return -1;
        }
        std::string word(s + i, j - i);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        return word == "nan" || word == "inf" || word == "infinity" ? static_cast<long>(j) : 0;
    }
    const std::size_t first_digit = i;
    while (i < n && is_digit(s[i])) {
        ++i;
    }
    if (open(i)) {
        return -1;
    }
    const bool whole_digits = i > first_digit;
    if (i < n && s[i] == '.') {
        std::size_t j = i + 1;
        while (j < n && is_digit(s[j])) {
            ++j;
        }
        if (open(j)) {
            return -1;
        }
        if (!whole_digits && j == i + 1) {
            return 0;  // a dot alone
        }
        i = j;
    } else if (!whole_digits) {
        return 0;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t k = i + 1;
        if (open(k)) {
            return -1;
        }
        if (k < n && (s[k] == '+' || s[k] == '-')) {
            ++k;
            if (open(k)) {
                return -1;
            }
        }
        if (k < n && is_digit(s[k])) {
            while (k < n && is_digit(s[k])) {
                ++k;
            }
            if (open(k)) {
                return -1;
            }
            i = k;
        }
    }
    return static_cast<long>(i);
}

void check_tolerance(double tolerance) {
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

void TolerantMatch::step(bool at_end) {
    const char* got = pending_.data();
    const std::size_t n = pending_.size();
    std::size_t used = 0;  // bytes of pending_ matched
    while (!failed_) {
        if (at_ == expected_.size()) {
            failed_ = used < n;  // more output than expected
            break;
        }
        const char before = at_ == 0 ? '\n' : expected_[at_ - 1];
        long want = 0;
        if (at_ >= verbatim_to_) {
            want = scan_number(expected_.data() + at_, expected_.size() - at_, true, before);
            if (want > static_cast<long>(longest_number)) {
                verbatim_to_ = at_ + static_cast<std::size_t>(want);
                want = 0;
            }
        }
        if (want > 0) {
            const long have = scan_number(got + used, n - used, at_end, before);
            if (have < 0 && n - used <= longest_number) {
                break;  // the number may go on in the next piece
            }
            if (have <= 0 || have > static_cast<long>(longest_number)) {
                failed_ = true;
                why_ = have == 0 ? "" : "a number longer than " + std::to_string(longest_number) + " characters";
                break;
            }
            const std::string wanted(expected_, at_, static_cast<std::size_t>(want));
            const std::string seen(got + used, static_cast<std::size_t>(have));
            if (wanted != seen) {
                const double distance = number_distance(wanted, seen);
                if (!(distance <= tolerance_)) {
                    failed_ = true;
                    why_ = wanted + " and " + seen + " differ by " +
                           (std::isinf(distance) ? std::string("more than any tolerance")
                                                 : tolerance_text(distance) + " relative") +
                           ", more than the tolerance " + tolerance_text(tolerance_);
                    break;
                }
                inexact_ = true;
                largest_ = std::max(largest_, distance);
            }
            keep_line(got + used, seen.size());
            at_ += wanted.size();
            used += seen.size();
            continue;
        }
        if (used == n) {
            failed_ = at_end;  // the stream ended early
            break;
        }
        if (got[used] != expected_[at_]) {
            failed_ = true;
            break;
        }
        keep_line(got + used, 1);
        if (expected_[at_] == '\n') {
            ++line_;
            line_start_ = at_ + 1;
        }
        ++at_;
        ++used;
    }
    if (failed_) {
        keep_after(got + used, n - used);
        pending_.clear();
    } else {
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
