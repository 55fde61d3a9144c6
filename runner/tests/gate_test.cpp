// The gate's answer from estimates and comparisons made by hand: every
// verdict state the comparison has, intervals on either side of the
// threshold band, and how the findings of several cases and sides combine.
#include <gtest/gtest.h>

#include "analysis/gate.hpp"

namespace {

using suite::GateDecision;
using suite::GateDirection;
using suite::GateRule;
using suite::GateScope;
using suite::RatioVerdict;

// A verdict in the gated direction gives fail, an interval that rules out such a change gives
// pass, and undecided is left for whatever the figures cannot settle.
constexpr GateDecision pass = GateDecision::pass;
constexpr GateDecision fail = GateDecision::fail;
constexpr GateDecision undecided = GateDecision::undecided;

// One call of gate_estimate and its answer. Verdict and ratio are set independently, so a row can
// pair an interval with a verdict that forbids reading it: too_few_runs with {1.0, 1.0, 1.0} lies
// inside the band and must still be undecided.
struct EstimateCase {
    const char* what;
    GateDirection direction;
    RatioVerdict verdict;
    // Written as estimate, low end, high end: {1.05, 1.04, 1.06} is 5% slower, between 4% and 6%.
    // Rows whose verdict comes without figures leave it empty.
    suite::RatioEstimate ratio;
    GateDecision expected;
};

// Threshold 0.01 throughout: the band is [1/1.01, 1.01] = [0.990099, 1.01].
const EstimateCase estimate_cases[] = {
    {"slower fails the slower gate", GateDirection::slower, RatioVerdict::slower, {1.05, 1.04, 1.06}, fail},
    {"slower fails the change gate", GateDirection::change, RatioVerdict::slower, {1.05, 1.04, 1.06}, fail},
    {"slower settles the faster gate", GateDirection::faster, RatioVerdict::slower, {1.05, 1.04, 1.06}, pass},
    {"faster fails the faster gate", GateDirection::faster, RatioVerdict::faster, {0.9, 0.88, 0.92}, fail},
    {"faster settles the slower gate", GateDirection::slower, RatioVerdict::faster, {0.9, 0.88, 0.92}, pass},
    {"faster fails the change gate", GateDirection::change, RatioVerdict::faster, {0.9, 0.88, 0.92}, fail},
    // No significant change, the interval inside the band.
    {"inside the band passes slower", GateDirection::slower, RatioVerdict::no_significant_change,
     {1.0, 0.995, 1.005}, pass},
    {"inside the band passes change", GateDirection::change, RatioVerdict::no_significant_change,
     {1.0, 0.995, 1.005}, pass},
    // A high end exactly at the threshold is not beyond it.
    {"high end at 1 + threshold passes slower", GateDirection::slower, RatioVerdict::no_significant_change,
     {1.0, 0.995, 1.01}, pass},
    // No verdict, but the interval reaches past 1.01: a slowdown beyond the
    // threshold is not ruled out.
    {"straddles the upper edge: slower undecided", GateDirection::slower, RatioVerdict::no_significant_change,
     {1.004, 0.99, 1.03}, undecided},
    {"straddles the upper edge: faster passes", GateDirection::faster, RatioVerdict::no_significant_change,
     {1.004, 0.995, 1.03}, pass},
    {"straddles the lower edge: faster undecided", GateDirection::faster, RatioVerdict::no_significant_change,
     {0.995, 0.97, 1.005}, undecided},
    {"straddles the lower edge: change undecided", GateDirection::change, RatioVerdict::no_significant_change,
     {0.995, 0.97, 1.005}, undecided},
    // Excludes 1 but its estimate is within the threshold: no verdict, and
    // its high end past 1.01 leaves a slowdown beyond it possible.
    {"excludes 1, estimate below the threshold, high past it", GateDirection::slower,
     RatioVerdict::no_significant_change, {1.008, 1.002, 1.02}, undecided},
    {"excludes 1, whole interval below the threshold", GateDirection::slower, RatioVerdict::no_significant_change,
     {1.005, 1.002, 1.009}, pass},
    // Every state without an estimate worth reading.
    {"too few runs", GateDirection::slower, RatioVerdict::too_few_runs, {1.0, 1.0, 1.0}, undecided},
    {"no ratio", GateDirection::slower, RatioVerdict::no_ratio, {}, undecided},
    {"nothing to compare", GateDirection::slower, RatioVerdict::nothing_to_compare, {}, undecided},
    {"a failed case", GateDirection::slower, RatioVerdict::not_compared, {}, undecided},
    {"recorded apart without a bound", GateDirection::slower, RatioVerdict::not_interleaved, {1.2, 1.1, 1.3},
     undecided},
    {"the baseline's own row", GateDirection::slower, RatioVerdict::none, {}, undecided},
};

TEST(Gate, EachEstimateAnswersOnlyWhatItSettles) {
    for (const EstimateCase& c : estimate_cases) {
        // Only the direction is set, so the threshold stays at GateRule's default. The table's
        // figures rest on that default being 0.01: with a smaller one, the row whose high end is
        // exactly 1.01 would no longer pass.
        GateRule rule;
        rule.direction = c.direction;
        EXPECT_EQ(suite::gate_estimate(c.verdict, c.ratio, rule), c.expected) << c.what;
    }
}

TEST(Gate, TheThresholdMovesTheBand) {
    GateRule rule;
    rule.threshold = 0.05;
    EXPECT_EQ(suite::gate_estimate(RatioVerdict::no_significant_change, {1.01, 0.99, 1.03}, rule), pass);
    rule.threshold = 0.02;
    EXPECT_EQ(suite::gate_estimate(RatioVerdict::no_significant_change, {1.01, 0.99, 1.03}, rule), undecided);
}

// A comparison of a baseline and one side "b" over the given case rows
// (verdict, ratio), and its geometric mean.
suite::Comparison comparison(const std::vector<std::pair<RatioVerdict, suite::RatioEstimate>>& cases,
                             RatioVerdict geo_verdict, suite::RatioEstimate geo_ratio) {
    suite::Comparison c;
    // The order matters: rows refer to a side by its position here, so the 1 set below means "b",
    // the name the expected findings carry in brackets.
    c.sides.push_back({"a", 0, "a", true});
    c.sides.push_back({"b", 0, "b", true});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case gives two rows, the baseline's and then b's, so two cases make four rows: c0,
        // c0, c1, c1.
        suite::CaseRow base;
        base.program = "p";
        // Named by position, which is how the table can expect "p/c1 [b]" for its second case.
        base.case_name = "c" + std::to_string(i);
        base.baseline = true;
        c.rows.push_back(base);
        // Copied once the names are filled in, so that both rows belong to the same case; the
        // baseline mark copied with them has to be cleared.
        suite::CaseRow row = base;
        row.baseline = false;
        row.side = 1;
        row.verdict = cases[i].first;
        row.ratio = cases[i].second;
        c.rows.push_back(row);
    }
    // The verdict and ratio are the caller's, not computed from the cases, so a slower mean can
    // stand beside cases that did not change.
    suite::GeometricRow geo;
    geo.side = 1;
    // Counts cases, not rows: 2 when c.rows holds four.
    geo.cases = cases.size();
    geo.verdict = geo_verdict;
    geo.ratio = geo_ratio;
    c.geometric.push_back(geo);
    return c;
}

