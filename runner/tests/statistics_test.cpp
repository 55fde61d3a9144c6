// The statistics on fixed samples whose figures can be checked by hand.
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "analysis/paired.hpp"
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

// The interval must exclude 1 and the change exceed the threshold (1% by
// default, either way); the allowance for separate files widens the interval.
TEST(Statistics, Verdicts) {
    struct Row {
        suite::RatioEstimate estimate;
        bool enough;
        double allowance;
        const char* verdict;
    };
    const std::vector<Row> table{
        {{0.9, 0.85, 0.95}, true, 0, "faster"},
        {{1.1, 1.05, 1.2}, true, 0, "slower"},
        {{1.0, 0.98, 1.02}, true, 0, "no significant change"},
        {{0.5, 0.4, 0.6}, false, 0, "too few runs"},
        {{0.995, 0.993, 0.997}, true, 0, "no significant change"},  // certain, but within 1%
        {{1.02, 1.011, 1.03}, true, 0, "slower"},
        {{0.989, 0.985, 0.992}, true, 0, "faster"},  // 1/0.989 - 1 = 1.1%
        {{0.97, 0.96, 0.98}, true, 0.05, "no significant change"},  // 0.98 * 1.05 > 1
        {{0.8, 0.75, 0.85}, true, 0.05, "faster"},
    };
    for (const auto& row : table) {
        suite::VerdictRule rule;
        rule.allowance = row.allowance;
        EXPECT_EQ(suite::verdict_for(row.estimate, row.enough, rule), row.verdict) << row.estimate.ratio;
    }
}

// The k-th smallest to the k-th largest value, k from the binomial tail:
// P(B(6) = 0) = 1/64 <= 2.5%; P(B(10) <= 1) = 11/1024, P(B(10) <= 2) = 56/1024;
// P(B(20) <= 5) = 21700/2^20 = 2.07%, P(B(20) <= 6) = 5.77%. Five values
// cannot give 95% (1/32 > 2.5%).
TEST(Statistics, DistributionFreeMedianInterval) {
    struct Row {
        std::size_t n;
        double low;  // values are 1 .. n in scrambled order
        double high;
        bool exact;
    };
    for (const Row& row : std::vector<Row>{{5, 1, 5, false}, {6, 1, 6, true}, {10, 2, 9, true}, {20, 6, 15, true}}) {
        std::vector<double> values;
        for (std::size_t i = 0; i < row.n; ++i) {
            values.push_back(static_cast<double>((i * 7) % row.n + 1));
        }
        const auto interval = suite::median_interval(values);
        EXPECT_EQ(interval.low, row.low) << row.n;
        EXPECT_EQ(interval.high, row.high) << row.n;
        EXPECT_EQ(interval.exact, row.exact) << row.n;
    }
}

// Rounds pair up by number, whatever the order of the samples; a round only
// one side ran has no ratio.
TEST(Statistics, PairedRatiosMatchRounds) {
    auto sample = [](int round, double cpu) {
        suite::Sample s{cpu * 2, cpu, 0, 100};
        s.round = round;
        return s;
    };
    const std::vector<suite::Sample> base{sample(0, 1), sample(1, 2), sample(2, 4), sample(3, 8)};
    const std::vector<suite::Sample> other{sample(2, 2), sample(0, 3), sample(3, 8), sample(5, 1)};
    EXPECT_EQ(suite::paired_ratios(base, other, suite::Metric::cpu), (std::vector<double>{3, 0.5, 1}));
    EXPECT_EQ(suite::paired_ratios(base, other, suite::Metric::wall), (std::vector<double>{3, 0.5, 1}));
    EXPECT_EQ(suite::paired_ratios(base, other, suite::Metric::rss), (std::vector<double>{1, 1, 1}));
    EXPECT_THROW(suite::parse_metric("speed"), std::invalid_argument);
}

// A/A on synthetic paired samples at the default settings (10 rounds, 95%,
// 1% threshold): from several noise shapes, at most 5% of cases and of
// geometric means over 12 cases get a verdict; a 1.4x slowdown in the same
// noise is found. Fixed seeds, so the figures are the same on every run.
TEST(Statistics, SyntheticFalseVerdictRate) {
    struct Noise {
        const char* name;
        double sigma;          // of the log of a per-round ratio
        double outlier_share;  // rounds disturbed by another job
    };
    const std::vector<Noise> noises{{"quiet", 0.005, 0}, {"typical", 0.03, 0}, {"noisy", 0.15, 0},
                                    {"outliers", 0.02, 0.15}};
    constexpr int cases = 240;
    constexpr int rounds = 10;
    std::mt19937_64 rng(20261216);
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> uniform(0, 1);
    for (const auto& noise : noises) {
        auto ratios = [&](double factor) {
            std::vector<std::vector<double>> sets(cases);
            for (auto& set : sets) {
                for (int r = 0; r < rounds; ++r) {
                    double x = std::exp(noise.sigma * normal(rng));
                    // A disturbed round slows either side of the pair.
                    if (uniform(rng) < noise.outlier_share) {
                        x *= uniform(rng) < 0.5 ? 1.3 : 1 / 1.3;
                    }
                    set.push_back(factor * x);
                }
            }
            return sets;
        };
        const auto aa = suite::paired_estimates(ratios(1.0));
        int false_verdicts = 0;
        for (const auto& e : aa.ratios) {
            false_verdicts += suite::verdict_for(e, true) != "no significant change" ? 1 : 0;
        }
        EXPECT_LE(false_verdicts, cases * 5 / 100) << noise.name;

        int false_geometric = 0;
        constexpr int groups = 60;
        for (int g = 0; g < groups; ++g) {
            auto sets = ratios(1.0);
            sets.resize(12);
            false_geometric +=
                suite::verdict_for(suite::paired_estimates(sets, 1000).geometric_mean, true) != "no significant change";
        }
        EXPECT_LE(false_geometric, groups * 5 / 100) << noise.name;

        int found = 0;
        for (const auto& e : suite::paired_estimates(ratios(1.4)).ratios) {
            found += suite::verdict_for(e, true) == "slower" ? 1 : 0;
        }
        EXPECT_GE(found, cases * 95 / 100) << noise.name;
        std::printf("%s: %d of %d A/A cases and %d of %d geometric means with a verdict; 1.4x found in %d\n",
                    noise.name, false_verdicts, cases, false_geometric, groups, found);
    }
}

}  // namespace
