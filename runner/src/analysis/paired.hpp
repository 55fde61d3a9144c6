// Paired statistics: configurations measured round by round against the
// baseline of the same round, and the rule that turns an estimate into a
// verdict.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/statistics.hpp"
#include "model/result_model.hpp"
#include "model/verdict.hpp"

namespace suite {

// What a verdict is based on. CPU time (user + system) is the default: every
// program is single-threaded and never waits, so its CPU time is its work,
// and CPU time is what other jobs on the machine distort least (wall time
// also counts the time spent waiting for a processor). The counts come from
// the opt-in measurements: instructions executed under cachegrind
// (`--measure instructions`) and user-space cycles from the hardware
// counters (`--measure counters`).
enum class Metric { wall, cpu, rss, instructions, cycles };

// "wall", "cpu", "rss", "instructions", "cycles"; throws std::invalid_argument.
Metric parse_metric(const std::string& name);
std::string metric_name(Metric metric);
// "cpu time (user + sys)", "wall time", "peak RSS": what a ratio compares.
std::string metric_description(Metric metric);
// The sample's figure, or nothing when the sample has none (a count that was
// not measured, or a counter that was unavailable). Cycles of a counter that
// was multiplexed are scaled up to the whole time it was enabled.
std::optional<double> metric_figure(const Sample& sample, Metric metric);
double metric_value(const Sample& sample, Metric metric);  // 0 when there is none
// The counts of an opt-in measurement (instructions, cycles): only runs
// that measured them have them.
bool is_count(Metric metric);
// Instructions under cachegrind are the same in every run of the same
// program and input: there is no noise to estimate, so a comparison on them
// needs no bootstrap and one run a side.
bool is_exact_count(Metric metric);
// What to run to record the metric, for messages: "--measure instructions".
std::string metric_source(Metric metric);

// other / baseline for every round both ran, in round order.
std::vector<double> paired_ratios(const std::vector<Sample>& baseline, const std::vector<Sample>& other, Metric metric);

// The distribution-free interval for a median from the order statistics of
// the sorted values: the k-th smallest to the k-th largest for the largest k
// whose binomial tail, P(Binomial(n, 1/2) < k), is at most (1 - confidence)/2.
// It covers the true median with at least the confidence for any continuous
// distribution. `exact` is false when no k qualifies (fewer than 6 values at
// 95%); the interval is then the whole range.
struct OrderInterval {
    double low = 0;
    double high = 0;
    bool exact = false;
};
OrderInterval median_interval(std::vector<double> values, double confidence = default_confidence);

// For each set of per-round ratios: the median ratio with its interval over
// the rounds; and the geometric mean of those medians over the sets, with a
// percentile bootstrap interval in which every set's rounds are resampled.
// A case's interval is the bootstrap interval widened where needed to the
// distribution-free one: with few rounds the percentile bootstrap of a
// median is too narrow (it gave 6 to 13% false verdicts on A/A samples).
BootstrapResult paired_estimates(const std::vector<std::vector<double>>& ratio_sets,
                                 int rounds = default_bootstrap_rounds, double confidence = default_confidence,
                                 std::uint64_t seed = default_bootstrap_seed);

// For exact counts (is_exact_count): each set's median ratio with the lowest
// and the highest ratio as its interval, and the geometric mean of the
// medians with the geometric means of the lows and of the highs. Counts that
// repeat exactly give a point interval, so the verdict rests on the threshold.
BootstrapResult range_estimates(const std::vector<std::vector<double>>& ratio_sets);

// When a verdict may be given.
struct VerdictRule {
    double threshold = 0.01;  // changes within 1% either way are not a verdict, however certain
    // Separately recorded runs compared under the user's --drift: the
    // machine may have changed between them by this much, so each interval
    // is widened by it on both sides.
    double allowance = 0;
};

// Fewest rounds (interleaved) or runs per side (separate files) for a verdict.
constexpr std::size_t min_pairs_for_verdict = 6;
constexpr std::size_t min_runs_for_unpaired_verdict = 3;

// The interval widened by the rule's allowance.
RatioEstimate widened(const RatioEstimate& r, const VerdictRule& rule);

// Faster or slower when the interval excludes 1 and the ratio differs from 1
// by more than the threshold (in either direction: below 1/(1+t) or above
// 1+t); too few runs when not enough; otherwise no significant change.
RatioVerdict verdict_for(const RatioEstimate& ratio, bool enough_runs, const VerdictRule& rule = {});

}  // namespace suite
