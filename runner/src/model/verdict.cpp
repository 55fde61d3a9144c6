/*
 * Ties verdicts to their display names in both directions. verdict_name holds the only list of
 * texts; comparison with a string searches every_verdict through it, and the stream operator
 * prints its result in quotes. A new verdict therefore needs both a case in the switch and an
 * entry in the table.
 */
#include "model/verdict.hpp"

#include <ostream>
#include <stdexcept>

namespace suite {

namespace {

// Every verdict, to find one by its name.
constexpr RatioVerdict every_verdict[] = {RatioVerdict::none,
                                          RatioVerdict::faster,
                                          RatioVerdict::slower,
                                          RatioVerdict::no_significant_change,
                                          RatioVerdict::too_few_runs,
                                          RatioVerdict::no_ratio,
                                          RatioVerdict::nothing_to_compare,
                                          RatioVerdict::not_compared,
                                          RatioVerdict::not_interleaved};

}  // namespace

std::string verdict_name(RatioVerdict verdict) {
    switch (verdict) {
        case RatioVerdict::none: return "";
        case RatioVerdict::faster: return "faster";
        case RatioVerdict::slower: return "slower";
        case RatioVerdict::no_significant_change: return "no significant change";
        case RatioVerdict::too_few_runs: return "too few runs";
        case RatioVerdict::no_ratio: return "no ratio";
        case RatioVerdict::nothing_to_compare: return "nothing to compare";
        case RatioVerdict::not_compared: return "-";
        case RatioVerdict::not_interleaved: return "not interleaved: no verdict";
    }
    // Reached only by a value that has no case above.
    return "";
}

bool operator==(RatioVerdict verdict, std::string_view name) {
    for (const RatioVerdict v : every_verdict) {
        if (verdict_name(v) == name) {
            // The first match decides, so names must stay distinct.
            return v == verdict;
        }
    }
    // An unknown name throws instead of comparing unequal, so a misspelt one cannot pass as a
    // plain mismatch.
    throw std::logic_error("no verdict is named '" + std::string(name) + "'");
}

std::ostream& operator<<(std::ostream& out, RatioVerdict verdict) { return out << '"' << verdict_name(verdict) << '"'; }

}  // namespace suite
