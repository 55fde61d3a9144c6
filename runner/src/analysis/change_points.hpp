// Change points of a series of measurements over time: where the level of
// a workload's figures moved for good, found on the runs of every point and
// confirmed by the statistics `compare` uses between separately recorded
// runs.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "analysis/paired.hpp"
#include "analysis/statistics.hpp"

namespace suite {

// One point of a series: every counted run of one case under one
// configuration on one machine in one recorded run, at its revision (its
// figures, or its ratios to the control configuration of the same round).
// Two runs of one revision are two points, next to each other.
struct SeriesPoint {
    SeriesPoint(std::string revision_ = {}, std::vector<double> values_ = {}, std::string ran_utc_ = {},
                std::string file_ = {})
        : revision(std::move(revision_)), values(std::move(values_)), ran_utc(std::move(ran_utc_)),
          file(std::move(file_)) {}
    std::string revision;
    std::vector<double> values;
    std::string ran_utc;  // when the run started, when known
    std::string file;     // the result file it was recorded from, when known
};

struct ChangePoint {
    std::size_t index = 0;        // the first point at the new level
    RatioEstimate change;         // after / before, with its interval
    double allowance = 0;         // how far each side of the interval was widened for drift
    RatioVerdict verdict = RatioVerdict::none;  // faster or slower
};

struct DetectionRule {
    std::size_t min_points = 3;   // fewest points on either side of a change
    std::size_t window = 5;       // points on each side whose runs the confirmation pools
    double threshold = 0.02;      // smallest change reported
    // Widening of the confirming interval for what moves between separately
    // recorded points without any change of the program: negative estimates
    // it from the series itself (series_drift); ratios to a control measured
    // in the same rounds need none.
    double allowance = -1;
    int bootstrap_rounds = 2000;
};

// The typical move of a point's median from the one before, as a relative
// amount: the median over the series of |log(m[i] / m[i-1])|. It is what the
// machine alone moves a point between nights, so a change must exceed it.
double series_drift(const std::vector<SeriesPoint>& points);

// The change points of the series, in order of index. A change begins
// where the revision changes: the points of one revision measured the same
// code, so a level that moves between them is the machine's. Each is placed by
// energy statistics over the points' runs and kept only when the runs of up
// to `window` points before and after it differ beyond the rule's
// threshold with an interval (widened by the allowance) that excludes 1.
std::vector<ChangePoint> find_change_points(const std::vector<SeriesPoint>& points, const DetectionRule& rule);

// The runs of points [first, last) pooled into one sample.
std::vector<double> pooled_values(const std::vector<SeriesPoint>& points, std::size_t first, std::size_t last);

// later / earlier as a ratio of medians with a bootstrap interval over runs.
RatioEstimate level_change(const std::vector<double>& earlier, const std::vector<double>& later, int rounds);

}  // namespace suite
