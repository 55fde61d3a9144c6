/*
 * Turns logs of block medians into ratio intervals, and decides when a case's rounds may stop. The
 * intervals are built on logs, where a ratio is a difference, and go through exp only at the end,
 * so their bounds stay above zero and lie unevenly around the ratio. Their width comes from the t
 * quantile, found by bisecting a distribution function that rests on the incomplete beta function.
 * look_plan sets the round counts and the confidence of each look, and ratios_settled judges one
 * look by passing each configuration's interval to settled. No state is kept between calls.
 */
#include "analysis/drift.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace suite {

namespace {

// The continued fraction of the regularized incomplete beta function,
// evaluated by the modified Lentz method (converges for x < (a+1)/(a+b+2)).
double beta_fraction(double a, double b, double x) {
    // Stands in for a denominator that comes out as zero, so that the next reciprocal stays
    // finite.
    constexpr double tiny = 1e-300;
    double c = 1, d = 1 - (a + b) * x / (a + 1);
    d = 1 / (std::fabs(d) < tiny ? tiny : d);
    double h = d;
    for (int m = 1; m <= 300; ++m) {
        const double m2 = 2.0 * m;
        // Each m contributes two coefficients, in this order; c and d carry over from one to the
        // next, so the pair cannot be swapped or merged.
        for (const double aa : {m * (b - m) * x / ((a + m2 - 1) * (a + m2)),
                                -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1))}) {
            d = 1 + aa * d;
            d = 1 / (std::fabs(d) < tiny ? tiny : d);
            c = 1 + aa / c;
            c = std::fabs(c) < tiny ? tiny : c;
            h *= d * c;
        }
        // d * c is the last factor h was multiplied by; once it is 1 to rounding, further terms no
        // longer move h.
        if (std::fabs(d * c - 1) < 1e-15) {
            break;
        }
    }
    return h;
}

// I_x(a, b), the regularized incomplete beta function.
double incomplete_beta(double a, double b, double x) {
    // Also keeps log(0) out of the front factor. t = 0 arrives here as x = 1.
    if (x <= 0 || x >= 1) {
        return x <= 0 ? 0 : 1;
    }
    // Summed as logs because the gamma function itself overflows a double from about 171 on.
    const double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
    // The fraction converges fast only below this point; above it I_x(a, b) = 1 - I_(1-x)(b, a) is
    // used. For a = 1, b = 0.5 the switch is at 2 / 3.5 = 0.571.
    if (x < (a + 1) / (a + b + 2)) {
        return front * beta_fraction(a, b, x) / a;
    }
    return 1 - front * beta_fraction(b, a, 1 - x) / b;
}

// P(T <= t) for Student's t with df degrees of freedom.
double student_t_cdf(double t, double df) {
    // The beta function gives both tails together, hence the half. For t = 1, df = 1: x = 0.5,
    // tail = 0.25, and the result is 0.75.
    const double tail = 0.5 * incomplete_beta(df / 2, 0.5, df / (df + t * t));
    return t >= 0 ? 1 - tail : tail;
}

// Needs a value at least: an empty vector would give 0 / 0. The callers check sizes first.
double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) {
        sum += x;
    }
    return sum / static_cast<double>(v.size());
}

// Sample variance (n - 1); zero for a single value.
double variance(const std::vector<double>& v) {
    if (v.size() < 2) {
        return 0;
    }
    const double m = mean(v);
    double sum = 0;
    for (double x : v) {
        sum += (x - m) * (x - m);
    }
    return sum / static_cast<double>(v.size() - 1);
}

void check_confidence(double confidence) {
    // Written as a negation so that NaN is refused too.
    if (!(confidence > 0 && confidence < 1)) {
        throw std::invalid_argument("confidence must lie between 0 and 1");
    }
}

}  // namespace

double student_t_quantile(double p, double df) {
    if (!(p > 0 && p < 1) || !(df > 0)) {
        throw std::invalid_argument("t quantile needs 0 < p < 1 and df > 0");
    }
    // The distribution is symmetric about zero, so the search below only has to cover t >= 0.
    if (p < 0.5) {
        return -student_t_quantile(1 - p, df);
    }
    // Doubles until the quantile is bracketed: for p = 0.975, df = 2 (t = 4.303) it stops with low
    // = 4, high = 8.
    double low = 0, high = 1;
    while (student_t_cdf(high, df) < p) {
        low = high;
        high *= 2;
    }
    // The tolerance is relative to high. The cap on steps matters for p = 0.5, where low can stay
    // at 0 and the relative test would not end the loop.
    for (int i = 0; i < 200 && high - low > 1e-12 * high; ++i) {
        const double middle = (low + high) / 2;
        (student_t_cdf(middle, df) < p ? low : high) = middle;
    }
    return (low + high) / 2;
}

std::vector<double> log_block_medians(const BlockSets& blocks) {
    std::vector<double> logs;
    for (const auto& block : blocks) {
        const double m = median(block);  // throws for an empty block
        // The log of zero would be minus infinity and would spoil every mean taken over these
        // logs; NaN is refused as well.
        if (!(m > 0)) {
            throw std::invalid_argument("a block median must be above zero");
        }
        logs.push_back(std::log(m));
    }
    return logs;
}