// Both ends lie within the default band, so this passes in either direction.
const suite::RatioEstimate same{1.0, 0.998, 1.002};
// Reaches past both edges of the band, so with no significant change neither a slowdown nor a
// speedup is ruled out.
const suite::RatioEstimate wide{1.0, 0.95, 1.05};
const suite::RatioEstimate slow{1.05, 1.04, 1.06};

struct ComparisonCase {
    const char* what;
    std::vector<std::pair<RatioVerdict, suite::RatioEstimate>> cases;
    RatioVerdict geo_verdict;
    suite::RatioEstimate geo_ratio;
    GateScope scope;
    GateDecision expected;
    // Expected for a pass too: when all cases are settled the same, the first one is named.
    const char* deciding;  // the finding named as deciding
};

const RatioVerdict nsc = RatioVerdict::no_significant_change;

// A fail outranks an undecided finding, which outranks a pass, whatever their order: in the second
// row the unsettled c0 comes first, yet c1 decides.
const ComparisonCase comparison_cases[] = {
    {"all settled the same", {{nsc, same}, {nsc, same}}, nsc, same, GateScope::cases, pass, "p/c0 [b]"},
    {"one slower case fails whatever the other", {{nsc, wide}, {RatioVerdict::slower, slow}}, nsc, same,
     GateScope::cases, fail, "p/c1 [b]"},
    {"one unsettled case and no slower one", {{nsc, same}, {nsc, wide}}, nsc, same, GateScope::cases, undecided,
     "p/c1 [b]"},
    {"a failed case and no slower one", {{nsc, same}, {RatioVerdict::not_compared, {}}}, nsc, same,
     GateScope::cases, undecided, "p/c1 [b]"},
    // The geometric mean alone: a slower case diluted below the threshold
    // does not fail it, and an unsettled case does not hold it up.
    {"geomean ignores the cases", {{RatioVerdict::slower, slow}, {nsc, wide}}, nsc, {1.004, 1.0, 1.008},
     GateScope::geomean, pass, "geometric mean [b]"},
    {"geomean slower", {{nsc, same}}, RatioVerdict::slower, slow, GateScope::geomean, fail, "geometric mean [b]"},
    {"any: the geometric mean fails", {{nsc, same}}, RatioVerdict::slower, slow, GateScope::any, fail,
     "geometric mean [b]"},
    {"any: a case fails", {{RatioVerdict::slower, slow}}, nsc, same, GateScope::any, fail, "p/c0 [b]"},
    {"any: the geometric mean unsettled", {{nsc, same}}, RatioVerdict::too_few_runs, same, GateScope::any,
     undecided, "geometric mean [b]"},
};

