// What a comparison concludes about a configuration against the baseline,
// for one case or for the geometric mean over the cases.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace suite {

// A new verdict needs its name in verdict_name and its place in verdict.cpp's list.
enum class RatioVerdict {
    none,                   // the baseline's own row: nothing to compare it with
    faster,                 // the interval excludes 1 and the change is beyond the threshold
    slower,
    no_significant_change,
    too_few_runs,           // not enough rounds (or runs a side) for an interval
    no_ratio,               // a figure of zero to divide by or into
    nothing_to_compare,     // a geometric mean without a single case
    not_compared,           // the case failed under the baseline or the side: nothing to divide
    not_interleaved,        // files recorded apart, with nothing to bound the machine's drift between them
};

// The text tables and reports show: "faster", "too few runs", "-" (not
// compared), "" (none).
std::string verdict_name(RatioVerdict verdict);

// The runner's logic tests verdicts, never their names. Comparing a verdict
// with a name is for tests that check what a reader is shown; a name that no
// verdict has throws std::logic_error, so a renamed verdict fails loudly
// instead of comparing unequal.
bool operator==(RatioVerdict verdict, std::string_view name);
inline bool operator!=(RatioVerdict verdict, std::string_view name) { return !(verdict == name); }
std::ostream& operator<<(std::ostream& out, RatioVerdict verdict);

}  // namespace suite
