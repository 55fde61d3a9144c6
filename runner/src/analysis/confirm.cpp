/*
 * Pools the values just before a change into one median level, then divides a rerun's ratio and
 * interval by that level to confirm or refute the change.
 */
#include "analysis/confirm.hpp"

#include <algorithm>

#include "analysis/statistics.hpp"

namespace suite {

double level_before(const Series& series, const ChangePoint& change, std::size_t window) {
    std::vector<double> pooled;
    const std::size_t end = std::min(change.index, series.points.size());
    // Starts at 0 when fewer than window points come before, as the unsigned subtraction would
    // wrap: end 3 and window 7 cover points 0 to 2.
    for (std::size_t i = end > window ? end - window : 0; i < end; ++i) {
        const auto& values = series.points[i].values;
        pooled.insert(pooled.end(), values.begin(), values.end());
    }
    return pooled.empty() ? 1.0 : median(pooled);
}

ConfirmDecision confirm_change(const ChangePoint& change, double level, const RerunFigures& rerun, double threshold) {
    ConfirmDecision d;
    d.level_before = level;
    d.against_before = {rerun.ratio.ratio / level, rerun.ratio.low / level, rerun.ratio.high / level};
    const RatioEstimate& a = d.against_before;
    const bool slower = change.verdict == RatioVerdict::slower;
    const bool holds = slower ? a.low > 1 && a.ratio > 1 + threshold : a.high < 1 && a.ratio < 1 - threshold;
    d.state = holds ? Confirmation::confirmed : Confirmation::refuted;
    return d;
}

}  // namespace suite
