// Intervals that hold beyond one stretch of the machine's state: over the
// blocks of a run (`suite run --repeat`), between separately recorded
// files, and at the repeated looks of precision-driven stopping.
//
// Within one round the configurations run back to back, so the per-round
// ratios see the noise of the moment; what they cannot see is how the
// machine's state (other jobs, caches, frequency, placement of memory)
// moves a case's time over minutes. Blocks of rounds apart in time can: the
// spread of the blocks' medians is that movement, measured. Every interval
// below is a Student t interval on the logs of block medians. A block's
// median is close to normal in log even when single runs are not (it is a
// median of several runs), and t rather than a bootstrap because there are
// few blocks: a bootstrap of three values cannot be wider than their range.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/paired.hpp"
#include "analysis/statistics.hpp"
#include "model/result_model.hpp"

namespace suite {

// A case's values (times, or ratios) grouped by the block they ran in, in
// block order; blocks without a value are left out.
using BlockSets = std::vector<std::vector<double>>;

// The p-quantile (0 < p < 1) of Student's t distribution with df > 0
// degrees of freedom.
double student_t_quantile(double p, double df);

// The log of each block's median. Throws std::invalid_argument for an empty
// block or a value that is not above zero.
std::vector<double> log_block_medians(const BlockSets& blocks);

// exp of the mean of `logs`, with the t interval over them (n - 1 degrees of
// freedom). Needs two values at least; throws std::invalid_argument otherwise.
RatioEstimate mean_log_interval(const std::vector<double>& logs, double confidence = default_confidence);

// exp(mean(after) - mean(before)): how much the second group of block logs
// lies above the first, with Welch's t interval (each group its own spread,
// Welch-Satterthwaite degrees of freedom). A group of one value, or of equal
// values, adds no spread: the reference that is exactly 1 when the baseline
// is the control. Throws std::invalid_argument unless some group has two
// values at least.
RatioEstimate difference_interval(const std::vector<double>& before, const std::vector<double>& after,
                                  double confidence = default_confidence);

// The wider of two intervals (the first one's point): a verdict over blocks
// must hold over the rounds too, and the other way round.
RatioEstimate hull(const RatioEstimate& a, const RatioEstimate& b);

// Precision-driven stopping looks at a case's rounds again and again, and
// stops once its ratio is settled. Each look that may stop is a chance of a
// false verdict, so the looks are planned before the first round: the first
// when `first` rounds are in, then after every `growth` times as many, up to
// `max_runs`; each look's interval is taken at 1 - (1 - confidence) / looks.
// By the union bound the chance that any look's interval misses the true
// ratio is at most 1 - confidence, however the looks depend on each other
// and whatever rule stops the case: the rate of false verdicts stays at the
// nominal level. Geometric spacing keeps the looks few (log of max / first),
// so each one's level is not much stricter than a single one's.
struct LookPlan {
    std::vector<int> looks;           // round counts, increasing; the last is max_runs
    double confidence_per_look = 0;   // of each look's interval
};
LookPlan look_plan(int first, int max_runs, double confidence = default_confidence, double growth = 1.5);

// Whether a case may stop: its interval lies within +-precision of its
// ratio, or wholly beyond the threshold on one side (a verdict that more
// rounds would not change). A threshold of zero never settles by a verdict.
bool settled(const RatioEstimate& r, double precision, double threshold);

// The look of a case's runs so far (one result per configuration, the
// baseline first): whether every configuration still standing has its
// ratio to the baseline settled, on the metric, at the look's confidence.
// A ratio needs min_pairs_for_verdict rounds; a failed baseline, or exact
// counts, leave nothing to wait for.
bool ratios_settled(const std::vector<CaseResult>& results, Metric metric, double precision, double threshold,
                    double confidence);

}  // namespace suite
