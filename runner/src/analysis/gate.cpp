/*
 * Turns a comparison's estimates into one pass, fail or undecided answer, and translates the names
 * of directions and scopes into their enums. Each case row or geometric mean within the scope
 * becomes a finding, judged on its own by its verdict first and its interval second. The findings
 * are then folded into one decision, where a failure outweighs an undecided finding and that
 * outweighs a pass. The index of the finding that explains the decision is picked separately, by
 * the same precedence.
 */
#include "analysis/gate.hpp"

#include <cmath>
#include <stdexcept>

namespace suite {

namespace {

// The rows of the tables below, in the enums' order.
const std::vector<GateName> gate_direction_rows{
    {"slower", "beyond the threshold"},
    {"faster", "beyond the threshold"},
    {"change", "slower or faster beyond the threshold"},
};

const std::vector<GateName> gate_scope_rows{
    {"cases", "each selected case of each configuration"},
    {"geomean", "each configuration's geometric mean over the cases"},
    {"any", "both"},
};

// The index returned is cast straight to the enum by the parse functions, so a row added or moved
// in a table needs the same change in its enum. `what` only words the error message.
std::size_t gate_row_named(const std::vector<GateName>& rows, const std::string& name, const char* what) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (name == rows[i].name) {
            return i;
        }
    }
    throw std::invalid_argument(std::string("no ") + what + " '" + name + "'");
}

bool gate_fails_on(RatioVerdict verdict, GateDirection direction) {
    switch (direction) {
        case GateDirection::slower: return verdict == RatioVerdict::slower;
        case GateDirection::faster: return verdict == RatioVerdict::faster;
        case GateDirection::change: return verdict == RatioVerdict::slower || verdict == RatioVerdict::faster;
    }
    return false;
}

// No significant change, and the interval itself keeps out of the
// direction's side of the threshold band: the estimate settles that there
// is no such change, not merely that it found none.
bool gate_inside_band(const RatioEstimate& r, const GateRule& rule) {
    const double beyond = 1.0 + rule.threshold;
    const bool not_slower = r.high <= beyond;
    // Tests low >= 1 / beyond without dividing. With a threshold of 0.01, a low of 0.995 gives
    // 1.00495 and holds, while 0.98 gives 0.9898 and does not.
    const bool not_faster = r.low * beyond >= 1.0;
    switch (rule.direction) {
        case GateDirection::slower: return not_slower;
        case GateDirection::faster: return not_faster;
        case GateDirection::change: return not_slower && not_faster;
    }
    return false;
}

GateFinding gate_finding(std::string what, RatioVerdict verdict, const RatioEstimate& ratio, const GateRule& rule) {
    return {std::move(what), verdict, ratio, gate_estimate(verdict, ratio, rule)};
}

// Each test excludes only the opposite scope, so `any` satisfies both.
bool gate_looks_at_cases(GateScope scope) { return scope != GateScope::geomean; }
bool gate_looks_at_geomean(GateScope scope) { return scope != GateScope::cases; }

// Searches the whole list for a failure before looking for an undecided finding, so a late failure
// beats an early undecided one.
std::size_t gate_deciding_finding(const std::vector<GateFinding>& findings) {
    for (const GateDecision wanted : {GateDecision::fail, GateDecision::undecided}) {
        for (std::size_t i = 0; i < findings.size(); ++i) {
            if (findings[i].decision == wanted) {
                return i;
            }
        }
    }
    std::size_t farthest = 0;
    for (std::size_t i = 1; i < findings.size(); ++i) {
        // Logarithms make slowdowns and speedups comparable: 0.8 (0.223) lies farther from 1 than
        // 1.2 (0.182). On a tie the earlier finding stays.
        if (std::fabs(std::log(findings[i].ratio.ratio)) > std::fabs(std::log(findings[farthest].ratio.ratio))) {
            farthest = i;
        }
    }
    return findings.empty() ? 0 : farthest;
}

}  // namespace

const std::vector<GateName>& gate_direction_names() { return gate_direction_rows; }
const std::vector<GateName>& gate_scope_names() { return gate_scope_rows; }

GateDirection parse_gate_direction(const std::string& name) {
    return static_cast<GateDirection>(gate_row_named(gate_direction_rows, name, "direction"));
}

GateScope parse_gate_scope(const std::string& name) {
    return static_cast<GateScope>(gate_row_named(gate_scope_rows, name, "scope"));
}

GateDecision gate_estimate(RatioVerdict verdict, const RatioEstimate& ratio, const GateRule& rule) {
    // Must come before the next test, which takes any slower or faster verdict still left to be
    // the opposite of the one asked about.
    if (gate_fails_on(verdict, rule.direction)) {
        return GateDecision::fail;
    }
    // A verdict the other way: the interval lies beyond the band on the
    // other side, so it also settles that there is no change this way.
    if (verdict == RatioVerdict::slower || verdict == RatioVerdict::faster) {
        return GateDecision::pass;
    }
    // For direction slower and threshold 0.01, an interval of 0.98 to 1.005 passes, but 0.98 to
    // 1.02 stays undecided. For change, the first is undecided too, because its low end leaves the
    // band.
    if (verdict == RatioVerdict::no_significant_change && gate_inside_band(ratio, rule)) {
        return GateDecision::pass;
    }
    return GateDecision::undecided;
}

GateResult gate_comparison(const Comparison& c, const GateRule& rule) {
    GateResult result;
    for (const CaseRow& row : c.rows) {
        if (!row.baseline && gate_looks_at_cases(rule.scope)) {
            const std::string what = row.program + "/" + row.case_name + " [" + c.sides[row.side].label + "]";
            result.findings.push_back(gate_finding(what, row.verdict, row.ratio, rule));
        }
    }
    // A case that a side did not run, or ran with other arguments, has no
    // estimate: it cannot settle anything.
    for (const std::string& missing : c.unmatched) {
        if (gate_looks_at_cases(rule.scope)) {
            // Built directly with an empty ratio, since there is no estimate to judge; one such
            // case is enough to prevent a pass.
            result.findings.push_back({missing, RatioVerdict::not_compared, {}, GateDecision::undecided});
        }
    }
    for (const GeometricRow& geo : c.geometric) {
        if (gate_looks_at_geomean(rule.scope)) {
            result.findings.push_back(
                gate_finding("geometric mean [" + c.sides[geo.side].label + "]", geo.verdict, geo.ratio, rule));
        }
    }
    result.deciding = gate_deciding_finding(result.findings);
    // Without findings nothing was settled, so the answer starts as undecided rather than pass.
    result.decision = result.findings.empty() ? GateDecision::undecided : GateDecision::pass;
    for (const GateFinding& f : result.findings) {
        if (f.decision == GateDecision::fail) {
            result.decision = GateDecision::fail;
            break;
        }
        // No break here, because a later failure must still override: pass, undecided, fail ends
        // as fail, with `deciding` at 2.
        if (f.decision == GateDecision::undecided) {
            result.decision = GateDecision::undecided;
        }
    }
    return result;
}

std::string gate_decision_name(GateDecision decision) {
    switch (decision) {
        case GateDecision::pass: return "pass";
        case GateDecision::fail: return "fail";
        case GateDecision::undecided: return "undecided";
    }
    return "";
}

}  // namespace suite
