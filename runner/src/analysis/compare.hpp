// Comparing configurations: those of one interleaved run (paired round by
// round), or those of separately recorded result files (not paired: their
// intervals are widened for what may have changed in between). The first
// configuration of the first file is the baseline.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/paired.hpp"
#include "analysis/summary.hpp"
#include "model/result_model.hpp"

namespace suite {

// Separately recorded runs (the HTML report's) need this many runs a side.
constexpr std::size_t min_runs_for_verdict = min_runs_for_unpaired_verdict;

struct CompareOptions {
    Metric metric = Metric::cpu;
    double threshold = 0.01;
    // Unverified cases make compare_reports throw; when false they become
    // rows marked failed, without figures (the run's own table).
    bool refuse_unverified = true;
    // Files recorded apart, without blocks or a control to measure the
    // machine's drift between them: the drift the user allows for this
    // machine (`suite compare --drift`), by which intervals are widened
    // either way; without it such comparisons have no verdict.
    std::optional<double> drift;
};

// A result file to compare, with the name to call it by. A run of a merged
// file is called "all.json: gcc.json" and labelled, like a file, by the file
// it was first written to: its `origin`.
struct NamedReport {
    NamedReport() = default;
    NamedReport(const RunReport* r, std::string n, std::string o = "")
        : report(r), name(std::move(n)), origin(std::move(o)) {}

    const RunReport* report = nullptr;
    std::string name;
    std::string origin;  // empty: `name`
};

// What bounds the change of the machine between a side's runs and the
// baseline's, and so how its intervals are made.
enum class DriftBound {
    interleaved,  // same file, round by round: over the rounds (and its blocks, if any)
    exact,        // exact counts: nothing drifts
    blocks,       // files recorded apart, each in blocks with its control: ratios to it, over the blocks of both
    control,      // files recorded apart, each with its control: ratios to it, drift cancelled
    allowance,    // files recorded apart: widened by the user's --drift
    unbounded,    // files recorded apart, nothing to bound the drift: no verdict
};

// One configuration of one file.
struct Side {
    std::string label;          // the configuration's name, or the file's (origin's) when names repeat
    std::size_t file = 0;       // index into the compared files
    std::string configuration;
    bool interleaved = false;   // ran round by round with the baseline (same file)
    DriftBound bound = DriftBound::interleaved;
    bool on_control = false;    // recorded apart: compared on ratios to each file's control
};

// One case under one side.
struct CaseRow {
    std::string program;
    std::string case_name;
    std::size_t side = 0;
    CaseSummary summary;  // over its counted runs
    bool baseline = false;
    bool failed = false;         // not verified: no figures
    bool within_tolerance = false;  // verified only within its run's tolerance
    double largest_difference = 0;
    std::size_t pairs = 0;       // rounds paired with the baseline, or runs of the smaller side
    // A figure of zero to divide by or into (a run too short for the clock,
    // a count of nothing): no ratio, no verdict, and not in the geometric mean.
    bool no_ratio = false;
    RatioEstimate ratio;         // of the metric, side / baseline (not for the baseline)
    // Its bootstrap drew each resampled median as an order statistic: a side
    // had more than resampled_values_limit runs or rounds.
    bool order_drawn = false;
    RatioVerdict verdict = RatioVerdict::none;
    // Instructions counted in the same runs point the other way than the
    // verdict, by more than the interval's half width: their ratio (a note
    // beside the verdict, not a verdict).
    std::optional<double> instructions_against;
};

struct GeometricRow {
    std::size_t side = 0;
    std::size_t cases = 0;
    RatioEstimate ratio;
    RatioVerdict verdict = RatioVerdict::none;
};

struct Comparison {
    CompareOptions options;
    std::vector<Side> sides;             // the baseline first
    std::vector<CaseRow> rows;           // per baseline case: the baseline, then each other side
    std::vector<GeometricRow> geometric; // one per side other than the baseline
    std::vector<std::string> unmatched;  // cases only some sides have, or with different arguments
    std::vector<std::string> no_ratio;   // "program/case [side]" of the rows without a ratio
    bool over_blocks = false;  // some interval was also taken over blocks (run --repeat)
    bool at_looks = false;     // some file stopped its cases by precision: its intervals are at a look's level
};

// Throws std::invalid_argument listing every unverified case of any file: a
// failed run has no timings worth comparing.
Comparison compare_reports(const std::vector<NamedReport>& files, const CompareOptions& options = {});

}  // namespace suite
