// The statistics on fixed samples whose figures can be checked by hand.
#include <stdexcept>

#include <gtest/gtest.h>

#include "analysis/compare.hpp"
#include "analysis/statistics.hpp"

namespace {

using suite::bootstrap_ratios;
using suite::median;

TEST(Statistics, Median) {
    EXPECT_EQ(median({5}), 5);
    EXPECT_EQ(median({3, 1, 2}), 2);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(median({1, 1, 9, 9}), 5);
    EXPECT_THROW(median({}), std::invalid_argument);
}

// One wild run moves neither the median nor the median absolute deviation.
TEST(Statistics, SpreadResistsAnOutlier) {
    const suite::Spread s = suite::spread_of({1, 2, 3, 4, 100});
    EXPECT_EQ(s.min, 1);
    EXPECT_EQ(s.max, 100);
    EXPECT_EQ(s.mad, 1);  // deviations from 3: 2 1 0 1 97
    EXPECT_EQ(suite::median_absolute_deviation({7, 7, 7}), 0);
}

TEST(Statistics, QuantileInterpolates) {
    const std::vector<double> v{10, 20, 30, 40, 50};
    EXPECT_DOUBLE_EQ(suite::quantile_of_sorted(v, 0), 10);
    EXPECT_DOUBLE_EQ(suite::quantile_of_sorted(v, 0.25), 20);
    EXPECT_DOUBLE_EQ(suite::quantile_of_sorted(v, 0.1), 14);
    EXPECT_DOUBLE_EQ(suite::quantile_of_sorted(v, 1), 50);
}

TEST(Statistics, ConstantSamplesGiveAnExactRatio) {
    const auto r = bootstrap_ratios({{{2, 2, 2}, {1, 1, 1}}});
    EXPECT_EQ(r.ratios[0].ratio, 0.5);
    EXPECT_EQ(r.ratios[0].low, 0.5);
    EXPECT_EQ(r.ratios[0].high, 0.5);
}

// Each resampled median lies between a sample's extremes, so the interval
// of B = 2A lies within [2 * 0.99 / 1.02, 2 * 1.02 / 0.99] and holds 2.
TEST(Statistics, RatioIntervalIsBoundedByTheSamples) {
    const std::vector<double> a{1.0, 1.01, 0.99, 1.0, 1.02};
    std::vector<double> b;
    for (double x : a) {
        b.push_back(2 * x);
    }
    const auto r = bootstrap_ratios({{a, b}}).ratios[0];
    EXPECT_EQ(r.ratio, 2.0);
    EXPECT_GE(r.low, 2 * 0.99 / 1.02);
    EXPECT_LE(r.high, 2 * 1.02 / 0.99);
    EXPECT_LT(r.low, 2.0);
    EXPECT_GT(r.high, 2.0);
}

TEST(Statistics, OverlappingSamplesStraddleOne) {
    const auto r = bootstrap_ratios({{{1.0, 1.1, 0.9, 1.05, 0.95}, {1.02, 0.92, 1.08, 0.97, 1.0}}}).ratios[0];
    EXPECT_EQ(r.ratio, 1.0);
    EXPECT_LT(r.low, 1.0);
    EXPECT_GT(r.high, 1.0);
    EXPECT_EQ(suite::verdict_for(r, true), "no significant change");
}

TEST(Statistics, GeometricMeanOfRatios) {
    const auto even = bootstrap_ratios({{{2, 2}, {1, 1}}, {{1, 1}, {2, 2}}}).geometric_mean;
    EXPECT_DOUBLE_EQ(even.ratio, 1.0);
    EXPECT_DOUBLE_EQ(even.low, 1.0);
    EXPECT_DOUBLE_EQ(even.high, 1.0);
    EXPECT_DOUBLE_EQ(bootstrap_ratios({{{1}, {2}}, {{1}, {8}}}).geometric_mean.ratio, 4.0);
}

// A fixed seed and our own index drawing: the same samples give the same interval.
TEST(Statistics, BootstrapIsReproducible) {
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> pairs{
        {{1.0, 1.3, 0.8, 1.1, 0.95}, {0.7, 0.9, 0.85, 1.2, 0.75}}};
    const auto first = bootstrap_ratios(pairs).ratios[0];
    const auto second = bootstrap_ratios(pairs).ratios[0];
    EXPECT_EQ(first.low, second.low);
    EXPECT_EQ(first.high, second.high);
    EXPECT_THROW(bootstrap_ratios({{{}, {1}}}), std::invalid_argument);
}

TEST(Statistics, Verdicts) {
    EXPECT_EQ(suite::verdict_for({0.9, 0.85, 0.95}, true), "faster");
    EXPECT_EQ(suite::verdict_for({1.1, 1.05, 1.2}, true), "slower");
    EXPECT_EQ(suite::verdict_for({1.0, 0.98, 1.02}, true), "no significant change");
    EXPECT_EQ(suite::verdict_for({0.5, 0.4, 0.6}, false), "too few runs");
}

}  // namespace
