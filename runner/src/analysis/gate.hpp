// The gate: one decision from a comparison, for a caller that needs a yes
// or a no (`suite run --fail-on`, whose exit status `git bisect run` reads,
// and `suite bisect`'s steps). A gate asks one question of every estimate
// it looks at, "is this configuration slower (faster, different) than the
// baseline beyond the threshold?", and answers it only when the estimate
// settles it either way; an estimate that cannot settle it makes the whole
// answer undecided unless another one already says yes.
#pragma once

#include <string>
#include <vector>

#include "analysis/compare.hpp"

namespace suite {

// What the gate fails on.
enum class GateDirection { slower, faster, change };

// Which estimates it looks at: every case of every side, the geometric mean
// of each side, or both.
enum class GateScope { cases, geomean, any };

enum class GateDecision {
    pass,       // every estimate looked at settles that there is no such change
    fail,       // some estimate has that verdict
    undecided,  // none has it, and some cannot settle that it is absent
};

struct GateRule {
    GateDirection direction = GateDirection::slower;
    GateScope scope = GateScope::cases;
    double threshold = 0.01;
};

// The names the command line takes, in the order --help lists them.
struct GateName {
    const char* name;
    const char* help;
};
const std::vector<GateName>& gate_direction_names();
const std::vector<GateName>& gate_scope_names();
// Throws std::invalid_argument for a name not in the tables.
GateDirection parse_gate_direction(const std::string& name);
GateScope parse_gate_scope(const std::string& name);

// One estimate's answer. A verdict of the direction fails. Otherwise it
// passes when it settles the question: a verdict the other way, or no
// significant change with the interval inside the threshold on the side(s)
// the direction looks at (for slower: high <= 1 + threshold; for faster:
// low >= 1 / (1 + threshold); for change: both). Every other state (an
// interval that reaches past the threshold without a verdict, too few runs,
// no ratio, a failed case, files recorded apart without a bound) is
// undecided.
GateDecision gate_estimate(RatioVerdict verdict, const RatioEstimate& ratio, const GateRule& rule);

// An estimate the gate looked at, named for the reader.
struct GateFinding {
    std::string what;  // "spectral/order_100 [slow]", "geometric mean [slow]"
    RatioVerdict verdict = RatioVerdict::none;
    RatioEstimate ratio;
    GateDecision decision = GateDecision::undecided;
};

struct GateResult {
    GateDecision decision = GateDecision::undecided;
    std::vector<GateFinding> findings;  // in the comparison's order
    // The finding that decided: the first that fails, else the first that is
    // undecided, else the one with the ratio farthest from 1. Findings'
    // index; findings.size() when there are none.
    std::size_t deciding = 0;
};

// Every estimate of the scope over every side but the baseline: fail when
// any fails, else undecided when any is undecided (or there is none at
// all), else pass.
GateResult gate_comparison(const Comparison& comparison, const GateRule& rule);

std::string gate_decision_name(GateDecision decision);  // "pass", "fail", "undecided"

}  // namespace suite
