/*
 * Turns series of measured points into one HTML page: a table of the changes in all series, then a
 * section with an SVG chart for each series that has points. For a chart, shapes_of reduces each
 * point's values to a median and its interval, scale_of derives the value range from those, and
 * the resulting Scale places the marks. Series names and revisions pass through html_text before
 * they enter the page.
 */
#include "output/trend_report.hpp"

#include <algorithm>
#include <cstdio>

#include "analysis/paired.hpp"
#include "analysis/statistics.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "output/history_text.hpp"

namespace suite {

namespace {

constexpr double trend_width = 640;
constexpr double trend_height = 200;
constexpr double left_margin = 90;   // the value labels
constexpr double bottom_margin = 36; // the revision labels
constexpr double top_margin = 22;    // the change point labels

struct PointShape {
    double median = 0;
    double low = 0;
    double high = 0;
};

// One shape per point in the same order, so an index means the same point in the shapes, in
// s.points and in a change.
std::vector<PointShape> shapes_of(const Series& s) {
    std::vector<PointShape> shapes;
    for (const auto& p : s.points) {
        const OrderInterval i = median_interval(p.values);
        shapes.push_back({median(p.values), i.low, i.high});
    }
    return shapes;
}

// Maps point i and a value to the chart's coordinates.
struct Scale {
    double low = 0;
    double high = 1;
    std::size_t count = 1;
    double x(std::size_t i) const {
        const double span = trend_width - left_margin - 10;
        // Points are spread evenly over 540 units, whatever lies between them: three fall at 90,
        // 360 and 630. A single point is centred at 360, which also avoids dividing by zero.
        return left_margin + (count <= 1 ? span / 2 : span * static_cast<double>(i) / static_cast<double>(count - 1));
    }
    double y(double v) const {
        const double span = trend_height - top_margin - bottom_margin;
        // SVG's y grows downwards, hence the 1 minus: high lands at 22, the top margin, and low at
        // 164.
        return top_margin + span * (1 - (v - low) / (high - low));
    }
};

// shapes must not be empty, because front() starts the range. The range covers the intervals, not
// just the medians, so the bars stay inside the chart.
Scale scale_of(const std::vector<PointShape>& shapes) {
    Scale s;
    s.count = shapes.size();
    s.low = shapes.front().low;
    s.high = shapes.front().high;
    for (const auto& p : shapes) {
        s.low = std::min(s.low, p.low);
        s.high = std::max(s.high, p.high);
    }
    // A range of 2 to 4 is padded to 1.9 and 4.1. When low and high are equal, the other branch
    // sets them apart, since Scale::y divides by their difference.
    const double pad = s.high > s.low ? (s.high - s.low) * 0.05 : std::max(s.high * 0.01, 1e-9);
    s.low -= pad;
    s.high += pad;
    return s;
}

std::string text_at(double x, double y, const std::string& anchor, const std::string& text) {
    return "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" text-anchor=\"" + anchor + "\">" +
           html_text(text) + "</text>";
}

// A change's index is its first point. Among three points, index 2 is drawn at 495, halfway
// between 360 and 630; index 0 has no point before it and uses the first point's own place.
std::string change_marks(const Series& s, const Scale& scale) {
    std::string svg;
    for (const auto& c : s.changes) {
        // Between the last point before the change and the first after it.
        const double x = c.index == 0 ? scale.x(0) : (scale.x(c.index - 1) + scale.x(c.index)) / 2;
        svg += "<line class=\"change\" x1=\"" + svg_number(x) + "\" x2=\"" + svg_number(x) + "\" y1=\"" +
               svg_number(top_margin) + "\" y2=\"" + svg_number(trend_height - bottom_margin) + "\"/>";
        svg += text_at(x, top_margin - 6, "middle", change_percent(c.change.ratio));
    }
    return svg;
}

// Needs at least one point. SVG paints later elements over earlier ones, so each median dot covers
// its own interval bar.
std::string chart(const Series& s, const TrendOptions& o) {
    const std::vector<PointShape> shapes = shapes_of(s);
    const Scale scale = scale_of(shapes);
    std::string svg = "<svg viewBox=\"0 0 " + svg_number(trend_width) + " " + svg_number(trend_height) +
                      "\" role=\"img\" xmlns=\"http://www.w3.org/2000/svg\">";
    std::string line;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        svg += "<line class=\"interval\" x1=\"" + svg_number(scale.x(i)) + "\" x2=\"" + svg_number(scale.x(i)) +
               "\" y1=\"" + svg_number(scale.y(shapes[i].low)) + "\" y2=\"" + svg_number(scale.y(shapes[i].high)) +
               "\"/>";
        svg += "<circle class=\"median\" cx=\"" + svg_number(scale.x(i)) + "\" cy=\"" +
               svg_number(scale.y(shapes[i].median)) + "\" r=\"2.5\"/>";
        line += (i == 0 ? "" : " ") + svg_number(scale.x(i)) + "," + svg_number(scale.y(shapes[i].median));
    }
    svg += "<polyline class=\"trend\" points=\"" + line + "\"/>";
    svg += change_marks(s, scale);
    // These labels give the ends of the padded range, not the largest and smallest figures
    // measured.
    svg += text_at(left_margin - 6, scale.y(scale.high) + 10, "end",
                   series_figure(scale.high, o.metric, s.against_control));
    svg += text_at(left_margin - 6, scale.y(scale.low), "end", series_figure(scale.low, o.metric, s.against_control));
    const double base = trend_height - bottom_margin + 16;
    svg += text_at(scale.x(0), base, "start", truncated(s.points.front().revision, 16));
    // A single point would otherwise have its revision written twice.
    if (s.points.size() > 1) {
        svg += text_at(scale.x(s.points.size() - 1), base, "end", truncated(s.points.back().revision, 16));
    }
    return svg + "</svg>";
}

// Points into the series given to change_table, so a row must not outlive them.
struct ChangeRow {
    const Series* series;
    const ChangePoint* change;
    std::size_t from_end;  // points since it began
};

std::string change_table(const std::vector<Series>& series) {
    std::vector<ChangeRow> rows;
    for (const auto& s : series) {
        for (const auto& c : s.changes) {
            // With 10 points and a change at index 7 this gives 3, counting the change's own
            // point.
            rows.push_back({&s, &c, s.points.size() - c.index});
        }
    }
    // Newest means the fewest points since the change, not the latest date; ties keep the order of
    // the series.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ChangeRow& a, const ChangeRow& b) { return a.from_end < b.from_end; });
    std::string html = "<h2>Changes, newest first</h2>";
    if (rows.empty()) {
        return html + "<p>No change point in any series.</p>";
    }
    html += "<table><tr><th>series</th><th>revision</th><th>change</th><th>interval</th><th>points since</th></tr>";
    for (const auto& r : rows) {
        html += "<tr><td>" + html_text(series_name(r.series->key)) + "</td><td>" +
                html_text(r.series->points[r.change->index].revision) + "</td><td>" +
                change_percent(r.change->change.ratio) + " (" + verdict_name(r.change->verdict) + ")</td><td>" +
                change_percent(r.change->change.low) + " to " + change_percent(r.change->change.high) + "</td><td>" +
                std::to_string(r.from_end) + "</td></tr>";
    }
    return html + "</table>";
}

// The class names interval, median, trend and change must match those that chart and change_marks
// write.
const char* const style =
    "body{font-family:sans-serif;margin:1em;max-width:60em}svg{width:100%;height:auto;max-width:640px}"
    "svg text{font-size:11px;fill:#222}.interval{stroke:#7a9cc6;stroke-width:2}.median{fill:#1f4e8c}"
    ".trend{fill:none;stroke:#1f4e8c;stroke-width:1}.change{stroke:#c0392b;stroke-dasharray:4 3}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:2px 6px;text-align:left}";

}  // namespace

std::string trend_report(const std::vector<Series>& series, const TrendOptions& o) {
    std::string html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Trends</title><style>" +
        std::string(style) + "</style></head><body><h1>Trends: " + html_text(metric_description(o.metric)) +
        "</h1><p>Each point is the median of its runs, its bar the 95% interval of that median; "
        "dashed lines mark change points, labelled with the change.</p>";
    html += change_table(series);
    for (const auto& s : series) {
        // scale_of reads the first shape, so a series without points gets no chart.
        if (s.points.empty()) {
            continue;
        }
        html += "<section><h2>" + html_text(series_name(s.key)) + "</h2>" + chart(s, o) + "</section>";
    }
    return html + "</body></html>\n";
}

}  // namespace suite