TEST(Gate, FindingsCombineOverCasesAndTheGeometricMean) {
    for (const ComparisonCase& c : comparison_cases) {
        GateRule rule;
        rule.scope = c.scope;
        const suite::GateResult result = suite::gate_comparison(comparison(c.cases, c.geo_verdict, c.geo_ratio), rule);
        EXPECT_EQ(result.decision, c.expected) << c.what;
        // An assertion that ends the test, because the next line indexes findings with this value;
        // it also catches an empty list.
        ASSERT_LT(result.deciding, result.findings.size()) << c.what;
        EXPECT_EQ(result.findings[result.deciding].what, c.deciding) << c.what;
    }
}

TEST(Gate, ACaseOneSideDidNotRunIsUndecidedAndNothingAtAllIsToo) {
    // This comparison would pass as it stands, so the unmatched case added next is the sole cause
    // of the undecided answer.
    suite::Comparison c = comparison({{nsc, same}}, nsc, same);
    c.unmatched.push_back("p/other: not in b");
    EXPECT_EQ(suite::gate_comparison(c, {}).decision, undecided);
    GateRule geomean;
    // An unmatched case counts against the cases only; judged on the geometric mean alone, the
    // same comparison passes.
    geomean.scope = GateScope::geomean;
    EXPECT_EQ(suite::gate_comparison(c, geomean).decision, pass);
    // With no rows and no mean there is nothing to judge, and that must not read as a pass.
    EXPECT_EQ(suite::gate_comparison(suite::Comparison{}, {}).decision, undecided);
}

TEST(Gate, NamesReadBackAndUnknownOnesAreRefused) {
    // Each name is parsed and the resulting enum value used as an index back into the table, so
    // the table must keep the order of the enumerators.
    for (const auto& row : suite::gate_direction_names()) {
        EXPECT_EQ(suite::gate_direction_names()[static_cast<std::size_t>(suite::parse_gate_direction(row.name))].name,
                  std::string(row.name));
    }
    EXPECT_EQ(suite::parse_gate_scope("geomean"), GateScope::geomean);
    EXPECT_EQ(suite::parse_gate_direction("change"), GateDirection::change);
    // A prefix of "slower" is not accepted as a short form.
    EXPECT_THROW(suite::parse_gate_direction("slow"), std::invalid_argument);
    EXPECT_THROW(suite::parse_gate_scope("all"), std::invalid_argument);
}

}  // namespace
