/*
 * Draws a series of measurements over revisions as SVG text: a full chart of a range of points,
 * and a small sparkline of the whole series. series_chart summarises each point to a median and
 * interval, fits one TimeScale to them and passes it to the functions that draw the layers, so
 * that all of them place a point alike. The lines go into an inner SVG that stretches with the
 * page, while text and dots sit outside it at percentages and keep their shape. Points are
 * numbered by their place in the series; shapes is numbered from the start of the range.
 */
#include "output/series_chart.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/statistics.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "output/history_text.hpp"
#include "output/report_charts.hpp"

namespace suite {

namespace {

// In pixels, and also the height of the inner viewBox. As the two are equal, a y value means the
// same inside and outside the stretched part.
constexpr double height = 280;
constexpr double plot_top = 30;     // room for the change points' labels
constexpr double plot_bottom = 232; // below: the revisions and dates
// The viewBox in lines() spells out this 1000, and percent() and anchor_at() assume it, so they
// have to change together.
constexpr double inner_width = 1000;
constexpr double edge = 20;         // inner units kept free at either side

// Where a value and a point go: y in pixels, x in the inner viewBox's units
// (tenths of a percent of the plot's width).
struct TimeScale {
    double low = 0;
    double high = 1;
    std::size_t first = 0;
    std::size_t count = 1;
    // Takes an index into the series, not into the range. With first 10 and count 5, point 12 has
    // t = 0.5 and lands at 20 + 960 * 0.5 = 500, the middle. A lone point is centred, which also
    // avoids dividing by zero.
    double x(std::size_t i) const {
        const double t = count <= 1 ? 0.5 : static_cast<double>(i - first) / static_cast<double>(count - 1);
        return edge + (inner_width - 2 * edge) * t;
    }
    // SVG's y grows downwards, hence the 1 - ...: low falls on plot_bottom and high on plot_top.
    // It needs high above low, which the padding in time_scale provides.
    double y(double v) const { return plot_top + (plot_bottom - plot_top) * (1 - (v - low) / (high - low)); }
};

// Carries an inner x over to the outer SVG, which has no viewBox: 500 of 1000 units is 50%.
std::string percent(double inner_x) { return svg_number(inner_x / 10) + "%"; }

// Needs at least one shape. For ratios the range starts from 1.0, so the line of no change is on
// the chart even when all points lie to one side of it.
TimeScale time_scale(const std::vector<PointSummary>& shapes, ChartRange range, bool ratio) {
    TimeScale s;
    s.first = range.first;
    s.count = range.last - range.first;
    s.low = ratio ? 1.0 : shapes.front().low;
    s.high = ratio ? 1.0 : shapes.front().high;
    for (const auto& p : shapes) {
        s.low = std::min(s.low, p.low);
        s.high = std::max(s.high, p.high);
    }
    // The room is 6% of the span at either end: ratios from 1.1 to 1.3 span 1.0 to 1.3 and are
    // drawn from 0.982 to 1.318. When all values are equal, 1% of the value, or at least 1e-9,
    // keeps the span above zero.
    const double pad = s.high > s.low ? (s.high - s.low) * 0.06 : std::max(std::fabs(s.high) * 0.01, 1e-9);
    s.low -= pad;
    s.high += pad;
    return s;
}

// Gridline values at a round step (1, 2, 2.5 or 5 times a power of ten),
// four to eight of them across the range.
std::vector<double> grid_values(double low, double high) {
    // For 0.982 to 1.318 raw is 0.0672 and power 0.01. Steps of 0.01, 0.02, 0.025 and 0.05 are too
    // small, so 0.1 is taken and gives lines at 1.0, 1.1, 1.2 and 1.3.
    const double raw = (high - low) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    }
    std::vector<double> values;
    for (double v = std::ceil(low / step) * step; v <= high && values.size() < 12; v += step) {
        // Repeated adding can miss zero by a rounding error, which would give a label such as a
        // tiny or negative zero; such a value is set to 0.
        values.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
    }
    return values;
}

// As many decimals as the gridlines' step needs, the same for all of them: a
// step of 0.025 needs three, or 1.025 would be labelled 1.02 beside 1.05.
int step_decimals(double step) {
    int decimals = 0;
    // Shifts the step by tens until it is whole: 0.025, 0.25, 2.5, 25 makes three. The step comes
    // from subtracting two gridlines and is seldom exact, so "whole" allows a relative error of
    // 1e-6, and six decimals is the limit.
    for (double scaled = step; decimals < 6 && std::fabs(scaled - std::round(scaled)) > 1e-6 * scaled; scaled *= 10) {
        ++decimals;
    }
    return decimals;
}

std::string tick_label(double v, double step, ValueKind kind) {
    if (kind.ratio) {
        return fixed(v, step_decimals(step)) + "×";
    }
    return series_figure(v, kind.metric, false);
}

// An SVG of fixed width beside the plot, so the labels do not stretch. It calls grid_values with
// the same limits as grid(), which puts each label at its line; the 4 added to y lowers the text's
// baseline to centre it there.
std::string y_axis(const TimeScale& s, ValueKind kind) {
    std::string svg = "<svg class=\"yaxis\" width=\"64\" height=\"" + svg_number(height) + "\" aria-hidden=\"true\">";
    const std::vector<double> values = grid_values(s.low, s.high);
    const double step = values.size() > 1 ? values[1] - values[0] : 1;
    for (double v : values) {
        svg += "<text class=\"tick\" x=\"60\" y=\"" + svg_number(s.y(v) + 4) + "\" text-anchor=\"end\">" +
               esc(tick_label(v, step, kind)) + "</text>";
    }
    return svg + "</svg>";
}

std::string grid(const TimeScale& s, ValueKind kind) {
    std::string svg;
    for (double v : grid_values(s.low, s.high)) {
        svg += "<line class=\"grid\" x1=\"0\" x2=\"100%\" y1=\"" + svg_number(s.y(v)) + "\" y2=\"" +
               svg_number(s.y(v)) + "\"/>";
    }
    if (kind.ratio) {
        const std::string y = svg_number(s.y(1));
        svg += "<line class=\"origin\" x1=\"0\" x2=\"100%\" y1=\"" + y + "\" y2=\"" + y + "\"/>";
    }
    return svg;
}

// The lines, in the stretched inner viewBox: a band behind the points of a
// revision measured more than once, the intervals, the medians' trace and
// the change points.
std::string lines(const Series& series, const std::vector<PointSummary>& shapes, const TimeScale& s) {
    std::string svg = "<svg viewBox=\"0 0 1000 " + svg_number(height) +
                      "\" preserveAspectRatio=\"none\" width=\"100%\" height=\"" + svg_number(height) + "\">";
    // Half the distance between neighbouring points, by which a band reaches past its first and
    // last point. With 11 points the distance is 96 and half is 48, so a band over points 3 and 4
    // runs from 260 to 452.
    const double half = s.count <= 1 ? 10 : (inner_width - 2 * edge) / static_cast<double>(s.count - 1) / 2;
    std::string intervals, trace;
    for (std::size_t i = s.first; i < s.first + s.count; ++i) {
        const PointSummary& p = shapes[i - s.first];
        // The first point in the range starts a group even if its revision began earlier, so a
        // band cut off by the range is still drawn. That test comes first and keeps i - 1 from
        // going below zero.
        const bool group_start = i == s.first || series.points[i - 1].revision != series.points[i].revision;
        std::size_t end = i + 1;
        while (group_start && end < s.first + s.count && series.points[end].revision == series.points[i].revision) {
            ++end;
        }
        if (group_start && end > i + 1) {
            svg += "<rect class=\"band\" x=\"" + svg_number(s.x(i) - half) + "\" y=\"" + svg_number(plot_top) +
                   "\" width=\"" + svg_number(s.x(end - 1) - s.x(i) + 2 * half) + "\" height=\"" +
                   svg_number(plot_bottom - plot_top) + "\"/>";
        }
        // Intervals and trace are gathered apart and added after the loop: SVG paints in order,
        // and the bands must lie behind them.
        intervals += "M" + svg_number(s.x(i)) + " " + svg_number(s.y(p.low)) + "V" + svg_number(s.y(p.high));
        trace += (trace.empty() ? "" : " ") + svg_number(s.x(i)) + "," + svg_number(s.y(p.median));
    }
    svg += "<path class=\"interval\" d=\"" + intervals + "\"/><polyline class=\"trend\" points=\"" + trace + "\"/>";
    for (const auto& c : series.changes) {
        // A change belongs to the gap before point c.index, so both neighbours must be in the
        // range. One at the first point shown is left out, as the point before it is not on the
        // chart.
        if (c.index > s.first && c.index < s.first + s.count) {
            const std::string x = svg_number((s.x(c.index - 1) + s.x(c.index)) / 2);
            svg += "<line class=\"change\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + svg_number(plot_top - 8) +
                   "\" y2=\"" + svg_number(plot_bottom) + "\"/>";
        }
    }
    return svg + "</svg>";
}

std::string anchor_at(double inner_x) {
    // Labels near an edge grow inwards: at 20 the text starts there, at 980 it ends there, and in
    // between it is centred.
    return inner_x < 100 ? "start" : inner_x > 900 ? "end" : "middle";
}

std::string change_labels(const Series& series, const TimeScale& s) {
    std::string svg;
    for (const auto& c : series.changes) {
        // The same test and midpoint as in lines(), so each label has its line. The labels are
        // drawn apart because text in the stretched SVG would be distorted.
        if (c.index > s.first && c.index < s.first + s.count) {
            const double x = (s.x(c.index - 1) + s.x(c.index)) / 2;
            // The revisions either side in its title: in the label they would
            // not fit a phone's width.
            svg += "<text class=\"change-label\" x=\"" + percent(x) + "\" y=\"16\" text-anchor=\"" + anchor_at(x) +
                   "\"><title>" +
                   esc(verdict_name(c.verdict) + " by " + change_percent(c.change.ratio) + " between revision " +
                       series.points[c.index - 1].revision + " and revision " + series.points[c.index].revision) +
                   "</title>" + esc(change_percent(c.change.ratio) + " " + verdict_name(c.verdict)) + "</text>";
        }
    }
    return svg;
}

// Counts back over neighbouring points of the same revision: for a, b, b, b the last is run 3. It
// looks at the whole series, so the number does not depend on the range shown, and i >= k stops it
// at the first point.
std::size_t run_of_revision(const Series& series, std::size_t i) {
    std::size_t k = 1;
    while (i >= k && series.points[i - k].revision == series.points[i].revision) {
        ++k;
    }
    return k;
}

// Each point a link to its row (its radius is the stylesheet's).
std::string focusable_points(const Series& series, const std::vector<PointSummary>& shapes, const TimeScale& s,
                             ValueKind kind, bool titled) {
    std::string svg;
    for (std::size_t i = s.first; i < s.first + s.count; ++i) {
        // The link carries the point's index in the series, so it names the same row whichever
        // range is drawn.
        svg += "<a href=\"#p-" + std::to_string(i) + "\">" +
               (titled ? "<title>" + esc(point_details(series.points[i], run_of_revision(series, i), kind)) + "</title>"
                       : std::string()) +
               "<circle cx=\"" + percent(s.x(i)) + "\" cy=\"" + svg_number(s.y(shapes[i - s.first].median)) + "\"/></a>";
    }
    return svg;
}

// Up to six revisions with their dates under the axis, evenly spread; on a
// narrow screen only the first, middle and last (the others are of class
// "alt"), so that they fit.
std::string x_labels(const Series& series, const TimeScale& s) {
    const std::size_t shown = std::min<std::size_t>(s.count, 6);
    std::string svg;
    std::size_t previous = s.first + s.count;
    for (std::size_t k = 0; k < shown; ++k) {
        // Multiplying before dividing spreads the labels and reaches both ends: 20 points give
        // offsets 0, 3, 7, 11, 15 and 19. Of these, 0, 11 and 19 stay on a narrow screen.
        const std::size_t i = s.first + (shown <= 1 ? 0 : k * (s.count - 1) / (shown - 1));
        if (i == previous) {
            continue;
        }
        previous = i;
        const SeriesPoint& p = series.points[i];
        const std::string x = percent(s.x(i));
        const bool alt = k != 0 && k + 1 != shown && k != shown / 2;
        svg += "<text class=\"tick" + std::string(alt ? " alt" : "") + "\" x=\"" + x + "\" y=\"" +
               svg_number(plot_bottom + 18) + "\" text-anchor=\"" + anchor_at(s.x(i)) + "\">" +
               esc(truncated(p.revision, 8)) + "<tspan x=\"" + x + "\" dy=\"15\">" +
               esc(p.ran_utc.substr(0, std::min<std::size_t>(p.ran_utc.size(), 10))) + "</tspan></text>";
    }
    return svg;
}

}  // namespace

