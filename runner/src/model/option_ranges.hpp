// The ranges of values the options take, stated once: the command line's
// checks and their --help labels, and the run's own check of a request that
// did not come through the command line (or came from a journal), all read
// them here, so that what --help shows is what every check accepts.
#pragma once

#include <string>

namespace suite {

struct OptionRange {
    const char* option;  // "--runs"
    double low;
    double high;
    bool open = false;   // both ends excluded: (low - high)
    bool whole = false;  // whole numbers only

    bool holds(double value) const {
        return open ? value > low && value < high : value >= low && value <= high;
    }
    // "[1 - 100000]", "(0 - 1)": the label --help shows.
    std::string label() const;
    // "a whole number from 1 to 100000", "a number above 0 and below 1".
    std::string needs() const;
};

// A bound as a user would type it: 100000, 1e+06, 0.5.
std::string bound_text(double value);

// Throws std::invalid_argument "--runs must be a whole number from 1 to
// 100000, not 0" when the value lies outside.
void check_within(const OptionRange& range, double value);

namespace option_ranges {

inline constexpr OptionRange runs{"--runs", 1, 100000, false, true};
inline constexpr OptionRange warmups{"--warmups", 0, 100000, false, true};
inline constexpr OptionRange min_time{"--min-time", 0, 1e6};
inline constexpr OptionRange max_runs{"--max-runs", 1, 100000, false, true};
inline constexpr OptionRange repeat{"--repeat", 1, 1000, false, true};
// 0 would ask for a ratio known exactly, and 1 for none at all.
inline constexpr OptionRange precision{"--precision", 0, 1, true};
inline constexpr OptionRange max_time{"--max-time", 0, 1e6};
inline constexpr OptionRange cpu{"--cpu", 0, 1023, false, true};
// A relative change: 10 is an elevenfold time, well past any real step.
inline constexpr OptionRange threshold{"--threshold", 0, 10};
inline constexpr OptionRange drift{"--drift", 0, 10};
inline constexpr OptionRange last{"--last", 1, 100000000, false, true};
inline constexpr OptionRange within{"--within", 1, 1000, false, true};
inline constexpr OptionRange build_jobs{"--build-jobs", 1, 1024, false, true};
// Days since a cached build was last used.
inline constexpr OptionRange older_than{"--older-than", 0, 100000};
// Judgements of one configuration in a bisection: each doubles the rounds,
// so ten reach 512 times the first.
inline constexpr OptionRange attempts{"--attempts", 1, 10, false, true};
// suite explain: the share of the change its rows cover, how many rows, and
// the time profile's runs a configuration (two at least, for an interval).
inline constexpr OptionRange explain_share{"--share", 0.01, 1};
inline constexpr OptionRange explain_rows{"--rows", 1, 1000, false, true};
inline constexpr OptionRange explain_runs{"--runs", 2, 100, false, true};

}  // namespace option_ranges

}  // namespace suite
