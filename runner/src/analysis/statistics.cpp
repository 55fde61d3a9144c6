#include "analysis/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace suite {

namespace {

RatioEstimate interval(double ratio, std::vector<double>& rounds, double confidence) {
    std::sort(rounds.begin(), rounds.end());
    const double tail = (1.0 - confidence) / 2.0;
    return {ratio, quantile_of_sorted(rounds, tail), quantile_of_sorted(rounds, 1.0 - tail)};
}

}  // namespace

double median(std::vector<double> values) {
    if (values.empty()) {
        throw std::invalid_argument("median of an empty sample");
    }
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) {
        return upper;
    }
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
}

double median_absolute_deviation(const std::vector<double>& values) {
    const double m = median(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values) {
        deviations.push_back(std::fabs(v - m));
    }
    return median(deviations);
}

Spread spread_of(const std::vector<double>& values) {
    if (values.empty()) {
        throw std::invalid_argument("spread of an empty sample");
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {*lo, *hi, median_absolute_deviation(values)};
}

double quantile_of_sorted(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) {
        throw std::invalid_argument("quantile of an empty sample");
    }
    const double position = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

double resampled_median(std::mt19937_64& rng, const std::vector<double>& values, std::vector<double>& scratch) {
    scratch.resize(values.size());
    for (auto& v : scratch) {
        v = values[draw_index(rng, values.size())];
    }
    return median(scratch);
}

void check_bootstrap(int rounds, double confidence) {
    if (rounds < 1 || !(confidence > 0 && confidence < 1)) {
        throw std::invalid_argument("bootstrap needs at least one round and a confidence in (0, 1)");
    }
}

BootstrapResult percentile_bootstrap(const std::vector<double>& points, const Replicate& replicate, int rounds,
                                     double confidence, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const std::size_t n = points.size();
    const auto count = static_cast<std::size_t>(rounds);
    std::vector<std::vector<double>> replicates(n, std::vector<double>(count));
    std::vector<double> geometric(count);
    for (std::size_t r = 0; r < count; ++r) {
        double log_sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            replicates[i][r] = replicate(i, rng);
            log_sum += std::log(replicates[i][r]);
        }
        geometric[r] = std::exp(log_sum / static_cast<double>(n));
    }
    BootstrapResult result;
    double log_sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        log_sum += std::log(points[i]);
        result.ratios.push_back(interval(points[i], replicates[i], confidence));
    }
    result.geometric_mean = interval(std::exp(log_sum / static_cast<double>(n)), geometric, confidence);
    return result;
}

BootstrapResult bootstrap_ratios(const std::vector<std::pair<std::vector<double>, std::vector<double>>>& pairs,
                                 int rounds, double confidence, std::uint64_t seed) {
    check_bootstrap(rounds, confidence);
    if (pairs.empty()) {
        return {};
    }
    std::vector<double> points;
    for (const auto& [a, b] : pairs) {
        if (a.empty() || b.empty()) {
            throw std::invalid_argument("ratio of medians needs samples on both sides");
        }
        points.push_back(median(b) / median(a));
    }
    std::vector<double> scratch;
    const auto replicate = [&](std::size_t i, std::mt19937_64& rng) {
        const double a = resampled_median(rng, pairs[i].first, scratch);
        return resampled_median(rng, pairs[i].second, scratch) / a;
    };
    return percentile_bootstrap(points, replicate, rounds, confidence, seed);
}

}  // namespace suite
