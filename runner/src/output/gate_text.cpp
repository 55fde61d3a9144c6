/*
 * Puts a gate's finding or its rule into one line of text; a finding shows its ratio and interval
 * only if has_figures lists its verdict.
 */
#include "output/gate_text.hpp"

#include "model/number_format.hpp"
#include "model/text_escape.hpp"

namespace suite {

namespace {

// A new verdict that carries a ratio must be added here, or its figures are left out.
bool has_figures(RatioVerdict verdict) {
    return verdict == RatioVerdict::faster || verdict == RatioVerdict::slower ||
           verdict == RatioVerdict::no_significant_change || verdict == RatioVerdict::not_interleaved;
}

}  // namespace

std::string gate_finding_text(const GateFinding& f) {
    std::string text = f.what + ": " + (f.verdict == RatioVerdict::not_compared ? "not compared" : verdict_name(f.verdict));
    if (has_figures(f.verdict)) {
        text += ", " + ratio_bound(f.ratio.ratio) + " " + interval_text(f.ratio.low, f.ratio.high);
    }
    return terminal_line(text);
}

// The enum values index the name tables, whose rows must therefore keep the enumerators' order.
std::string gate_rule_text(const GateRule& rule) {
    return std::string(gate_direction_names()[static_cast<std::size_t>(rule.direction)].name) + " (" +
           gate_scope_names()[static_cast<std::size_t>(rule.scope)].name + ")";
}

}  // namespace suite