// The interval comes from median_interval and need not be symmetric about the median. A point
// without values gets a default PointSummary, as there is no median to take.
PointSummary summarise(const SeriesPoint& point) {
    if (point.values.empty()) {
        return {};
    }
    const OrderInterval i = median_interval(point.values);
    return {median(point.values), i.low, i.high};
}

std::string shown_time(const std::string& utc) {
    // Only text with a T after a ten-character date and at least hours and minutes is rewritten,
    // dropping the seconds and the rest; other text is returned as it is.
    if (utc.size() >= 16 && utc[10] == 'T') {
        return utc.substr(0, 10) + " " + utc.substr(11, 5);
    }
    return utc;
}

std::string short_name(const std::string& revision) { return truncated(revision, 12); }

// Builds plain text, which the caller must escape, as focusable_points does. The run number is
// given from the second run on, and the start time and file only when they are known.
std::string point_details(const SeriesPoint& point, std::size_t run_of_revision, ValueKind kind) {
    const PointSummary p = summarise(point);
    std::string text = "revision " + point.revision;
    if (run_of_revision > 1) {
        text += " (its run " + std::to_string(run_of_revision) + ")";
    }
    if (!point.ran_utc.empty()) {
        text += ", started " + shown_time(point.ran_utc);
    }
    text += ": " + series_figure(p.median, kind.metric, kind.ratio) + " (95% interval " +
            series_figure(p.low, kind.metric, kind.ratio) + " to " + series_figure(p.high, kind.metric, kind.ratio) +
            "), " + counted(static_cast<long>(point.values.size()), "run", "runs");
    if (!point.file.empty()) {
        text += ", from " + point.file;
    }
    return text;
}

