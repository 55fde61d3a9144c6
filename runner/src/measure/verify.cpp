#include "measure/verify.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace suite {

namespace {

// Shows a line as a C-style literal so that tabs, blanks and missing line
// ends are visible in a failure message.
std::string quoted(const std::string& text, std::size_t limit = 200) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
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
    if (text.size() > limit) {
        out += "...";
    }
    return out + "\"";
}

// Splits keeping each line's terminating newline, so that a missing final
// newline is a difference too.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string first_difference(const std::string& expected, const std::string& actual) {
    if (expected == actual) {
        return {};
    }
    const auto want = lines_of(expected);
    const auto got = lines_of(actual);
    const std::size_t n = std::max(want.size(), got.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string w = i < want.size() ? quoted(want[i]) : "end of output";
        const std::string g = i < got.size() ? quoted(got[i]) : "end of output";
        if (w != g) {
            return "line " + std::to_string(i + 1) + ": expected " + w + " but got " + g;
        }
    }
    return "texts differ";
}

Verdict verify(const Case& expected, const RunResult& run) {
    Verdict v;
    if (!run.spawn_error.empty() || run.timed_out || !run.exited) {
        v.reason = describe_end(run);
        return v;
    }
    const bool status_ok = expected.status_nonzero ? run.status != 0 : run.status == expected.status;
    if (!status_ok) {
        v.reason = "exit status " + std::to_string(run.status) + ", expected " +
                   (expected.status_nonzero ? std::string("a non-zero status")
                                            : std::to_string(expected.status));
        if (!run.err.empty()) {
            v.reason += "; standard error: " + quoted(run.err);
        }
        return v;
    }
    if (const auto diff = first_difference(expected.expected_stdout, run.out); !diff.empty()) {
        v.reason = "standard output differs at " + diff;
        return v;
    }
    if (expected.stderr_nonempty) {
        if (run.err.empty()) {
            v.reason = "standard error is empty, expected a message";
            return v;
        }
    } else if (const auto diff = first_difference(expected.expected_stderr, run.err); !diff.empty()) {
        v.reason = "standard error differs at " + diff;
        return v;
    }
    v.ok = true;
    return v;
}

std::uint64_t heap_count(const HeapTraffic& heap, const HeapFact& fact) {
    const HeapTally& t = heap.main;
    if (fact.size) {
        for (const auto& s : heap.sizes) {
            if (s.size == *fact.size) {
                return fact.count == "releases" ? s.releases : s.allocations;
            }
        }
        return 0;
    }
    if (fact.count == "allocations") {
        std::uint64_t blocks = 0;
        for (const auto& bucket : t.histogram) {
            blocks += bucket.second;
        }
        return blocks;
    }
    const std::pair<const char*, std::uint64_t> counts[] = {
        {"malloc", t.malloc},
        {"calloc", t.calloc},
        {"realloc", t.realloc},
        {"free", t.free},
        {"posix_memalign", t.posix_memalign},
        {"aligned_alloc", t.aligned_alloc},
        {"memalign", t.memalign},
        {"bytes_requested", t.bytes_requested},
        {"peak_live_bytes", t.peak_live_bytes},
        {"largest_request", t.largest_request},
        {"live_blocks_at_end", t.live_blocks},
        {"live_bytes_at_end", t.live_bytes}};
    for (const auto& [name, value] : counts) {
        if (fact.count == name) {
            return value;
        }
    }
    throw std::invalid_argument("unknown heap count '" + fact.count + "'");
}

Verdict verify_heap(const HeapFacts& facts, const HeapTraffic& heap) {
    Verdict v;
    if (!heap.main_seen || !heap.main_returned) {
        v.reason = heap.main_seen ? "heap facts: main did not return (the program ended through exit)"
                                  : "heap facts: the heap counter did not see main start";
        return v;
    }
    if (heap.incomplete) {
        v.reason = "heap facts: the heap counter could not record every block";
        return v;
    }
    for (const auto& fact : facts.facts) {
        const std::uint64_t seen = heap_count(heap, fact);
        const bool holds = fact.relation == "equals"     ? seen == fact.value
                           : fact.relation == "at_least" ? seen >= fact.value
                                                         : seen <= fact.value;
        if (!holds) {
            const std::string what = fact.count + (fact.size ? " of " + std::to_string(*fact.size) + " bytes" : "");
            const std::string relation = fact.relation == "equals" ? "" : fact.relation == "at_least" ? "at least " : "at most ";
            v.reason = "heap fact \"" + fact.fact + "\" does not hold: " + what + " during main: expected " + relation +
                       std::to_string(fact.value) + ", got " + std::to_string(seen);
            return v;
        }
    }
    v.ok = true;
    return v;
}

}  // namespace suite
