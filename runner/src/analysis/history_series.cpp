#include "analysis/history_series.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "analysis/statistics.hpp"

namespace suite {

namespace {

using KeyTuple = std::tuple<std::string, std::string, std::string, std::string>;
// A round of one case of one recorded run: where a control's figure pairs.
using RoundKey = std::tuple<std::int64_t, int, std::string, std::string, int>;

// A point: one recorded run (a file, or one run within a merged file) at
// its revision. Ordered by the revision's first recording, then by the run's.
using PointKey = std::tuple<std::int64_t, std::int64_t, int>;  // revision, file, run within it

struct PointRuns {
    std::string revision;
    std::string order_key;
    std::vector<double> values;
    std::int64_t file_id = 0;
    int run_index = 0;
};

// The file and run index belong to the key because round numbers repeat between runs; without them
// a figure could be divided by a control from another time.
RoundKey round_of(const StoredRun& r) { return {r.file_id, r.run_index, r.program, r.case_name, r.round}; }

// The control's figure of each round it has one in (0 or less included:
// a run divided by it says why it has no ratio).
std::map<RoundKey, double> control_figures(const std::vector<StoredRun>& runs, const SeriesOptions& o) {
    std::map<RoundKey, double> figures;
    for (const auto& r : runs) {
        const std::optional<double> f = stored_figure(r, o.metric);
        if (r.configuration == o.control && f) {
            figures[round_of(r)] = *f;
        }
    }
    return figures;
}

// The gap has a meaning only while value is empty.
struct RunValue {
    std::optional<double> value;
    SeriesGap gap = SeriesGap::none;  // why there is none
};

// The run's value in its series: its figure, or its ratio to the control's
// figure of the same round; else why there is none.
RunValue series_value(const StoredRun& r, const SeriesOptions& o, const std::map<RoundKey, double>& control) {
    const std::optional<double> f = stored_figure(r, o.metric);
    if (!f) {
        return {std::nullopt, SeriesGap::no_figure};
    }
    // Without a control the series holds the figures themselves, in the metric's own unit.
    if (o.control.empty()) {
        return {f};
    }
    const auto found = control.find(round_of(r));
    if (found == control.end()) {
        return {std::nullopt, SeriesGap::no_control_run};
    }
    if (!(found->second > 0)) {
        return {std::nullopt, SeriesGap::control_not_positive};
    }
    // 1.2 s against the control's 0.8 s gives 1.5. A slowdown that stretches both runs of the
    // round by the same factor cancels out.
    return {*f / found->second};
}

SeriesPoint point_of(PointRuns& p, const RecordedFiles& files) {
    SeriesPoint point{p.revision, std::move(p.values)};
    const auto file = files.find(p.file_id);
    if (file != files.end()) {
        point.file = file->second.path;
        // A merged file keeps the start of its first run only.
        point.ran_utc = p.run_index == 0 ? file->second.ran_utc : "";
    }
    return point;
}

std::vector<SeriesPoint> ordered_points(std::map<PointKey, PointRuns>& by_run, std::size_t last,
                                        const RecordedFiles& files) {
    std::vector<PointRuns*> order;
    bool keyed = true;
    for (auto& entry : by_run) {
        order.push_back(&entry.second);
        keyed = keyed && !entry.second.order_key.empty();
    }
    if (keyed) {
        std::stable_sort(order.begin(), order.end(),
                         [](const PointRuns* a, const PointRuns* b) { return a->order_key < b->order_key; });
    }
    const std::size_t skip = last > 0 && order.size() > last ? order.size() - last : 0;
    std::vector<SeriesPoint> points;
    for (std::size_t i = skip; i < order.size(); ++i) {
        points.push_back(point_of(*order[i], files));
    }
    return points;
}

}  // namespace

// Cycles have no figure here, so a series on that metric ends up without points and with the
// no_figure gap.
std::optional<double> stored_figure(const StoredRun& run, Metric metric) {
    switch (metric) {
        case Metric::wall: return run.wall_s;
        case Metric::cpu: return run.user_s + run.sys_s;
        case Metric::rss: return run.max_rss_kb;
        case Metric::instructions: return run.instructions;
        case Metric::cycles: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<Series> build_series(const std::vector<StoredRun>& runs, const SeriesOptions& o,
                                 const RecordedFiles& files) {
    const std::map<RoundKey, double> control = control_figures(runs, o);
    std::map<KeyTuple, std::map<PointKey, PointRuns>> grouped;
    std::map<KeyTuple, SeriesGap> gaps;  // the first reason a run of the series had no value
    for (const auto& r : runs) {
        if (!o.control.empty() && r.configuration == o.control) {
            continue;
        }
        const KeyTuple key{r.machine, r.program, r.case_name, r.configuration};
        auto& points = grouped[key];
        const RunValue v = series_value(r, o, control);
        if (!v.value) {
            gaps.emplace(key, v.gap);
            continue;
        }
        PointRuns& point = points[PointKey{r.revision_seq, r.file_id, r.run_index}];
        point.file_id = r.file_id;
        point.run_index = r.run_index;
        point.revision = r.revision;
        point.order_key = r.order_key;
        point.values.push_back(*v.value);
    }
    std::vector<Series> all;
    for (auto& entry : grouped) {
        Series s;
        s.gap = gaps.count(entry.first) > 0 ? gaps[entry.first] : SeriesGap::none;
        s.key = {std::get<0>(entry.first), std::get<1>(entry.first), std::get<2>(entry.first),
                 std::get<3>(entry.first)};
        s.points = ordered_points(entry.second, o.last, files);
        s.changes = find_change_points(s.points, o.rule);
        s.against_control = !o.control.empty();
        all.push_back(std::move(s));
    }
    return all;
}

LatestChange latest_change(const Series& series, std::size_t window) {
    LatestChange c;
    const auto& p = series.points;
    if (p.empty()) {
        return c;
    }
    // build_series adds a point only together with a value, so there is something to take the
    // median of.
    c.latest = median(p.back().values);
    // Both comparisons are left empty when their divisor is not above zero.
    if (p.size() >= 2 && median(p[p.size() - 2].values) > 0) {
        c.vs_previous = c.latest / median(p[p.size() - 2].values);
    }
    if (!series.changes.empty()) {
        const std::size_t at = series.changes.back().index;
        // Compares with up to `window` points before the last change: index 12 and window 5 start
        // at 7, while index 3 starts at 0 instead of wrapping below it.
        const std::vector<double> before = pooled_values(p, at >= window ? at - window : 0, at);
        if (!before.empty() && median(before) > 0) {
            c.vs_before_change = c.latest / median(before);
        }
    }
    return c;
}

// Returns an empty string if there are enough points to judge. The gap is given as the reason only
// when no point exists at all; with some points but too few, the count is what is reported.
std::string unjudged_reason(const Series& s, const DetectionRule& rule, Metric metric, const std::string& control) {
    const std::size_t needed = 2 * rule.min_points;
    if (s.points.empty()) {
        switch (s.gap) {
            case SeriesGap::no_figure: return "no " + metric_name(metric) + " figures recorded";
            case SeriesGap::no_control_run: return "no run of the control " + control + " in the same rounds";
            case SeriesGap::control_not_positive:
                return "the control's " + metric_name(metric) + " figure is 0 in its rounds: no ratio to it";
            case SeriesGap::none: break;
        }
    }
    if (s.points.size() < needed) {
        return "too few points: " + std::to_string(s.points.size()) + " of the " + std::to_string(needed) +
               " a change needs (" + std::to_string(rule.min_points) + " on each side)";
    }
    return "";
}

// Counted in revisions, not points: a nightly job that runs twice a night
// has twice the points, but a change three nights ago is as new.
std::vector<ChangePoint> recent_changes(const Series& series, std::size_t within) {
    std::vector<ChangePoint> recent;
    const auto& p = series.points;
    for (const auto& c : series.changes) {
        std::size_t revisions = 0;
        for (std::size_t i = c.index; i < p.size(); ++i) {
            revisions += i == c.index || p[i].revision != p[i - 1].revision ? 1 : 0;
        }
        if (revisions <= within) {
            recent.push_back(c);
        }
    }
    return recent;
}

}  // namespace suite
