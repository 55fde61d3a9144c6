/*
 * Compares a stream with an expected text chunk by chunk and words the first difference as a
 * message. With a tolerance, add, finish and difference hand the work to the TolerantMatch;
 * otherwise add compares bytes and keeps just the offset of the first difference and the rest of
 * that line. difference rebuilds the line from the expected text, which equals the stream up to
 * that offset. Calls go add, then finish, then difference, as first_difference does for two
 * complete strings.
 */
#include "measure/output_check.hpp"

#include <algorithm>
#include <cstring>

namespace suite {

namespace {

// Enough of the differing line for quoted() to show all it shows.
constexpr std::size_t kept_after_difference = 256;

}  // namespace

OutputCheck::OutputCheck(const std::string* expected, double tolerance) : expected_(expected) {
    if (expected != nullptr && tolerance > 0) {
        tolerant_.emplace(*expected, tolerance);
    }
}

void OutputCheck::add(const char* data, std::size_t size) {
    if (head_.size() < kept_bytes) {
        head_.append(data, std::min(size, kept_bytes - head_.size()));
    }
    if (tolerant_) {
        tolerant_->add(data, size);
        size_ += size;
        return;
    }
    // Where in this chunk the differing part starts.
    std::size_t from = differs_ ? 0 : size;
    // While nothing differs, size_ is at most the expected length, so the pointer below stays
    // within the text. Expected "ab" and a chunk "abc" give left 2, compared 2 and same 2; as 2 <
    // 3, the surplus "c" is a difference at offset 2.
    if (expected_ != nullptr && !differs_) {
        const std::uint64_t left = size_ < expected_->size() ? expected_->size() - size_ : 0;
        const std::size_t compared = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
        const char* expected = expected_->data() + size_;
        const std::size_t same =
            static_cast<std::size_t>(std::mismatch(data, data + compared, expected).first - data);
        if (same < size) {
            differs_ = true;
            differs_at_ = size_ + same;
            from = same;
        }
    }
    if (differs_ && from < size && !after_complete_) {
        // Up to the end of the line, which quoted() shows with its newline.
        const char* begin = data + from;
        // after_complete_ is set once after_ holds 256 bytes, so this subtraction cannot wrap
        // around.
        const std::size_t available = std::min(size - from, kept_after_difference - after_.size());
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', available));
        after_.append(begin, newline != nullptr ? static_cast<std::size_t>(newline - begin) + 1 : available);
        after_complete_ = newline != nullptr || after_.size() >= kept_after_difference;
    }
    size_ += size;
}

void OutputCheck::finish() {
    if (tolerant_) {
        tolerant_->finish();
    }
}

std::string OutputCheck::difference() const {
    if (expected_ == nullptr) {
        return {};
    }
    if (tolerant_) {
        return tolerant_->difference();
    }
    const std::string& want = *expected_;
    if (!differs_ && size_ == want.size()) {
        return {};
    }
    // Only a stream that ended early can get here without differs_: the
    // difference is then at its end.
    const std::size_t at = static_cast<std::size_t>(differs_ ? differs_at_ : size_);
    // Up to the difference both texts are the same, so the expected text
    // gives the start of the line and its number.
    const std::size_t line_start = at == 0 ? 0 : want.rfind('\n', at - 1) + 1;
    // Searching from at - 1 keeps a differing newline on the line it ends: with "ab\ncd" expected
    // and "abX" received, at is 2 and the line is 1. When no newline is found, npos + 1 wraps to
    // 0, the start of the text.
    const auto line = 1 + std::count(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
    const std::size_t line_end = want.find('\n', line_start);
    const std::string wanted_line =
        want.substr(line_start, line_end == std::string::npos ? std::string::npos : line_end - line_start + 1);
    // After an early end after_ is empty, so this is just the part of the line that arrived; if
    // that is empty too, the message says "end of output".
    const std::string got_line = want.substr(line_start, at - line_start) + after_;
    return "line " + std::to_string(line) + ": expected " +
           (wanted_line.empty() ? "end of output" : quoted(wanted_line)) + " but got " +
           (got_line.empty() ? "end of output" : quoted(got_line));
}

std::string first_difference(const std::string& expected, const std::string& actual, double tolerance) {
    OutputCheck check(&expected, tolerance);
    check.add(actual.data(), actual.size());
    check.finish();
    return check.difference();
}

std::string quoted(const std::string& text, std::size_t limit) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        // Without the unsigned type, a byte from 0x80 up could be negative and c >> 4 would index
        // before the hex digits.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // The limit counts bytes of the input, not of the escaped result, which can be up to four
    // times as long.
    if (text.size() > limit) {
        out += "...";
    }
    return out + "\"";
}

}  // namespace suite
