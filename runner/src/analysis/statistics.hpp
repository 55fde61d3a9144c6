// The figures a benchmark reports from its raw samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "model/random_index.hpp"

namespace suite {

// Median; the mean of the two middle values for an even count. Throws
// std::invalid_argument for an empty sample.
double median(std::vector<double> values);

// Median absolute deviation from the median (unscaled).
double median_absolute_deviation(const std::vector<double>& values);

struct Spread {
    double min = 0;
    double max = 0;
    double mad = 0;
};
Spread spread_of(const std::vector<double>& values);

// The ratio of medians median(b) / median(a) with a percentile bootstrap
// confidence interval: both samples are resampled with replacement and the
// ratio of the resampled medians is taken, many times over.
struct RatioEstimate {
    double ratio = 0;
    double low = 0;
    double high = 0;
};

// Compares several pairs at once and also estimates the geometric mean of
// their ratios, each bootstrap round resampling every pair. The generator is
// a std::mt19937_64 with a fixed seed and the index drawing is our own, so
// the same samples give the same intervals with any compiler and library.
struct BootstrapResult {
    std::vector<RatioEstimate> ratios;  // one per pair, in order
    RatioEstimate geometric_mean;       // zeros when there are no pairs
};

constexpr int default_bootstrap_rounds = 10000;
constexpr double default_confidence = 0.95;
constexpr std::uint64_t default_bootstrap_seed = 20261216;

BootstrapResult bootstrap_ratios(const std::vector<std::pair<std::vector<double>, std::vector<double>>>& pairs,
                                 int rounds = default_bootstrap_rounds, double confidence = default_confidence,
                                 std::uint64_t seed = default_bootstrap_seed);

// The percentile bootstrap behind every interval of a ratio. In each round,
// replicate(i, rng) resamples set i and gives its ratio; a set's interval is
// the percentiles of its replicates around points[i], the geometric mean's
// those of the rounds' geometric means around the geometric mean of the
// points. One generator draws for every set in turn, so the same sets give
// the same intervals. The caller checks rounds and confidence
// (check_bootstrap) and gives at least one point.
using Replicate = std::function<double(std::size_t set, std::mt19937_64& rng)>;
BootstrapResult percentile_bootstrap(const std::vector<double>& points, const Replicate& replicate, int rounds,
                                     double confidence, std::uint64_t seed);
// Throws std::invalid_argument unless rounds >= 1 and 0 < confidence < 1.
void check_bootstrap(int rounds, double confidence);
// The median of as many values drawn with replacement from `values`;
// `scratch` is storage reused between draws.
double resampled_median(std::mt19937_64& rng, const std::vector<double>& values, std::vector<double>& scratch);

// Up to this many values a bootstrap resamples every value, as it always
// has: that costs rounds x values draws (10,000 x 200 for a sample of 200,
// about 50 ms of CPU time here), and every comparison on record (at most
// 50 runs a case) keeps the figures it printed. Above it, drawing every
// value dominates everything else (54 s of CPU time for two files of 10
// cases x 10,000 runs, ten times that for ten times the runs), so each
// resampled median is drawn at once as the order statistic a resample
// would pick (order_drawn_median): the same distribution, other random
// figures, and a cost that no longer grows with the values.
constexpr std::size_t resampled_values_limit = 200;

// Whether a bootstrap over this many values draws its medians as order
// statistics rather than resampling every value.
bool draws_order_statistics(std::size_t values);

// The median of a resample of `sorted` (ascending), drawn directly: the
// k-th smallest of n draws u_i at value_at(u_i) is value_at(U(k)), and the
// k-th smallest of n uniforms follows Beta(k, n + 1 - k); with an even
// count the next one up is the smallest of the n - k uniforms above it.
// Our own Gamma and normal draws, so the figures do not depend on the
// standard library.
double order_drawn_median(std::mt19937_64& rng, const std::vector<double>& sorted);

// Draws the medians of resamples of one sample: every value resampled up to
// resampled_values_limit values, by order statistics above.
struct MedianResampler {
    explicit MedianResampler(const std::vector<double>& values);
    double draw(std::mt19937_64& rng, std::vector<double>& scratch) const;

    const std::vector<double>* values = nullptr;
    std::vector<double> sorted;  // above the limit only
};

// The value below which a fraction q of the sorted values lie, interpolating
// linearly between neighbours.
double quantile_of_sorted(const std::vector<double>& sorted, double q);

}  // namespace suite