std::string series_chart(const Series& series, ChartRange range, ValueKind kind, const std::string& label,
                         bool titled) {
    // The end of the range is exclusive and cut to the series, so a caller may pass a larger one.
    // An empty range returns before time_scale, which reads the first shape.
    range.last = std::min(range.last, series.points.size());
    if (range.first >= range.last) {
        return "";
    }
    std::vector<PointSummary> shapes;
    for (std::size_t i = range.first; i < range.last; ++i) {
        shapes.push_back(summarise(series.points[i]));
    }
    const TimeScale s = time_scale(shapes, range, kind.ratio);
    // Smaller dots where they would cover one another.
    const std::string density = s.count > 120 ? " dense" : s.count > 50 ? " close" : "";
    // The layers are painted in this order, so the points come after the grid and lines and stay
    // visible on top of them.
    return "<div class=\"trend-plot\">" + y_axis(s, kind) + "<svg class=\"plot" + density + "\" width=\"100%\" height=\"" +
           svg_number(height) + "\" role=\"group\" aria-label=\"" + esc(label) + "\">" + grid(s, kind) +
           lines(series, shapes, s) + change_labels(series, s) + focusable_points(series, shapes, s, kind, titled) +
           x_labels(series, s) + "</svg></div>";
}

namespace {

// The medians of at most `most` stretches of consecutive points, and which
// stretch each point is in.
std::vector<double> stretch_medians(const Series& series, std::size_t most, std::vector<std::size_t>& stretch_of) {
    const std::size_t n = series.points.size();
    // Rounded up, so there are never more than `most` stretches: 400 points with at most 150 give
    // 3 per stretch and 134 stretches, the last holding one point. stretch_of must come in empty,
    // as its entries are matched to points by position.
    const std::size_t per = (n + most - 1) / most;
    std::vector<double> medians;
    for (std::size_t first = 0; first < n; first += per) {
        std::vector<double> m;
        for (std::size_t i = first; i < std::min(n, first + per); ++i) {
            m.push_back(median(series.points[i].values));
            stretch_of.push_back(medians.size());
        }
        medians.push_back(median(m));
    }
    return medians;
}

}  // namespace

