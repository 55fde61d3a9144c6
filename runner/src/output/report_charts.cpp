/*
 * Writes bar charts and run-order strip charts as SVG strings. The two bar charts first scan their
 * rows for the range, then give bar_chart a function from value to horizontal position, together
 * with the ticks; bar_chart does the drawing and knows nothing of logarithms or bytes. The strip
 * chart likewise settles one scale over all series before drawing axes and traces, so that the
 * series can be compared. SVG paints in document order, so what is appended later lies on top.
 */
#include "output/report_charts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "output/text_table.hpp"

namespace suite {

std::string esc(const std::string& text) { return html_text(text); }

// Distinguishable for the colour-blind too; configurations beyond eight repeat.
std::string colour(std::size_t i) {
    static const char* palette[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7",
                                    "#56b4e9", "#d55e00", "#8a7a00", "#444444"};
    // The divisor must equal the palette's length; index 9 gives the second colour again.
    return palette[i % 8];
}

namespace {

// Lengths here are viewBox units, which the page may scale, not pixels.
constexpr double chart_width = 520;
constexpr double label_right = 122;  // configuration names end here
constexpr double plot_left = 130;
// The space from here to chart_width holds the row's text, which starts 8 units further right.
constexpr double plot_right = 440;
constexpr double row_height = 24;


// Leaves the svg element open; the caller appends its content and the closing tag.
std::string svg_open(double height, const std::string& title) {
    return "<svg class=\"chart\" viewBox=\"0 0 " + svg_number(chart_width) + " " + svg_number(height) +
           "\" role=\"img\"><title>" + esc(title) + "</title>";
}

// Cut by characters, never inside one, so that the page stays valid UTF-8.
std::string clip_label(const std::string& label) {
    // A label of 17 characters stays whole, while one of 18 is cut to 16 and the ellipsis, so
    // neither takes more than 17.
    return character_count(label) <= 17 ? label : truncated(label, 16) + "…";
}

// Horizontal bars from `origin` to each value, on the scale `x`, with ticks.
template <typename Scale>
std::string bar_chart(const std::vector<BarRow>& rows, double origin, const Scale& x,
                      const std::vector<std::pair<double, std::string>>& ticks, const std::string& title) {
    // Three rows end at 6 + 3 * 24 = 78, making the chart 100 high with tick labels at 94.
    const double plot_bottom = 6 + row_height * static_cast<double>(rows.size());
    std::string svg = svg_open(plot_bottom + 22, title);
    for (const auto& [value, label] : ticks) {
        const double tx = x(value);
        // Exact comparison works because callers pass the origin and its tick as the same
        // constant, 1 or 0, not as computed values.
        svg += "<line class=\"" + std::string(value == origin ? "origin" : "grid") + "\" x1=\"" + svg_number(tx) +
               "\" y1=\"4\" x2=\"" + svg_number(tx) + "\" y2=\"" + svg_number(plot_bottom) + "\"/>";
        svg += "<text class=\"tick\" x=\"" + svg_number(tx) + "\" y=\"" + svg_number(plot_bottom + 16) +
               "\" text-anchor=\"middle\">" + esc(label) + "</text>";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BarRow& row = rows[i];
        const double top = 6 + row_height * static_cast<double>(i);
        const double mid = top + row_height / 2;
        svg += "<text x=\"" + svg_number(label_right) + "\" y=\"" + svg_number(mid + 4) + "\" text-anchor=\"end\">" +
               esc(clip_label(row.label)) + "</text>";
        // A row without a value keeps its label and text, and just loses the bar.
        if (row.value) {
            const double a = x(origin), b = x(*row.value);
            // A value below the origin lies to its left, so the smaller position starts the
            // rectangle and the width is made positive. The minimum width keeps a value equal to
            // the origin visible.
            svg += "<rect x=\"" + svg_number(std::min(a, b)) + "\" y=\"" + svg_number(top + 5) + "\" width=\"" +
                   svg_number(std::max(std::fabs(b - a), 1.5)) + "\" height=\"" + svg_number(row_height - 10) +
                   "\" fill=\"" + row.colour + "\"/>";
        }
        // Drawn when both ends are known: a line from low to high, then a cap 10 units tall at
        // either end.
        if (row.low && row.high) {
            const double l = x(*row.low), h = x(*row.high);
            svg += "<path class=\"whisker\" d=\"M" + svg_number(l) + " " + svg_number(mid) + "H" + svg_number(h) + "M" +
                   svg_number(l) + " " + svg_number(mid - 5) + "V" + svg_number(mid + 5) + "M" + svg_number(h) + " " +
                   svg_number(mid - 5) + "V" + svg_number(mid + 5) + "\"/>";
        }
        svg += "<text x=\"" + svg_number(plot_right + 8) + "\" y=\"" + svg_number(mid + 4) + "\">" + esc(row.text) +
               "</text>";
    }
    return svg + "</svg>";
}

}  // namespace

// Ratios on a log scale symmetric about 1, so that twice as fast and twice
// as slow are bars of the same length.
std::string ratio_chart(const std::vector<BarRow>& rows, const std::string& title) {
    // Starting above 1 keeps the logarithm below positive, so the scale never divides by zero,
    // even with no rows or with ratios all equal to 1.
    double reach = 1.1;
    for (const auto& r : rows) {
        for (const auto& v : {r.value, r.low, r.high}) {
            if (v && *v > 0) {
                // A ratio and its inverse ask for the same reach, with 8% to spare: 2 and 0.5 both
                // give 2.16.
                reach = std::max(reach, std::max(*v, 1.0 / *v) * 1.08);
            }
        }
    }
    const double m = std::log(reach);
    auto x = [&](double v) {
        // Maps 1/reach to 0, 1 to one half and reach to 1. With a reach of 2.16, ratio 2 gives
        // about 0.95 and 0.5 about 0.05, equally far from the middle. The floor keeps the
        // logarithm finite for zero or negative values, which the clamp below then pins to the
        // left edge.
        const double t = (std::log(std::max(v, 1e-12)) + m) / (2 * m);
        return plot_left + std::clamp(t, 0.0, 1.0) * (plot_right - plot_left);
    };
    // Wider ranges get coarser ticks, so the labels do not crowd.
    std::vector<double> candidates = reach <= 1.3   ? std::vector<double>{0.8, 0.9, 1, 1.1, 1.25}
                                     : reach <= 2.6 ? std::vector<double>{0.5, 0.8, 1, 1.25, 2}
                                     : reach <= 12  ? std::vector<double>{0.1, 0.2, 0.5, 1, 2, 5, 10}
                                                    : std::vector<double>{0.01, 0.1, 1, 10, 100};
    std::vector<std::pair<double, std::string>> ticks;
    for (double t : candidates) {
        // Ticks out of range would be clamped onto the edges. At the smallest reach, 1.1, just 1
        // and 1.1 remain.
        if (t >= 1 / reach && t <= reach) {
            char label[16];
            std::snprintf(label, sizeof label, "%g", t);
            ticks.emplace_back(t, std::string(label) + "×");
        }
    }
    return bar_chart(rows, 1.0, x, ticks, title);
}

// Peak memory from zero, so that the bars compare as the amounts do.
std::string memory_chart(const std::vector<BarRow>& rows, const std::string& title) {
    // Starting at 1 avoids dividing by zero when no row has a value or all are zero.
    double top = 1;
    for (const auto& r : rows) {
        top = std::max(top, r.value.value_or(0));
    }
    auto x = [&](double v) { return plot_left + v / top * (plot_right - plot_left); };
    // The right-hand tick is the largest value itself, converted from bytes to KiB, so the longest
    // bar ends on it.
    return bar_chart(rows, 0.0, x, {{0.0, "0"}, {top, format_kib(std::lround(top / 1024))}}, title);
}

namespace {

// Where a strip chart puts a run: by its position in run order across, by
// its figure up, over the range of every series padded a little.
struct StripScale {
    static constexpr double left = 70, right = chart_width - 10, top = 8, bottom = 128;
    // The inverted infinities let the first figure set both ends.
    double lo = INFINITY, hi = -INFINITY, pad = 0;
    std::size_t positions = 0;

