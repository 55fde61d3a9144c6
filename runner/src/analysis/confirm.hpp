// Confirming a change that `history check` flagged, by measuring the flagged
// configuration again, now, interleaved round by round with the control:
// a nightly series can move by chance on a busy night, a rerun of paired
// rounds tells whether the new level is still there.
#pragma once

#include <cstddef>

#include "analysis/history_series.hpp"
#include "analysis/statistics.hpp"

namespace suite {

enum class Confirmation {
    confirmed,  // the rerun's ratio to the control lies beyond the level before the change, on its side
    refuted,    // it does not: the flagged change did not hold up
};

// What the rerun measured of the flagged case: its ratio to the control in
// paired rounds, with the interval, and how many rounds.
struct RerunFigures {
    RatioEstimate ratio;
    std::size_t rounds = 0;
};

struct ConfirmDecision {
    Confirmation state = Confirmation::refuted;
    double level_before = 1;       // the series' level before the change (its ratio to the control)
    RatioEstimate against_before;  // the rerun's ratio over that level, with its interval
};

// The level of the series before the change: the median of the values of
// the `window` points before it (the runs the change was confirmed on).
double level_before(const Series& series, const ChangePoint& change, std::size_t window);

// The change stands when the rerun, divided by the level before it, is
// beyond the threshold in the change's direction and its interval excludes
// 1 on that side; any other rerun refutes it (the level is back, or moved
// the other way).
ConfirmDecision confirm_change(const ChangePoint& change, double level_before, const RerunFigures& rerun,
                               double threshold);

}  // namespace suite