std::string series_sparkline(const Series& series) {
    if (series.points.empty()) {
        return "";
    }
    std::vector<std::size_t> stretch_of;
    const std::vector<double> medians = stretch_medians(series, 150, stretch_of);
    // Against a control the range starts at 1 to keep the origin line in view; otherwise the
    // infinities give way to the first median.
    double low = series.against_control ? 1.0 : INFINITY, high = series.against_control ? 1.0 : -INFINITY;
    for (double m : medians) {
        low = std::min(low, m);
        high = std::max(high, m);
    }
    const double pad = high > low ? (high - low) * 0.1 : std::max(std::fabs(high) * 0.01, 1e-9);
    // The padded range maps to 56 at the bottom and 4 at the top of the 60 units, leaving a margin
    // for the line's thickness.
    const auto y = [&](double v) { return svg_number(56 - 52 * (v - low + pad) / (high - low + 2 * pad)); };
    const auto x = [&](std::size_t i) {
        return svg_number(medians.size() <= 1 ? 150 : 4 + 292 * static_cast<double>(i) / (medians.size() - 1.0));
    };
    std::string svg = "<svg class=\"spark\" viewBox=\"0 0 300 60\" preserveAspectRatio=\"none\" width=\"100%\" "
                      "height=\"60\" aria-hidden=\"true\">";
    if (series.against_control) {
        svg += "<line class=\"origin\" x1=\"0\" x2=\"300\" y1=\"" + y(1) + "\" y2=\"" + y(1) + "\"/>";
    }
    for (const auto& c : series.changes) {
        // The trace has one vertex per stretch, so the change's point index is translated first:
        // with three points per stretch, point 200 is marked at stretch 66.
        const std::string at = x(stretch_of[c.index]);
        svg += "<line class=\"change\" x1=\"" + at + "\" x2=\"" + at + "\" y1=\"0\" y2=\"60\"/>";
    }
    std::string trace;
    for (std::size_t i = 0; i < medians.size(); ++i) {
        trace += (i == 0 ? "" : " ") + x(i) + "," + y(medians[i]);
    }
    return svg + "<polyline class=\"trend\" points=\"" + trace + "\"/></svg>";
}

}  // namespace suite