RatioEstimate mean_log_interval(const std::vector<double>& logs, double confidence) {
    check_confidence(confidence);
    if (logs.size() < 2) {
        throw std::invalid_argument("an interval over blocks needs two blocks at least");
    }
    const double n = static_cast<double>(logs.size());
    const double m = mean(logs);
    // A two-sided interval leaves half the error in each tail: confidence 0.95 asks for the 0.975
    // quantile. Few blocks cost a lot of width: logs 0 and 0.02 have t = 12.7 with one degree of
    // freedom, so half is 0.127 and the ratio 1.010 gets 0.890 to 1.147.
    const double half = student_t_quantile(1 - (1 - confidence) / 2, n - 1) * std::sqrt(variance(logs) / n);
    return {std::exp(m), std::exp(m - half), std::exp(m + half)};
}

RatioEstimate difference_interval(const std::vector<double>& before, const std::vector<double>& after,
                                  double confidence) {
    check_confidence(confidence);
    if (before.empty() || after.empty() || std::max(before.size(), after.size()) < 2) {
        throw std::invalid_argument("a difference over blocks needs a group of two blocks at least");
    }
    const double d = mean(after) - mean(before);
    const double nb = static_cast<double>(before.size()), na = static_cast<double>(after.size());
    const double vb = variance(before) / nb, va = variance(after) / na;
    // Without spread on either side the degrees of freedom would be 0 / 0, so the interval shrinks
    // to the point.
    if (vb + va == 0) {
        return {std::exp(d), std::exp(d), std::exp(d)};
    }
    // Welch-Satterthwaite; a group without spread adds nothing to either sum.
    double parts = 0;
    // The size test avoids dividing by nb - 1 = 0 for a single block.
    parts += before.size() > 1 ? vb * vb / (nb - 1) : 0;
    parts += after.size() > 1 ? va * va / (na - 1) : 0;
    // If one group adds no spread, this reduces to the other's n - 1: vb = 0 and na = 5 give 4.
    const double df = (vb + va) * (vb + va) / parts;
    const double half = student_t_quantile(1 - (1 - confidence) / 2, df) * std::sqrt(vb + va);
    return {std::exp(d), std::exp(d - half), std::exp(d + half)};
}

RatioEstimate hull(const RatioEstimate& a, const RatioEstimate& b) {
    return {a.ratio, std::min(a.low, b.low), std::max(a.high, b.high)};
}

// For first = 5, max_runs = 20, growth = 1.5 the looks are 5, 8, 12, 17 and 20, and a confidence
// of 0.95 becomes 1 - 0.05 / 5 = 0.99 per look.
LookPlan look_plan(int first, int max_runs, double confidence, double growth) {
    check_confidence(confidence);
    if (first < 1 || max_runs < first || !(growth > 1)) {
        throw std::invalid_argument("a plan of looks needs 1 <= first <= max_runs and growth above 1");
    }
    LookPlan plan;
    // `at` stays fractional and only the look is rounded up, so rounding does not build up from
    // look to look.
    for (double at = first; static_cast<int>(std::ceil(at)) < max_runs; at *= growth) {
        const int look = static_cast<int>(std::ceil(at));
        // Small counts can round up to the same look twice (1.2 and 1.44 both give 2); a repeat
        // would make every look stricter for nothing.
        if (plan.looks.empty() || look > plan.looks.back()) {
            plan.looks.push_back(look);
        }
    }
    plan.looks.push_back(max_runs);
    plan.confidence_per_look = 1 - (1 - confidence) / static_cast<double>(plan.looks.size());
    return plan;
}

bool settled(const RatioEstimate& r, double precision, double threshold) {
    const bool precise = r.high - r.ratio <= precision && r.ratio - r.low <= precision;
    // The lower limit is 1 / (1 + threshold), not 1 - threshold, so swapping the two sides of the
    // ratio gives the same answer.
    const bool beyond = threshold > 0 && (r.low > 1 + threshold || r.high * (1 + threshold) < 1);
    return precise || beyond;
}

bool ratios_settled(const std::vector<CaseResult>& results, Metric metric, double precision, double threshold,
                    double confidence) {
    if (results.empty() || !results[0].failure.empty() || is_exact_count(metric)) {
        return true;
    }
    for (std::size_t i = 1; i < results.size(); ++i) {
        // A failed configuration must not hold up the others; if all but the baseline failed, the
        // case counts as settled.
        if (!results[i].failure.empty()) {
            continue;
        }
        const auto ratios = paired_ratios(results[0].samples, results[i].samples, metric);
        if (ratios.size() < min_pairs_for_verdict) {
            return false;
        }
        // Fewer bootstrap rounds than a report's: a look is repeated, and
        // the distribution-free interval still bounds it from below.
        const RatioEstimate r = paired_estimates({ratios}, 2000, confidence).ratios[0];
        // One unsettled ratio keeps the whole case running, so the remaining bootstraps are not
        // spent.
        if (!settled(r, precision, threshold)) {
            return false;
        }
    }
    return true;
}

}  // namespace suite
