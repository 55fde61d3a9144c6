// The statistics on fixed samples whose figures can be checked by hand.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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

// P(Binomial(n, p) >= k), from the terms of the binomial by hand (logs of
// factorials): an independent model of where a resample's median falls.
double binomial_at_least(int n, double p, int k) {
    double sum = 0;
    for (int i = k; i <= n; ++i) {
        sum += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) + i * std::log(p) +
                        (n - i) * std::log1p(-p));
    }
    return sum;
}

// Lognormal values of median `at` (log spread 0.1): a skewed sample whose
// true median is known.
std::vector<double> lognormal_sample(std::mt19937_64& rng, int n, double at = 1.0) {
    std::normal_distribution<double> normal(0, 0.1);
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(at * std::exp(normal(rng)));
    }
    return values;
}

// A resample's median drawn at once as an order statistic has the
// distribution of the median of a resample of every value. For an odd
// count n it is at most the j-th smallest value exactly when at least
// (n + 1) / 2 of the n draws fall among the j smallest, so its share at or
// below there is P(Binomial(n, j/n) >= (n + 1) / 2). For an even count (the
// mean of the middle two) the reference is resampling every value, as the
// bootstrap did. Over 20,000 draws each share lies within 4 standard errors.
TEST(Statistics, OrderDrawnMedianHasTheResampledMediansDistribution) {
    constexpr int draws = 20000;
    std::mt19937_64 rng(7);
    std::vector<double> odd(401);
    for (std::size_t i = 0; i < odd.size(); ++i) {
        odd[i] = static_cast<double>(i + 1);  // sorted: the j-th smallest is j
    }
    for (const int j : {180, 195, 201, 207, 220}) {
        int below = 0;
        for (int d = 0; d < draws; ++d) {
            below += suite::order_drawn_median(rng, odd) <= j ? 1 : 0;
        }
        const double p = binomial_at_least(401, j / 401.0, 201);
        EXPECT_NEAR(below / double(draws), p, 4 * std::sqrt(p * (1 - p) / draws)) << j;
    }
    std::vector<double> even = lognormal_sample(rng, 400);
    std::sort(even.begin(), even.end());
    std::vector<double> scratch;
    for (const double q : {0.45, 0.49, 0.5, 0.51, 0.55}) {
        const double at = suite::quantile_of_sorted(even, q);
        int drawn = 0, resampled = 0;
        for (int d = 0; d < draws; ++d) {
            drawn += suite::order_drawn_median(rng, even) <= at ? 1 : 0;
            resampled += suite::resampled_median(rng, even, scratch) <= at ? 1 : 0;
        }
        const double p = resampled / double(draws);
        EXPECT_NEAR(drawn / double(draws), p, 4 * std::sqrt(2 * p * (1 - p) / draws)) << q;
    }
}

// Over 1,000 seeded lognormal samples of 301 values (above the limit, so
// the bootstrap draws order statistics), the intervals cover the true
// median: the distribution-free one at its exact rate, 1 - 2 P(B(301, 1/2)
// < k) for its k (within 4 binomial standard errors); a case's paired
// interval, which holds at least that one, at 95% or more; and the ratio of
// the medians of two such samples, true ratio 1, at 95% (the percentile
// bootstrap; misses within 4 standard errors of 5%).
TEST(Statistics, IntervalsAboveTheLimitCoverAtTheirRate) {
    constexpr int samples = 1000, n = 301;
    ASSERT_TRUE(suite::draws_order_statistics(n));
    std::mt19937_64 rng(20261218);
    int order_misses = 0, paired_misses = 0, ratio_misses = 0, k = 0;
    for (int s = 0; s < samples; ++s) {
        const std::vector<double> values = lognormal_sample(rng, n);
        const auto order = suite::median_interval(values);
        order_misses += order.low > 1 || order.high < 1 ? 1 : 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        k = static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), order.low) - sorted.begin()) + 1;
        const auto paired = suite::paired_estimates({values}, 2000, 0.95, 100 + s).ratios[0];
        paired_misses += paired.low > 1 || paired.high < 1 ? 1 : 0;
        const auto ratio = bootstrap_ratios({{values, lognormal_sample(rng, n)}}, 2000, 0.95, 100 + s).ratios[0];
        ratio_misses += ratio.low > 1 || ratio.high < 1 ? 1 : 0;
    }
    const double miss = 2 * (1 - binomial_at_least(n, 0.5, k));
    const auto tolerance = [&](double p) { return 4 * std::sqrt(samples * p * (1 - p)); };
    EXPECT_LE(miss, 0.05);
    EXPECT_NEAR(order_misses, samples * miss, tolerance(miss));
    EXPECT_LE(paired_misses, samples * 0.05 + tolerance(0.05));
    EXPECT_NEAR(ratio_misses, samples * 0.05, tolerance(0.05));
    std::printf("misses of 1000: order statistics %d (exact rate %.4f), paired %d, ratio of medians %d\n",
                order_misses, miss, paired_misses, ratio_misses);
}

// Above the limit the intervals agree with those of resampling every value
// (the bootstrap as it was, rebuilt here from percentile_bootstrap and
// resampled_median) on fixed samples: each end within a tenth of the
// interval's width. Over 2,000 rounds the Monte Carlo error of a 2.5%
// percentile is about 2% of the width, and the median of 201 values moves
// in steps of about 4% of it. The geometric mean of the three agrees too.
TEST(Statistics, OrderDrawsAgreeWithResamplingEveryValue) {
    std::mt19937_64 rng(11);
    std::vector<std::pair<std::vector<double>, std::vector<double>>> pairs;
    std::vector<double> points;
    for (const int n : {201, 1001, 5001}) {
        pairs.emplace_back(lognormal_sample(rng, n), lognormal_sample(rng, n, 1.02));
        points.push_back(median(pairs.back().second) / median(pairs.back().first));
    }
    std::vector<double> scratch;
    const auto every_value = [&](std::size_t i, std::mt19937_64& r) {
        const double a = suite::resampled_median(r, pairs[i].first, scratch);
        return suite::resampled_median(r, pairs[i].second, scratch) / a;
    };
    const auto before = suite::percentile_bootstrap(points, every_value, 2000, 0.95, 5);
    const auto after = bootstrap_ratios(pairs, 2000, 0.95, 5);
    const auto agree = [](const suite::RatioEstimate& b, const suite::RatioEstimate& a, const std::string& what) {
        const double margin = (b.high - b.low) / 10;
        EXPECT_EQ(a.ratio, b.ratio) << what;
        EXPECT_NEAR(a.low, b.low, margin) << what;
        EXPECT_NEAR(a.high, b.high, margin) << what;
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        agree(before.ratios[i], after.ratios[i], std::to_string(pairs[i].first.size()) + " values");
    }
    agree(before.geometric_mean, after.geometric_mean, "geometric mean");
}

}  // namespace
