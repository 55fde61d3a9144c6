// Charts of a series over time, as inline SVG in the run report's visual
// language (its colours, fonts and grid), for the history dashboard: a large
// chart of every point with its interval, gridlines, a 1x line, labelled
// axes and the change points, each point focusable with its details; and a
// small chart of the same for the overview.
//
// Why the large chart is drawn in two coordinate systems: a chart scaled
// from one viewBox shows its text at 40% of its size on a 390 px phone. Here
// the text and the points are placed in percent of the plot's width at
// their own pixel size, and only the lines, which scale without harm, are
// drawn in a stretched inner viewBox with strokes that do not scale.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/history_series.hpp"

namespace suite {

// A point as the charts and tables show it: the median of its runs and the
// 95% distribution-free interval of that median.
struct PointSummary {
    double median = 0;
    double low = 0;
    double high = 0;
};
PointSummary summarise(const SeriesPoint& point);

// What a series' values are, for its labels: a ratio to a control, or the
// metric's own figure.
struct ValueKind {
    Metric metric = Metric::cpu;
    bool ratio = false;
};

// The points [first, last) of the series, each a link to its table row
// "p-<index>" with, when `titled`, its details in its <title> ("revision,
// start, value, interval, runs, file"; a long series leaves them to the
// table, whose rows would otherwise be written twice); the change points in
// the range marked with their size. `label` names the chart for a screen
// reader.
struct ChartRange {
    std::size_t first = 0;
    std::size_t last = 0;
};
std::string series_chart(const Series& series, ChartRange range, ValueKind kind, const std::string& label,
                         bool titled);

// A chart a card wide without text: the medians (of at most 150 stretches
// of points, for a long series), the 1x line for ratios and the change
// points (dashed).
std::string series_sparkline(const Series& series);

// The point's details in one line, as its <title> and the table show them.
std::string point_details(const SeriesPoint& point, std::size_t run_of_revision, ValueKind kind);

// "2026-12-17 02:30" from "2026-12-17T02:30:00Z"; as given when it is not
// of that form; "" for "".
std::string shown_time(const std::string& utc);

// A revision as a label: commits are long, their first 12 characters name
// them.
std::string short_name(const std::string& revision);

}  // namespace suite
