/*
 * Turns samples taken round by round into ratios, intervals and a faster-or-slower verdict. A
 * metric picks one figure out of each sample, and paired_ratios divides the figures that share a
 * round. paired_estimates bootstraps sets of such ratios, while range_estimates takes their plain
 * extremes; both fill the same result type, whose estimates verdict_for widens and compares with
 * 1. Nothing is kept between calls, so the same input and seed give the same result.
 */
#include "analysis/paired.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace suite {

// The match is exact and case-sensitive, so "CPU" or an empty name throws. The accepted words are
// the ones metric_name returns; a new metric has to be added to both, and to the list in the
// message.
Metric parse_metric(const std::string& name) {
    if (name == "wall") {
        return Metric::wall;
    }
    if (name == "cpu") {
        return Metric::cpu;
    }
    if (name == "rss") {
        return Metric::rss;
    }
    if (name == "instructions") {
        return Metric::instructions;
    }
    if (name == "cycles") {
        return Metric::cycles;
    }
    throw std::invalid_argument("unknown metric '" + name + "' (use wall, cpu, rss, instructions or cycles)");
}

std::string metric_name(Metric metric) {
    switch (metric) {
        case Metric::wall: return "wall";
        case Metric::cpu: return "cpu";
        case Metric::rss: return "rss";
        case Metric::instructions: return "instructions";
        case Metric::cycles: return "cycles";
    }
    // Reached only for a value outside the enumerators. With no default case, compilers can warn
    // when a new metric is missing above.
    return "";
}

std::string metric_description(Metric metric) {
    switch (metric) {
        case Metric::wall: return "wall time";
        case Metric::cpu: return "cpu time (user + sys)";
        case Metric::rss: return "peak RSS";
        case Metric::instructions: return "instructions executed (under cachegrind)";
        case Metric::cycles: return "user-space cycles (hardware counter)";
    }
    return "";
}

std::optional<double> metric_figure(const Sample& s, Metric metric) {
    switch (metric) {
        case Metric::wall: return s.wall_s;
        case Metric::cpu: return s.user_s + s.sys_s;
        case Metric::rss: return static_cast<double>(s.max_rss_kb);
        case Metric::instructions:
            // Both arms of the conditional need a common type, hence the explicit optional around
            // the converted count.
            return s.instructions ? std::optional<double>(static_cast<double>(*s.instructions)) : std::nullopt;
        case Metric::cycles:
            for (const auto& c : s.counters) {
                // A counter that never ran is passed over, which also keeps the scaling below from
                // dividing by zero.
                if (c.name == "cycles" && c.available && c.running_ns > 0) {
                    const double value = static_cast<double>(c.value);
                    // For example, 600 cycles counted over 50 ns of 100 ns enabled give 600 * 100
                    // / 50 = 1200.
                    return c.running_ns < c.enabled_ns
                               ? value * static_cast<double>(c.enabled_ns) / static_cast<double>(c.running_ns)
                               : value;
                }
            }
            return std::nullopt;
    }
    return std::nullopt;
}

// Folds a missing figure into 0, so a caller cannot tell it from a measured zero; paired_ratios
// drops both alike.
double metric_value(const Sample& s, Metric metric) { return metric_figure(s, metric).value_or(0); }

bool is_count(Metric metric) { return metric == Metric::instructions || metric == Metric::cycles; }

bool is_exact_count(Metric metric) { return metric == Metric::instructions; }

std::string metric_source(Metric metric) {
    switch (metric) {
        case Metric::instructions: return "suite run --measure instructions";
        case Metric::cycles: return "suite run --measure counters, on a machine whose counters are available";
        default: return "suite run";
    }
}

std::vector<double> paired_ratios(const std::vector<Sample>& baseline, const std::vector<Sample>& other, Metric metric) {
    std::map<int, double> base;
    for (const auto& s : baseline) {
        // When a round occurs twice in the baseline, the later sample replaces the earlier one. A
        // repeat in `other` adds a ratio of its own instead.
        base[s.round] = metric_value(s, metric);
    }
    std::vector<std::pair<int, double>> ratios;
    for (const auto& s : other) {
        const auto it = base.find(s.round);
        // A zero figure (a run too short for the clock's resolution) has no ratio.
        if (it != base.end() && it->second > 0 && metric_value(s, metric) > 0) {
            ratios.emplace_back(s.round, metric_value(s, metric) / it->second);
        }
    }
    // Resampling picks ratios by position, so a fixed order keeps the seeded intervals the same
    // however `other` was listed.
    std::sort(ratios.begin(), ratios.end());
    std::vector<double> values;
    for (const auto& r : ratios) {
        values.push_back(r.second);
    }
    return values;
}

