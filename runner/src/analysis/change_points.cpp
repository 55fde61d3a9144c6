#include "analysis/change_points.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace suite {

namespace {

// Why energy statistics, and why on the points' runs: a step in a
// benchmark's figures shifts the whole distribution of its runs, while a
// single night on a busy machine adds a few slow runs. The energy distance
// between the runs before and after a candidate place weighs every run, so
// one outlier run moves it little, and it needs no assumption of a normal
// shape. The E-divisive method takes the place that maximises
//   Q(t) = l r / (l + r) * (2 E|X - Y| - E|X - X'| - E|Y - Y'|)
// over the points of a segment (l before t, r from t), then splits there and
// searches both halves. Its usual permutation test assumes exchangeable
// points, which separately recorded nights are not (the machine drifts), so
// each place is confirmed instead the way `compare` judges separate files:
// a bootstrap interval of the ratio of medians of the runs either side,
// widened by the drift between points.

// mean |a - b| over every run of point i against every run of point j,
// for every pair of points of the series, with prefix sums over blocks so
// that any rectangle of points sums in constant time.
class PointDistances {
public:
    explicit PointDistances(const std::vector<SeriesPoint>& points) : n_(points.size()), sums_((n_ + 1) * (n_ + 1), 0) {
        for (std::size_t i = 0; i < n_; ++i) {
            for (std::size_t j = 0; j < n_; ++j) {
                const double d = j < i ? at(j, i) : mean_distance(points[i].values, points[j].values);
                cell(i + 1, j + 1) = d + cell(i, j + 1) + cell(i + 1, j) - cell(i, j);
            }
        }
    }
    // Sum of the distances of points [r0, r1) to points [c0, c1).
    double block(std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1) const {
        return cell(r1, c1) - cell(r0, c1) - cell(r1, c0) + cell(r0, c0);
    }

private:
    static double mean_distance(const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0;
        for (double x : a) {
            for (double y : b) {
                sum += std::fabs(x - y);
            }
        }
        return a.empty() || b.empty() ? 0 : sum / static_cast<double>(a.size() * b.size());
    }
    double at(std::size_t i, std::size_t j) const { return block(i, i + 1, j, j + 1); }
    double& cell(std::size_t r, std::size_t c) { return sums_[r * (n_ + 1) + c]; }
    double cell(std::size_t r, std::size_t c) const { return sums_[r * (n_ + 1) + c]; }

    std::size_t n_;
    std::vector<double> sums_;
};

struct Split {
    std::size_t at = 0;
    double q = -1;
};

// The E-divisive place in points [first, last), each side at least
// min_points, among the places where the revision changes.
Split best_split(const std::vector<SeriesPoint>& points, const PointDistances& d, std::size_t first,
                 std::size_t last, std::size_t min_points) {
    Split best;
    for (std::size_t t = first + min_points; t + min_points <= last; ++t) {
        if (points[t - 1].revision == points[t].revision) {
            continue;
        }
        const double l = static_cast<double>(t - first);
        const double r = static_cast<double>(last - t);
        const double cross = d.block(first, t, t, last) / (l * r);
        const double within_before = d.block(first, t, first, t) / (l * l);
        const double within_after = d.block(t, last, t, last) / (r * r);
        const double q = l * r / (l + r) * (2 * cross - within_before - within_after);
        if (q > best.q) {
            best = {t, q};
        }
    }
    return best;
}

struct Search {
    const std::vector<SeriesPoint>& points;
    const PointDistances& distances;
    const DetectionRule& rule;
    double allowance;
    std::vector<ChangePoint> found;
};

std::optional<ChangePoint> confirmed(const Search& s, std::size_t first, std::size_t at, std::size_t last) {
    const std::size_t from = std::max(first, at >= s.rule.window ? at - s.rule.window : 0);
    const std::size_t to = std::min(last, at + s.rule.window);
    ChangePoint change;
    change.index = at;
    change.allowance = s.allowance;
    change.change = level_change(pooled_values(s.points, from, at), pooled_values(s.points, at, to),
                                 s.rule.bootstrap_rounds);
    VerdictRule verdict_rule;
    verdict_rule.threshold = s.rule.threshold;
    verdict_rule.allowance = s.allowance;
    change.verdict = verdict_for(change.change, true, verdict_rule);
    if (change.verdict != RatioVerdict::faster && change.verdict != RatioVerdict::slower) {
        return std::nullopt;
    }
    return change;
}

void search(Search& s, std::size_t first, std::size_t last) {
    const Split split = best_split(s.points, s.distances, first, last, s.rule.min_points);
    if (split.q <= 0) {
        return;
    }
    const std::optional<ChangePoint> change = confirmed(s, first, split.at, last);
    if (!change) {
        return;
    }
    s.found.push_back(*change);
    search(s, first, split.at);
    search(s, split.at, last);
}

}  // namespace

double series_drift(const std::vector<SeriesPoint>& points) {
    std::vector<double> moves;
    double previous = 0;
    for (const auto& p : points) {
        if (p.values.empty()) {
            continue;
        }
        const double m = median(p.values);
        if (previous > 0 && m > 0) {
            moves.push_back(std::fabs(std::log(m / previous)));
        }
        previous = m;
    }
    return moves.empty() ? 0 : std::expm1(median(moves));
}

std::vector<double> pooled_values(const std::vector<SeriesPoint>& points, std::size_t first, std::size_t last) {
    std::vector<double> values;
    for (std::size_t i = first; i < last && i < points.size(); ++i) {
        values.insert(values.end(), points[i].values.begin(), points[i].values.end());
    }
    return values;
}

RatioEstimate level_change(const std::vector<double>& earlier, const std::vector<double>& later, int rounds) {
    if (earlier.empty() || later.empty() || median(earlier) <= 0) {
        return {1, 0, 1e300};
    }
    return bootstrap_ratios({{earlier, later}}, rounds).ratios.front();
}

std::vector<ChangePoint> find_change_points(const std::vector<SeriesPoint>& points, const DetectionRule& rule) {
    if (points.size() < 2 * std::max<std::size_t>(rule.min_points, 1)) {
        return {};
    }
    const PointDistances distances(points);
    Search s{points, distances, rule, rule.allowance < 0 ? series_drift(points) : rule.allowance, {}};
    search(s, 0, points.size());
    std::sort(s.found.begin(), s.found.end(),
              [](const ChangePoint& a, const ChangePoint& b) { return a.index < b.index; });
    return s.found;
}

}  // namespace suite
