/*
 * Computes medians, spreads and quantiles, and the seeded bootstrap that puts intervals around
 * ratios. percentile_bootstrap runs the rounds and asks a callback for one replicate per set;
 * bootstrap_ratios supplies one that divides two resampled medians. A MedianResampler draws each
 * such median, either value by value or, for large samples, straight from the distribution of the
 * middle order statistics. The draws share one generator, so their order is part of the result:
 * moving or adding a draw changes the later figures.
 */
#include "analysis/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace suite {

namespace {

// Sorts the caller's replicates in place. The ratio is passed through untouched, so nothing here
// forces it to lie inside the interval.
RatioEstimate interval(double ratio, std::vector<double>& rounds, double confidence) {
    std::sort(rounds.begin(), rounds.end());
    const double tail = (1.0 - confidence) / 2.0;
    return {ratio, quantile_of_sorted(rounds, tail), quantile_of_sorted(rounds, 1.0 - tail)};
}

// A uniform draw in (0, 1] from the generator's top 53 bits: our own, like
// draw_index, so that the draws do not depend on the standard library.
double unit_draw(std::mt19937_64& rng) { return (static_cast<double>(rng() >> 11) + 1.0) * 0x1.0p-53; }

// A standard normal draw (Box-Muller, one of the pair).
double normal_draw(std::mt19937_64& rng) {
    // unit_draw never returns 0, so the logarithm is finite. Taking the radius in its own
    // statement also fixes which draw serves which purpose.
    const double radius = std::sqrt(-2.0 * std::log(unit_draw(rng)));
    return radius * std::cos(2.0 * 3.14159265358979323846 * unit_draw(rng));
}

// A Gamma(shape, 1) draw for shape >= 1, by Marsaglia and Tsang's method:
// a transformed normal, accepted with the ratio of the densities.
double gamma_draw(std::mt19937_64& rng, double shape) {
    const double d = shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        double x = 0, v = 0;
        // Redraws until v is positive, because its logarithm is taken in the acceptance test.
        do {
            x = normal_draw(rng);
            v = 1.0 + c * x;
        } while (v <= 0);
        v = v * v * v;
        // The test compares logarithms, and a rejected candidate starts over with a new normal
        // draw, so the number of generator steps per call varies.
        if (std::log(unit_draw(rng)) < 0.5 * x * x + d - d * v + d * std::log(v)) {
            return d * v;
        }
    }
}

// The value a draw at u in (0, 1] takes from the sorted sample: the
// empirical distribution's inverse, so that a draw picks each value with
// chance 1/n.
double value_at(const std::vector<double>& sorted, double u) {
    const auto n = static_cast<double>(sorted.size());
    // With n = 5, u = 0.5 gives ceil(2.5) - 1 = index 2, and u = 1 gives index 4. The lower bound
    // of 1 keeps a u of 0 from wrapping the unsigned index.
    const auto index = static_cast<std::size_t>(std::max(std::ceil(u * n), 1.0)) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

double median(std::vector<double> values) {
    if (values.empty()) {
        throw std::invalid_argument("median of an empty sample");
    }
    const std::size_t mid = values.size() / 2;
    // A partial ordering is enough: values[mid] ends up as in a full sort, with nothing larger
    // before it. The vector is a by-value copy, so the caller's order is untouched.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) {
        return upper;
    }
    // For {4, 1, 3, 2} the upper middle is 3 and the largest value before it is 2, giving 2.5.
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2.0;
}

double median_absolute_deviation(const std::vector<double>& values) {
    // For {1, 2, 3, 10} the median is 2.5, the deviations are 1.5, 0.5, 0.5 and 7.5, and the
    // result is 1. An empty sample throws here.
    const double m = median(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values) {
        deviations.push_back(std::fabs(v - m));
    }
    return median(deviations);
}

Spread spread_of(const std::vector<double>& values) {
    // Checked first because the iterators dereferenced below would be the end of an empty vector.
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
    // q must lie in [0, 1]. With five values, q = 0.025 gives position 0.1, a tenth of the way
    // from the first value to the second; q = 1 lands on the last, where `above` is clamped.
    const double position = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

double resampled_median(std::mt19937_64& rng, const std::vector<double>& values, std::vector<double>& scratch) {
    // Resizing on each call lets one buffer serve sets of different sizes.
    scratch.resize(values.size());
    for (auto& v : scratch) {
        v = values[draw_index(rng, values.size())];
    }
    return median(scratch);
}

bool draws_order_statistics(std::size_t values) { return values > resampled_values_limit; }

double order_drawn_median(std::mt19937_64& rng, const std::vector<double>& sorted) {
    const std::size_t n = sorted.size();
    const std::size_t k = (n + 1) / 2;  // the lower middle of the resample
    const double above = gamma_draw(rng, static_cast<double>(k));
    // X / (X + Y) of two Gamma draws with shapes k and n + 1 - k is a Beta(k, n + 1 - k) draw; for
    // n = 201 both shapes are 101.
    const double low = above / (above + gamma_draw(rng, static_cast<double>(n + 1 - k)));
    if (n % 2 == 1) {
        return value_at(sorted, low);
    }
    // The largest of m uniforms is distributed as U^(1/m), so the smallest is one minus that, here
    // scaled to the stretch from `low` to 1.
    const double next = low + (1.0 - low) * (1.0 - std::pow(unit_draw(rng), 1.0 / static_cast<double>(n - k)));
    return (value_at(sorted, low) + value_at(sorted, next)) / 2.0;
}

// Keeps a pointer to the sample, which must outlive the resampler. An empty `sorted` is what tells
// draw to resample value by value.
MedianResampler::MedianResampler(const std::vector<double>& v) : values(&v) {
    if (draws_order_statistics(v.size())) {
        sorted = v;
        std::sort(sorted.begin(), sorted.end());
    }
}

double MedianResampler::draw(std::mt19937_64& rng, std::vector<double>& scratch) const {
    return sorted.empty() ? resampled_median(rng, *values, scratch) : order_drawn_median(rng, sorted);
}

void check_bootstrap(int rounds, double confidence) {
    // Written as a negated range so that a NaN confidence is rejected too.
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
            // Replicates must be positive for the logarithm to be finite.
            log_sum += std::log(replicates[i][r]);
        }
        // Taken within the round, before interval sorts each set's replicates and loses which
        // round they came from.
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
    std::vector<std::pair<MedianResampler, MedianResampler>> samples;
    // Binding by reference matters: the resamplers point at the vectors inside `pairs`, not at
    // loop copies.
    for (const auto& [a, b] : pairs) {
        samples.emplace_back(MedianResampler(a), MedianResampler(b));
    }
    std::vector<double> scratch;
    const auto replicate = [&](std::size_t i, std::mt19937_64& rng) {
        // Drawn in its own statement so that side a always uses the generator before side b;
        // within one expression the order would be unspecified.
        const double a = samples[i].first.draw(rng, scratch);
        return samples[i].second.draw(rng, scratch) / a;
    };
    return percentile_bootstrap(points, replicate, rounds, confidence, seed);
}

}  // namespace suite
