/*
 * Compares the baseline's kept profile of a case with each other configuration's and draws the
 * per-function differences as SVG. explanation_figures chooses the pairs that can be compared, has
 * explain_profiles compute the rows, fills in the names and wraps each chart in a figure.
 * explanation_chart then lays out one band per row around a central zero line, with row_name above
 * the bar and difference_label at the side the bar points to.
 */
#include "output/report_explanations.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/explain.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "output/explanation_text.hpp"
#include "output/report_charts.hpp"

namespace suite {

namespace {

// Wide enough that a function's name fits above its bar: the chart scales
// with the page, as the report's other charts do.
constexpr double explanation_width = 520;
// The height of one row in the same units: the name's baseline is at 12, the bar runs from 17 to
// 28, and the rest is the gap before the next row.
constexpr double explanation_row = 34;

// Without an overall difference there is nothing to take a share of, so the percentage is dropped.
std::string difference_label(const Explanation& e, const ExplanationRow& r) {
    const std::string share = e.difference == 0 ? "" : " (" + fixed(r.share * 100, 1) + "%)";
    if (e.kind == ProfileKind::time) {
        // Samples are averaged per run before subtracting, since the two sides may have different
        // numbers of runs. With 100 samples in 10 runs against 75 in 5 and a period of 2 ms, this
        // is (15 - 10) * 2, shown as "+10.0 ms".
        const double ms = (static_cast<double>(r.other) / static_cast<double>(e.other_runs) -
                           static_cast<double>(r.baseline) / static_cast<double>(e.baseline_runs)) *
                          e.sample_period_ms;
        return (ms > 0 ? "+" : "") + fixed(ms, 1) + " ms" + share;
    }
    // grouped_count takes an unsigned number, so the sign is removed here and put back as text
    // below.
    const std::string digits = grouped_count(static_cast<unsigned long long>(std::llabs(r.difference)));
    return (r.difference > 0 ? "+" : r.difference < 0 ? "-" : "") + digits + share;
}

std::string row_name(const ExplanationRow& r) {
    const std::string only = r.presence == FunctionPresence::other_only      ? ", other only"
                             : r.presence == FunctionPresence::baseline_only ? ", baseline only"
                                                                             : "";
    // Counted in characters rather than bytes, so that a multi-byte name is not cut early; the
    // ellipsis takes the sixtieth place.
    const std::string name = character_count(r.function) <= 60 ? r.function : truncated(r.function, 59) + "…";
    return r.object.empty() ? name : name + " (" + r.object + only + ")";
}

}  // namespace

std::string explanation_chart(const Explanation& e, const std::string& colour) {
    std::vector<ExplanationRow> rows = e.rows;
    // The remainder goes last; the grey fill below relies on that position. It also counts towards
    // the scale.
    rows.push_back(e.rest);
    // Starting from 1 keeps the division by `reach` defined when every difference is zero.
    double reach = 1;
    for (const auto& r : rows) {
        reach = std::max(reach, std::fabs(static_cast<double>(r.difference)));
    }
    // The figures stand at the ends of the bars' line, so the bars keep clear of them.
    const double zero = explanation_width / 2, half = explanation_width / 2 - 128;
    const double height = 8 + explanation_row * static_cast<double>(rows.size());
    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + svg_number(explanation_width) + " " +
                      svg_number(height) + "\" role=\"img\"><title>" +
                      esc(e.program + "/" + e.case_name + ": where " + e.other + " differs from " + e.baseline) +
                      "</title>";
    svg += "<line class=\"origin\" x1=\"" + svg_number(zero) + "\" y1=\"4\" x2=\"" + svg_number(zero) + "\" y2=\"" +
           svg_number(height - 2) + "\"/>";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ExplanationRow& r = rows[i];
        const double top = 4 + explanation_row * static_cast<double>(i);
        // The largest difference fills `half`, which is 132 units. With a reach of 200, a
        // difference of -100 ends at 260 - 66 = 194.
        const double end = zero + static_cast<double>(r.difference) / reach * half;
        svg += "<text x=\"4\" y=\"" + svg_number(top + 12) + "\">" + esc(row_name(r)) + "</text>";
        // An SVG width cannot be negative, so the bar starts at whichever end is further left. The
        // minimum width keeps a zero difference visible.
        svg += "<rect x=\"" + svg_number(std::min(zero, end)) + "\" y=\"" + svg_number(top + 17) + "\" width=\"" +
               svg_number(std::max(std::fabs(end - zero), 1.5)) + "\" height=\"11\" fill=\"" +
               (i + 1 == rows.size() ? std::string("#999999") : colour) + "\"/>";
        const bool right = r.difference >= 0;
        svg += "<text class=\"tick\" x=\"" + svg_number(right ? explanation_width - 4 : 4) + "\" y=\"" +
               svg_number(top + 27) + "\" text-anchor=\"" + (right ? "end" : "start") + "\">" +
               esc(difference_label(e, r)) + "</text>";
    }
    return svg + "</svg>";
}

std::string explanation_figures(const Group& g, const std::string& key, std::size_t baseline) {
    const Entry* base = g.find(key, baseline);
    if (base == nullptr || !base->result->profile) {
        return "";
    }
    std::string html;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        // Profiles of different kinds count different things and have no meaningful difference, so
        // such a pair is passed over like a missing entry or profile.
        const Entry* other = g.find(key, c);
        if (c == baseline || other == nullptr || !other->result->profile ||
            other->result->profile->kind != base->result->profile->kind) {
            continue;
        }
        Explanation e = explain_profiles(*base->result->profile, *other->result->profile, {});
        // The names are set before explanation_chart is called, because it writes them into the
        // chart's title.
        e.program = base->result->program;
        e.case_name = base->result->case_name;
        e.baseline = g.configurations[baseline];
        e.other = g.configurations[c];
        html += "<figure><figcaption>where " + esc(e.other) + " differs from " + esc(e.baseline) + ", by function: " +
                esc(profile_caption(e)) + "</figcaption>" + explanation_chart(e, colour(c)) + "</figure>";
    }
    return html;
}

}  // namespace suite