OrderInterval median_interval(std::vector<double> values, double confidence) {
    if (values.empty()) {
        throw std::invalid_argument("interval of an empty sample");
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double tail = (1.0 - confidence) / 2.0;
    // P(Binomial(n, 1/2) <= j) for j = 0, 1, ...: the chance that fewer than
    // j + 1 values fall below the true median.
    double term = std::pow(0.5, static_cast<double>(n));  // P(B = 0)
    double cumulative = term;
    std::size_t k = 0;  // the order statistic (1-based) of the low end; 0: none
    // Each pass accepts one more order statistic while the tail still fits. At 95% the tail is
    // 0.025: with n = 6 the first term is 1/64 = 0.016, so k = 1, and the next sum, 7/64, is too
    // large. With n = 5 the first term, 1/32 = 0.031, already fails and k stays 0. The n / 2 bound
    // keeps the low end from passing the high end.
    for (std::size_t j = 0; j < n / 2 && cumulative <= tail; ++j) {
        k = j + 1;
        // Steps from P(B = j) to P(B = j + 1) by the ratio of neighbouring binomial coefficients,
        // which avoids factorials.
        term *= static_cast<double>(n - j) / static_cast<double>(j + 1);
        cumulative += term;
    }
    if (k == 0) {
        return {values.front(), values.back(), false};
    }
    // k counts from 1 and the vector from 0: n = 10 at 95% gives k = 2, so the ends are values[1]
    // and values[8].
    return {values[k - 1], values[n - k], true};
}

BootstrapResult paired_estimates(const std::vector<std::vector<double>>& ratio_sets, int rounds, double confidence,
                                 std::uint64_t seed) {
    check_bootstrap(rounds, confidence);
    if (ratio_sets.empty()) {
        return {};
    }
    std::vector<double> points;
    for (const auto& set : ratio_sets) {
        if (set.empty()) {
            throw std::invalid_argument("paired estimate needs at least one round");
        }
        points.push_back(median(set));
    }
    // The resamplers keep pointers into ratio_sets, which has to stay unchanged until the
    // bootstrap returns.
    const std::vector<MedianResampler> samples(ratio_sets.begin(), ratio_sets.end());
    std::vector<double> scratch;
    const auto replicate = [&](std::size_t i, std::mt19937_64& rng) { return samples[i].draw(rng, scratch); };
    BootstrapResult result = percentile_bootstrap(points, replicate, rounds, confidence, seed);
    for (std::size_t i = 0; i < ratio_sets.size(); ++i) {
        const OrderInterval order = median_interval(ratio_sets[i], confidence);
        // The interval can only grow here. The geometric mean of several sets keeps its plain
        // bootstrap interval.
        result.ratios[i].low = std::min(result.ratios[i].low, order.low);
        result.ratios[i].high = std::max(result.ratios[i].high, order.high);
    }
    // The geometric mean of one case is that case's ratio, interval and all.
    if (ratio_sets.size() == 1) {
        result.geometric_mean = result.ratios[0];
    }
    return result;
}

BootstrapResult range_estimates(const std::vector<std::vector<double>>& ratio_sets) {
    BootstrapResult result;
    if (ratio_sets.empty()) {
        return result;
    }
    // Geometric means are built as sums of logarithms, so the ratios must be positive, as those
    // from paired_ratios are. Medians of 2 and 0.5 sum to 0 and give exp(0) = 1.
    double log_ratio = 0, log_low = 0, log_high = 0;
    for (const auto& set : ratio_sets) {
        if (set.empty()) {
            throw std::invalid_argument("a count estimate needs at least one ratio");
        }
        const auto [low, high] = std::minmax_element(set.begin(), set.end());
        result.ratios.push_back({median(set), *low, *high});
        log_ratio += std::log(result.ratios.back().ratio);
        log_low += std::log(*low);
        log_high += std::log(*high);
    }
    const double n = static_cast<double>(ratio_sets.size());
    result.geometric_mean = {std::exp(log_ratio / n), std::exp(log_low / n), std::exp(log_high / n)};
    return result;
}

RatioEstimate widened(const RatioEstimate& r, const VerdictRule& rule) {
    // The low end is divided and the high end multiplied, so the widening is symmetric as a ratio:
    // an allowance of 0.02 turns 0.99 to 1.03 into about 0.971 to 1.051.
    return {r.ratio, r.low / (1.0 + rule.allowance), r.high * (1.0 + rule.allowance)};
}

RatioVerdict verdict_for(const RatioEstimate& ratio, bool enough_runs, const VerdictRule& rule) {
    if (!enough_runs) {
        return RatioVerdict::too_few_runs;
    }
    const RatioEstimate r = widened(ratio, rule);
    const double beyond = 1.0 + rule.threshold;
    // Both tests are strict, and the threshold applies to the ratio itself, not to the interval's
    // end. At a threshold of 0.01, a ratio of 0.985 with a high end of 0.995 is faster (0.985 *
    // 1.01 = 0.995), but 0.995 is not (1.005).
    if (r.high < 1.0 && r.ratio * beyond < 1.0) {
        return RatioVerdict::faster;
    }
    if (r.low > 1.0 && r.ratio > beyond) {
        return RatioVerdict::slower;
    }
    return RatioVerdict::no_significant_change;
}

}  // namespace suite
