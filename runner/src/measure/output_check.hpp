// What the runner keeps of one output stream of a run, whatever its size.
//
// A program may print gigabytes. The stream is compared with the expected
// text while it arrives, and only a bounded part of it is kept: the first
// `kept_bytes` (for messages and for callers that read a short output) and
// the few bytes after the first difference. With a tolerance the numbers in
// the stream may differ from the expected ones by that much (relative; see
// tolerant_match.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "measure/tolerant_match.hpp"

namespace suite {

class OutputCheck {
public:
    static constexpr std::size_t kept_bytes = std::size_t{1} << 20;

    // Without an expected text the stream is only counted and its head kept.
    // The expected text must outlive the check. tolerance 0: exactly.
    explicit OutputCheck(const std::string* expected = nullptr, double tolerance = 0);

    void add(const char* data, std::size_t size);
    // The stream has ended; before difference().
    void finish();

    const std::string& head() const { return head_; }
    std::uint64_t size() const { return size_; }
    bool checked() const { return expected_ != nullptr; }
    // Empty when the stream equals the expected text; otherwise
    // "line 3: expected "..." but got "..."" for the first differing line.
    std::string difference() const;
    // The stream matched only within the tolerance, and by how much at most.
    bool inexact() const { return tolerant_ && tolerant_->inexact(); }
    double largest_distance() const { return tolerant_ ? tolerant_->largest_distance() : 0; }

private:
    const std::string* expected_;
    std::string head_;
    std::uint64_t size_ = 0;
    bool differs_ = false;
    std::uint64_t differs_at_ = 0;  // offset of the first byte that differs
    std::string after_;             // the stream from there to the end of its line, bounded
    bool after_complete_ = false;
    std::optional<TolerantMatch> tolerant_;
};

// "line 3: expected "..." but got "..."" for the first line where the two
// texts differ, or an empty string when they are equal (numbers within the
// tolerance, when one is given).
std::string first_difference(const std::string& expected, const std::string& actual, double tolerance = 0);

// The text as a C-style literal, so that tabs, blanks and missing line ends
// are visible in a message; longer texts are cut after `limit` characters.
std::string quoted(const std::string& text, std::size_t limit = 200);

}  // namespace suite