    double x(std::size_t i) const {
        // A single run is centred, which also avoids dividing by zero. Five positions lie 110
        // units apart, from 70 to 510.
        return positions == 1 ? (left + right) / 2
                              : left + (right - left) * static_cast<double>(i) / static_cast<double>(positions - 1);
    }
    // SVG's vertical axis points down, so lo lands on bottom and hi on top.
    double y(double v) const { return bottom - (v - lo) / (hi - lo) * (bottom - top); }
};

StripScale strip_scale(const std::vector<RunSeries>& series) {
    StripScale s;
    for (const auto& one : series) {
        // The longest series sets the spacing, and a shorter one ends before the right edge.
        s.positions = std::max(s.positions, one.warmups.size() + one.counted.size());
        for (const auto* list : {&one.warmups, &one.counted}) {
            for (double v : *list) {
                s.lo = std::min(s.lo, v);
                s.hi = std::max(s.hi, v);
            }
        }
    }
    // Figures from 2 to 3 get 0.08 on either side. Equal figures get a small positive pad instead,
    // so that y has a range to divide by. With no runs lo and hi remain infinite, and the scale
    // must not be used.
    s.pad = s.hi > s.lo ? (s.hi - s.lo) * 0.08 : std::max(s.hi * 0.01, 1e-6);
    s.lo -= s.pad;
    s.hi += s.pad;
    return s;
}

// Three grid lines with their figures, and what the horizontal axis means.
std::string strip_axes(const StripScale& s, const std::function<std::string(double)>& label) {
    std::string svg;
    // Taking the pad off again puts the outer lines on the smallest and largest figures measured,
    // with the third halfway between.
    for (double v : {s.lo + s.pad, (s.lo + s.hi) / 2, s.hi - s.pad}) {
        svg += "<line class=\"grid\" x1=\"" + svg_number(s.left) + "\" y1=\"" + svg_number(s.y(v)) + "\" x2=\"" +
               svg_number(s.right) + "\" y2=\"" + svg_number(s.y(v)) + "\"/><text class=\"tick\" x=\"" +
               svg_number(s.left - 6) + "\" y=\"" + svg_number(s.y(v) + 4) + "\" text-anchor=\"end\">" + esc(label(v)) +
               "</text>";
    }
    return svg + "<text class=\"tick\" x=\"" + svg_number((s.left + s.right) / 2) + "\" y=\"" +
           svg_number(s.bottom + 18) + "\" text-anchor=\"middle\">run order (hollow: warm-up)</text>";
}

// One series: a line through its runs, a dot on each (hollow for a warm-up).
std::string strip_trace(const RunSeries& one, const StripScale& s) {
    std::string line, dots;
    // Runs on across both lists, placing counted runs after the warm-ups.
    std::size_t i = 0;
    for (const auto* list : {&one.warmups, &one.counted}) {
        const bool warmup = list == &one.warmups;
        for (double v : *list) {
            const double px = s.x(i++), py = s.y(v);
            line += (line.empty() ? "M" : "L") + svg_number(px) + " " + svg_number(py);
            dots += "<circle cx=\"" + svg_number(px) + "\" cy=\"" + svg_number(py) + "\" r=\"3.5\" " +
                    (warmup ? "fill=\"#fff\" stroke=\"" + one.colour + "\"" : "fill=\"" + one.colour + "\"") + "/>";
        }
    }
    // The dots follow the path so that the white fill of a warm-up covers the line beneath it.
    return line.empty() ? "" : "<path class=\"trace\" stroke=\"" + one.colour + "\" d=\"" + line + "\"/>" + dots;
}

}  // namespace

std::string strip_chart(const std::vector<RunSeries>& series, const std::string& title,
                        const std::function<std::string(double)>& label) {
    const StripScale scale = strip_scale(series);
    // Must come before the axes are drawn, since a scale without runs has no finite range.
    if (scale.positions == 0) {
        return "";
    }
    std::string svg = svg_open(StripScale::bottom + 22, title) + strip_axes(scale, label);
    for (const auto& one : series) {
        svg += strip_trace(one, scale);
    }
    return svg + "</svg>";
}

}  // namespace suite
