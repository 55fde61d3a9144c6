/*
 * Turns loaded runs into one self-contained HTML page, with the styles inline and the charts
 * written as SVG text. The runs are flattened into entries and grouped by machine, or into a
 * single group; each group's ratios are computed once and handed with the group to the section
 * builders. A configuration is known by its index in the group: 0 is the baseline, and the same
 * index picks its colour, its ratios and its table row. Groups only point into the runs and
 * entries, so both must outlive them. Text from the results is escaped where it enters the markup.
 */
#include "results/html_report.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "analysis/compare.hpp"
#include "analysis/statistics.hpp"
#include "results/measures.hpp"
#include "results/text_table.hpp"

namespace suite {

namespace {

using nlohmann::json;

// Covers element content and double-quoted attributes; a single quote passes through, so
// attributes built here must use double quotes. Apply it once per text, since a second pass would
// escape the ampersands of the first.
std::string esc(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

// Distinguishable for the colour-blind too; configurations beyond eight repeat.
std::string colour(std::size_t i) {
    static const char* palette[] = {"#0072b2", "#e69f00", "#009e73", "#cc79a7",
                                    "#56b4e9", "#d55e00", "#8a7a00", "#444444"};
    return palette[i % 8];
}

std::string num(double v) { return fixed(v, 1); }

// Strings lose their JSON quotes, arrays are flattened by recursion, and numbers, booleans and
// objects print as JSON. An array of "-O2", 3 and null reads "-O2, 3, none".
std::string text_of(const json& j) {
    if (j.is_string()) {
        return j.get<std::string>();
    }
    if (j.is_array()) {
        std::vector<std::string> parts;
        for (const auto& x : j) {
            parts.push_back(text_of(x));
        }
        return joined(parts, ", ");
    }
    return j.is_null() ? "none" : j.dump();
}

// A figure in the unit its measure has.
std::string format_figure(double v, const std::string& unit) {
    if (unit == "s") {
        return format_seconds(v);
    }
    if (unit == "bytes") {
        // Halves round away from zero: 1536 bytes is 1.5 KiB and goes on as 2.
        return format_kib(std::lround(v / 1024.0));
    }
    return format_count(v);
}

// Whether an entry has figures to show or compare. The null test comes first because Group::find
// returns null for a case that was not run; the samples test is there because a median needs at
// least one value.
bool usable(const Entry* e) { return e != nullptr && e->result->verified && !e->result->samples.empty(); }

std::vector<double> walls(const std::vector<Sample>& samples) {
    std::vector<double> w;
    for (const auto& s : samples) {
        w.push_back(s.wall_s);
    }
    return w;
}

// The runs of one machine (or of all, when compared across machines) with
// their configurations and cases in order of first appearance.
struct Group {
    std::string title;
    std::vector<const LoadedRun*> runs;
    std::vector<std::string> configurations;  // the first is the baseline
    // Grows in step with configurations, so one index serves both.
    std::vector<const Entry*> first_of;       // an entry of each configuration: its run and build
    std::vector<std::string> cases;           // "program/case"
    // The pointers lead into the entries given to group_entries.
    std::map<std::pair<std::string, std::string>, const Entry*> at;  // (case, configuration)

    // Null when that configuration has no entry for the case, so callers test the result before
    // using it.
    const Entry* find(const std::string& key, std::size_t configuration) const {
        const auto it = at.find({key, configurations[configuration]});
        return it == at.end() ? nullptr : it->second;
    }
};

// A linear search on a vector keeps the order of first appearance, which a set would lose.
void add_unique(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) {
        list.push_back(item);
    }
}

// The order of the entries decides the baseline: the first configuration met in a group gets index
// 0. Across machines the machine becomes part of the name, so "fast" run on m1 and m2 gives "fast
// on m1" and "fast on m2" in one group; otherwise it gives two groups that each hold "fast".
std::vector<Group> group_entries(const std::vector<Entry>& entries, bool across_machines) {
    std::vector<Group> groups;
    for (const auto& e : entries) {
        const std::string title = across_machines ? "all machines" : e.machine;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.title == title; });
        if (g == groups.end()) {
            groups.push_back({title, {}, {}, {}, {}, {}});
            // push_back may have moved the groups, which makes the iterator from the search stale.
            g = groups.end() - 1;
        }
        const std::string configuration = across_machines ? e.configuration + " on " + e.machine : e.configuration;
        if (std::find(g->runs.begin(), g->runs.end(), e.run) == g->runs.end()) {
            g->runs.push_back(e.run);
        }
        // Not add_unique, because first_of has to gain an element at the same moment.
        if (std::find(g->configurations.begin(), g->configurations.end(), configuration) == g->configurations.end()) {
            g->configurations.push_back(configuration);
            g->first_of.push_back(&e);
        }
        add_unique(g->cases, e.key());
        // For a repeated case and configuration the later entry takes the place, while first_of
        // keeps the first.
        g->at[{e.key(), configuration}] = &e;
    }
    return groups;
}

// Every configuration's ratio to the baseline, per case and as a geometric
// mean over the cases both verified; the baseline's own are empty.
struct Ratios {
    // Also empty where either side is unusable or the two had different arguments.
    std::vector<std::vector<std::optional<RatioEstimate>>> per_case;  // [case][configuration]
    std::vector<std::vector<bool>> enough;                            // enough runs for an interval
    std::vector<std::optional<RatioEstimate>> geometric_mean;
    std::vector<std::size_t> cases_in_mean;
    // Starts as true and stays so when no case was compared, so it means something only beside a
    // geometric_mean that is present.
    std::vector<bool> all_enough;
};

Ratios ratios_of(const Group& g) {
    const std::size_t nc = g.configurations.size();
    Ratios r;
    // Everything is sized for all cases and configurations up front, so the sections can index
    // without checks; what the loop does not fill stays empty.
    r.per_case.assign(g.cases.size(), std::vector<std::optional<RatioEstimate>>(nc));
    r.enough.assign(g.cases.size(), std::vector<bool>(nc, false));
    r.geometric_mean.assign(nc, std::nullopt);
    r.cases_in_mean.assign(nc, 0);
    r.all_enough.assign(nc, true);
    for (std::size_t c = 1; c < nc; ++c) {
        std::vector<std::pair<std::vector<double>, std::vector<double>>> pairs;
        // Maps a position in pairs back to its case. If only cases 0 and 2 qualify, it holds 0 and
        // 2, and boot.ratios[1] belongs to case 2.
        std::vector<std::size_t> which;
        for (std::size_t k = 0; k < g.cases.size(); ++k) {
            const Entry* base = g.find(g.cases[k], 0);
            const Entry* other = g.find(g.cases[k], c);
            // Different arguments mean different work, and a ratio between them would say nothing
            // about the configurations.
            if (usable(base) && usable(other) && base->result->args == other->result->args) {
                pairs.emplace_back(walls(base->result->samples), walls(other->result->samples));
                which.push_back(k);
            }
        }
        // All cases of a configuration go in together, because the geometric mean and its interval
        // are drawn from the whole set. With no pairs the loop and the mean below are skipped, so
        // the result is not read.
        const BootstrapResult boot = bootstrap_ratios(pairs);
        for (std::size_t i = 0; i < which.size(); ++i) {
            // Both sides must reach the minimum; many runs of one do not make up for few of the
            // other.
            const bool enough = pairs[i].first.size() >= min_runs_for_verdict &&
                                pairs[i].second.size() >= min_runs_for_verdict;
            r.per_case[which[i]][c] = boot.ratios[i];
            r.enough[which[i]][c] = enough;
            // A single case with too few runs takes the interval away from the whole mean.
            r.all_enough[c] = r.all_enough[c] && enough;
        }
        if (!which.empty()) {
            r.geometric_mean[c] = boot.geometric_mean;
            r.cases_in_mean[c] = which.size();
        }
    }
    return r;
}

// ---- charts --------------------------------------------------------------

constexpr double chart_width = 520;
constexpr double label_right = 122;  // configuration names end here
// The plot spans 310 units, from 130 to 440, and both bar charts map their scales onto it.
constexpr double plot_left = 130;
// A row's text starts 8 units further right, which leaves it 72 units up to chart_width.
constexpr double plot_right = 440;
// Holds a bar 14 units high with 5 free above and below.
constexpr double row_height = 24;

struct BarRow {
    std::string label;
    std::string colour;
    std::optional<double> value;     // none: nothing to draw
    std::optional<double> low, high; // the whisker, when there is one
    std::string text;                // shown right of the plot
};

// Only a viewBox is set, so the style sheet decides the displayed size. The title is escaped here
// and should arrive raw; the caller appends the content and the closing tag.
std::string svg_open(double height, const std::string& title) {
    return "<svg class=\"chart\" viewBox=\"0 0 " + num(chart_width) + " " + num(height) +
           "\" role=\"img\"><title>" + esc(title) + "</title>";
}

// Keeps long names out of the left margin: 17 bytes pass unchanged, 18 become the first 16 and an
// ellipsis. The tables carry the full name.
std::string clip_label(const std::string& label) {
    return label.size() <= 17 ? label : label.substr(0, 16) + "…";
}

// Horizontal bars from `origin` to each value, on the scale `x`, with ticks.
template <typename Scale>
std::string bar_chart(const std::vector<BarRow>& rows, double origin, const Scale& x,
                      const std::vector<std::pair<double, std::string>>& ticks, const std::string& title) {
    // Three rows end at 6 + 72 = 78 and make a chart 100 units high; the extra 22 hold the tick
    // labels.
    const double plot_bottom = 6 + row_height * static_cast<double>(rows.size());
    std::string svg = svg_open(plot_bottom + 22, title);
    // Ticks are drawn before the rows, so that bars and whiskers lie over the grid lines.
    for (const auto& [value, label] : ticks) {
        const double tx = x(value);
        // Exact comparison works because the callers pass the same constant, 0 or 1, as the origin
        // and as a tick.
        svg += "<line class=\"" + std::string(value == origin ? "origin" : "grid") + "\" x1=\"" + num(tx) +
               "\" y1=\"4\" x2=\"" + num(tx) + "\" y2=\"" + num(plot_bottom) + "\"/>";
        svg += "<text class=\"tick\" x=\"" + num(tx) + "\" y=\"" + num(plot_bottom + 16) +
               "\" text-anchor=\"middle\">" + esc(label) + "</text>";
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BarRow& row = rows[i];
        const double top = 6 + row_height * static_cast<double>(i);
        const double mid = top + row_height / 2;
        svg += "<text x=\"" + num(label_right) + "\" y=\"" + num(mid + 4) + "\" text-anchor=\"end\">" +
               esc(clip_label(row.label)) + "</text>";
        if (row.value) {
            // A ratio below 1 lies left of the origin, and a rect cannot have a negative width,
            // hence the minimum and the absolute difference. The floor of 1.5 units keeps a bar
            // visible when its value equals the origin, as the baseline's does.
            const double a = x(origin), b = x(*row.value);
            svg += "<rect x=\"" + num(std::min(a, b)) + "\" y=\"" + num(top + 5) + "\" width=\"" +
                   num(std::max(std::fabs(b - a), 1.5)) + "\" height=\"" + num(row_height - 10) + "\" fill=\"" +
                   row.colour + "\"/>";
        }
        if (row.low && row.high) {
            const double l = x(*row.low), h = x(*row.high);
            // One horizontal line from low to high, then a vertical cap at each end reaching 5
            // units above and below the middle.
            svg += "<path class=\"whisker\" d=\"M" + num(l) + " " + num(mid) + "H" + num(h) + "M" + num(l) + " " +
                   num(mid - 5) + "V" + num(mid + 5) + "M" + num(h) + " " + num(mid - 5) + "V" + num(mid + 5) +
                   "\"/>";
        }
        svg += "<text x=\"" + num(plot_right + 8) + "\" y=\"" + num(mid + 4) + "\">" + esc(row.text) + "</text>";
    }
    return svg + "</svg>";
}

// Ratios on a log scale symmetric about 1, so that twice as fast and twice
// as slow are bars of the same length.
std::string ratio_chart(const std::vector<BarRow>& rows, const std::string& title) {
    // The largest factor away from 1 in either direction, plus 8%. Values of 0.5 and 1.2 give 2 ×
    // 1.08 = 2.16, so the axis runs from about 0.46 to 2.16. Starting at 1.1 keeps tiny
    // differences from filling the plot and keeps the logarithm below above zero, as it is a
    // divisor.
    double reach = 1.1;
    for (const auto& r : rows) {
        for (const auto& v : {r.value, r.low, r.high}) {
            if (v && *v > 0) {
                reach = std::max(reach, std::max(*v, 1.0 / *v) * 1.08);
            }
        }
    }
    const double m = std::log(reach);
    auto x = [&](double v) {
        // A value of 1 gives t = 0.5, the middle at 285; reach gives 1 and its reciprocal 0. The
        // floor of 1e-12 keeps the logarithm finite for zero or negative values, which the clamp
        // then puts at the left edge.
        const double t = (std::log(std::max(v, 1e-12)) + m) / (2 * m);
        return plot_left + std::clamp(t, 0.0, 1.0) * (plot_right - plot_left);
    };
    std::vector<double> candidates = reach <= 1.3   ? std::vector<double>{0.8, 0.9, 1, 1.1, 1.25}
                                     : reach <= 2.6 ? std::vector<double>{0.5, 0.8, 1, 1.25, 2}
                                     : reach <= 12  ? std::vector<double>{0.1, 0.2, 0.5, 1, 2, 5, 10}
                                                    : std::vector<double>{0.01, 0.1, 1, 10, 100};
    std::vector<std::pair<double, std::string>> ticks;
    for (double t : candidates) {
        // A set can be wider than the axis: a reach of 1.5 picks the second one but keeps only
        // 0.8, 1 and 1.25. Without this test the scale would clamp the others onto the edges,
        // under wrong positions.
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
    // Starting at 1 keeps the scale from dividing by zero when no configuration has a value. The
    // amounts are in bytes, and the largest bar ends exactly at plot_right.
    double top = 1;
    for (const auto& r : rows) {
        top = std::max(top, r.value.value_or(0));
    }
    auto x = [&](double v) { return plot_left + v / top * (plot_right - plot_left); };
    return bar_chart(rows, 0.0, x, {{0.0, "0"}, {top, format_kib(std::lround(top / 1024))}}, title);
}

// Every run's wall time in the order the runs were made, warm-ups hollow:
// a trend across the runs shows as a slope.
std::string strip_chart(const Group& g, const std::string& key) {
    const double left = 70, right = chart_width - 10, top = 8, bottom = 128;
    // The infinities let the first run set both ends; they survive only when there are no runs,
    // which the return below catches.
    double lo = INFINITY, hi = -INFINITY;
    std::size_t positions = 0;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        // Presence is enough here, so the runs of an unverified entry are drawn as well.
        if (const Entry* e = g.find(key, c)) {
            // The axis is as long as the longest series; a configuration with fewer runs ends
            // earlier on it instead of being stretched.
            positions = std::max(positions, e->result->warmups.size() + e->result->samples.size());
            for (const auto* list : {&e->result->warmups, &e->result->samples}) {
                for (const auto& s : *list) {
                    lo = std::min(lo, s.wall_s);
                    hi = std::max(hi, s.wall_s);
                }
            }
        }
    }
    if (positions == 0) {
        return "";
    }
    // Times from 2 to 3 s get 0.08 s of room at either end. When all times are equal, 1% of the
    // value or at least a microsecond is used, because y divides by hi - lo.
    const double pad = hi > lo ? (hi - lo) * 0.08 : std::max(hi * 0.01, 1e-6);
    lo -= pad;
    hi += pad;
    auto x = [&](std::size_t i) {
        // A single run sits in the middle, since the general formula would divide by zero.
        return positions == 1 ? (left + right) / 2
                              : left + (right - left) * static_cast<double>(i) / static_cast<double>(positions - 1);
    };
    // SVG counts y downwards, so lo lands on bottom and hi on top.
    auto y = [&](double v) { return bottom - (v - lo) / (hi - lo) * (bottom - top); };
    std::string svg = svg_open(bottom + 22, key + ": wall time of every run, in run order");
    // Taking the padding off again puts the outer lines at the fastest and slowest measured times,
    // with the third halfway.
    for (double v : {lo + pad, (lo + hi) / 2, hi - pad}) {
        svg += "<line class=\"grid\" x1=\"" + num(left) + "\" y1=\"" + num(y(v)) + "\" x2=\"" + num(right) +
               "\" y2=\"" + num(y(v)) + "\"/><text class=\"tick\" x=\"" + num(left - 6) + "\" y=\"" + num(y(v) + 4) +
               "\" text-anchor=\"end\">" + esc(format_seconds(v)) + "</text>";
    }
    svg += "<text class=\"tick\" x=\"" + num((left + right) / 2) + "\" y=\"" + num(bottom + 18) +
           "\" text-anchor=\"middle\">run order (hollow: warm-up)</text>";
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const Entry* e = g.find(key, c);
        if (e == nullptr) {
            continue;
        }
        std::string line, dots;
        // Runs on from the warm-ups into the samples: after two warm-ups the first counted run is
        // at position 2.
        std::size_t i = 0;
        for (const auto* list : {&e->result->warmups, &e->result->samples}) {
            // The addresses tell the two lists apart, as the loop goes over pointers to them.
            const bool warmup = list == &e->result->warmups;
            for (const auto& s : *list) {
                const double px = x(i++), py = y(s.wall_s);
                line += (line.empty() ? "M" : "L") + num(px) + " " + num(py);
                // Dots are gathered apart from the line and appended after it, so that the line
                // does not cross the hollow ones.
                dots += "<circle cx=\"" + num(px) + "\" cy=\"" + num(py) + "\" r=\"3.5\" " +
                        (warmup ? "fill=\"#fff\" stroke=\"" + colour(c) + "\"" : "fill=\"" + colour(c) + "\"") +
                        "/>";
            }
        }
        svg += "<path class=\"trace\" stroke=\"" + colour(c) + "\" d=\"" + line + "\"/>" + dots;
    }
    return svg + "</svg>";
}

// ---- sections --------------------------------------------------------------

std::string interval_text(const std::optional<RatioEstimate>& r, bool enough) {
    // Empty without an estimate, which is also the baseline's case; otherwise the bounds to three
    // decimals, or the note when an interval would rest on too few runs.
    if (!r) {
        return "";
    }
    return enough ? "[" + fixed(r->low, 3) + ", " + fixed(r->high, 3) + "]" : "too few runs";
}

// Cells go in as HTML, so that they can hold a swatch or emphasis; callers escape plain text
// first.
std::string row(const std::vector<std::string>& cells, const char* tag = "td") {
    std::string html = "<tr>";
    for (const auto& c : cells) {
        html += std::string("<") + tag + ">" + c + "</" + tag + ">";
    }
    return html + "</tr>";
}

// The body is a string of finished rows, and each should have as many cells as there are headers.
// The wrapper lets a wide table scroll by itself instead of widening the page.
std::string table(const std::vector<std::string>& headers, const std::string& body, const std::string& cls = "") {
    return "<div class=\"scroll\"><table" + (cls.empty() ? "" : " class=\"" + cls + "\"") + "><thead>" +
           row(headers, "th") + "</thead><tbody>" + body + "</tbody></table></div>";
}

// Takes the same index as the charts, which makes the tables their legend.
std::string swatch(std::size_t c) { return "<span class=\"swatch\" style=\"background:" + colour(c) + "\"></span>"; }

// The metadata fields shown in their own places; every other one is a
// condition of the run and listed as it is.
bool shown_elsewhere(const std::string& field) {
    // A name added here disappears from the Conditions table, so it needs another place in the
    // report or readers will not see it.
    static const std::set<std::string> fields{"date_utc", "host", "cpu_model", "logical_cpus", "kernel",
                                              "size",     "runs", "warmups",   "build",        "env",
                                              "commit",   "commit_dirty"};
    return fields.count(field) != 0;
}

// Returned by value, since the fallback is a temporary. It is an empty object and not null because
// value() throws on anything but an object.
json build_of(const Entry& e) { return e.config != nullptr ? e.config->build : json::object(); }

std::string header_section(const Group& g) {
    std::string html;
    std::string machines;
    // Compares the whole line: several runs of one machine give one item, but a different kernel
    // gives a second.
    std::set<std::string> seen;
    for (const auto* run : g.runs) {
        const json& m = run->report.metadata;
        // The defaults are json values so that value() hands back whatever type the field has; a
        // plain string default would throw on a number such as logical_cpus.
        const std::string line = text_of(m.value("host", json("unknown host"))) + ": " +
                                 text_of(m.value("cpu_model", json("unknown CPU"))) + ", " +
                                 text_of(m.value("logical_cpus", json("?"))) + " logical CPUs, " +
                                 text_of(m.value("kernel", json("unknown kernel")));
        if (seen.insert(line).second) {
            machines += "<li>" + esc(line) + "</li>";
        }
    }
    html += "<h3>Machine</h3><ul class=\"facts\">" + machines + "</ul>";

    std::string builds;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const Entry& e = *g.first_of[c];
        const json& m = e.run->report.metadata;
        const json build = build_of(e);
        // The type is checked because commit may be present without being a string. substr leaves
        // a hash shorter than 12 characters whole.
        const std::string commit = build.contains("commit") && build["commit"].is_string()
                                       ? build["commit"].get<std::string>().substr(0, 12) +
                                             (build.value("commit_dirty", false) ? " (modified)" : "")
                                       : "unknown";
        // The build columns come from the configuration's first entry, and size, counts and date
        // from the run that entry belongs to. The cells must keep the order of the headers below.
        builds += row({swatch(c) + esc(g.configurations[c]) + (c == 0 ? " <em>(baseline)</em>" : ""),
                       esc(text_of(build.value("compiler", json("?")))), esc(text_of(build.value("flags", json("")))),
                       esc(commit), esc(e.config != nullptr ? joined(e.config->env, " ") : ""),
                       esc(text_of(m.value("size", json("?")))),
                       esc(text_of(m.value("runs", json("?"))) + " + " + text_of(m.value("warmups", json("?")))),
                       esc(text_of(m.value("date_utc", json("?")))), esc(e.run->origin)});
    }
    html += "<h3>Configurations</h3>" +
            table({"configuration", "compiler", "flags", "commit", "environment", "size", "runs + warm-ups",
                   "date (UTC)", "file"},
                  builds);

    std::string conditions;
    // Listed per run without merging, so that a condition that differs between two files can be
    // seen.
    for (const auto* run : g.runs) {
        for (const auto& item : run->report.metadata.items()) {
            if (!shown_elsewhere(item.key())) {
                conditions += row({esc(run->origin), esc(item.key()), esc(text_of(item.value()))});
            }
        }
    }
    if (!conditions.empty()) {
        html += "<h3>Conditions</h3>" + table({"file", "condition", "value"}, conditions);
    }
    return html;
}

// Returns plain text, which html_report escapes. An empty list makes the page say that every case
// verified everywhere, so whatever contradicts that has to add a line here.
std::vector<std::string> warnings_of(const Group& g, bool across) {
    std::vector<std::string> w;
    if (across) {
        w.push_back("Runs from different machines are compared with one another: differences include the machines'.");
    }
    std::set<std::string> sizes;
    for (const auto* run : g.runs) {
        const json& m = run->report.metadata;
        // A missing size counts as "?", so a run without one beside a run with one also brings up
        // the warning about sizes.
        sizes.insert(text_of(m.value("size", json("?"))));
        // A missing count reads as 0 and is passed over, not reported as too few.
        const int runs = m.value("runs", 0);
        if (runs > 0 && runs < static_cast<int>(min_runs_for_verdict)) {
            w.push_back(run->origin + ": " + counted(runs, "counted run") + " per case, too few for an interval.");
        }
    }
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const json build = build_of(*g.first_of[c]);
        if (build.value("sanitized", false)) {
            w.push_back(g.configurations[c] + ": a sanitizer build; its times say little about a normal build.");
        }
        if (build.value("commit_dirty", false)) {
            w.push_back(g.configurations[c] + ": built from a source tree with uncommitted changes.");
        }
    }
    if (sizes.size() > 1) {
        std::vector<std::string> list(sizes.begin(), sizes.end());
        w.push_back("The runs were made at different sizes: " + joined(list, ", ") + ".");
    }
    for (const auto& key : g.cases) {
        for (std::size_t c = 0; c < g.configurations.size(); ++c) {
            const Entry* e = g.find(key, c);
            // Null is handled first because the next branch reads the result through the pointer.
            if (e == nullptr) {
                w.push_back(key + ": not run in " + g.configurations[c] + ".");
            } else if (!e->result->verified) {
                w.push_back(key + " in " + g.configurations[c] + ": not verified: " +
                            (e->result->failure.empty() ? "no verified runs" : e->result->failure));
            }
        }
    }
    return w;
}

std::string summary_section(const Group& g, const Ratios& r) {
    std::vector<BarRow> bars;
    std::string body;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        // Empty for the baseline and for a configuration that shares no comparable case with it;
        // the baseline flag tells the two apart.
        const auto& gm = r.geometric_mean[c];
        const bool baseline = c == 0;
        // The baseline's bar is set to 1 by hand, as ratios_of leaves index 0 empty. The others
        // start without a bar and get one only from an estimate.
        BarRow bar{g.configurations[c], colour(c), baseline ? std::optional<double>(1.0) : std::nullopt, {}, {}, ""};
        std::string verdict = baseline ? "baseline" : "nothing to compare";
        if (gm) {
            bar.value = gm->ratio;
            // A whisker from too few runs would look as firm as a real one, so the bar then stands
            // alone.
            if (r.all_enough[c]) {
                bar.low = gm->low;
                bar.high = gm->high;
            }
            verdict = verdict_for(*gm, r.all_enough[c]);
        }
        bar.text = baseline ? "baseline" : gm ? fixed(gm->ratio, 3) : "–";
        bars.push_back(bar);
        // Shows how many cases the mean rests on, which can be fewer than the group has.
        const std::size_t n = baseline ? 0 : r.cases_in_mean[c];
        body += row({swatch(c) + esc(g.configurations[c]), baseline ? "" : std::to_string(n),
                     baseline ? "1" : gm ? fixed(gm->ratio, 3) : "–",
                     baseline ? "" : interval_text(gm, r.all_enough[c]), esc(verdict)});
    }
    return "<h3>Geometric mean of the ratios to the baseline</h3>" +
           ratio_chart(bars, "geometric mean of each configuration's ratio to the baseline") +
           table({"configuration", "cases", "geometric mean", "95% interval", "verdict"}, body);
}

// Builds one case from the group's entries and row k of the ratios. A configuration that did not
// run or failed still gets a row, so that the gap shows.
std::string case_section(const Group& g, std::size_t k, const Ratios& r) {
    const std::string& key = g.cases[k];
    std::string args;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        if (const Entry* e = g.find(key, c)) {
            // Taken from the first configuration that has the case. Another may have used
            // different arguments; its ratio is then missing, as ratios_of leaves such pairs out.
            args = joined(e->result->args);
            break;
        }
    }
    std::string html = "<section class=\"case\" id=\"" + esc(key) + "\"><h3>" + esc(key) + "</h3><p class=\"args\">" +
                       (args.empty() ? "no arguments" : "arguments: <code>" + esc(args) + "</code>") + "</p>";

    // The measures beyond time and memory that any configuration has, in order.
    std::vector<std::string> extra;
    // Stays empty for an unusable entry, and the row loop below relies on that to recognise one.
    std::vector<std::vector<Measure>> measures(g.configurations.size());
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const Entry* e = g.find(key, c);
        if (usable(e)) {
            measures[c] = measures_of(*e->result);
            // Positions 0, 1 and 2 are wall time, CPU time and peak memory, which the rows below
            // read by index. A change of that order in measures_of would put figures under the
            // wrong headings.
            for (std::size_t i = 3; i < measures[c].size(); ++i) {
                // Collects the names over all configurations before a row is written, so that
                // every row gets the same columns.
                add_unique(extra, measures[c][i].name);
            }
        }
    }

    std::vector<BarRow> ratio_bars, memory_bars;
    std::string body;
    for (std::size_t c = 0; c < g.configurations.size(); ++c) {
        const auto& ms = measures[c];
        const auto& ratio = r.per_case[k][c];
        const bool enough = r.enough[k][c];
        BarRow bar{g.configurations[c], colour(c), {}, {}, {}, "–"};
        // The baseline counts as 1 only when it has measures itself; otherwise it keeps the dash
        // and no bar.
        if (c == 0 && !ms.empty()) {
            bar.value = 1.0;
            bar.text = "baseline";
        } else if (ratio) {
            bar.value = ratio->ratio;
            bar.text = fixed(ratio->ratio, 3);
            if (enough) {
                bar.low = ratio->low;
                bar.high = ratio->high;
            }
        }
        ratio_bars.push_back(bar);
        BarRow memory{g.configurations[c], colour(c), {}, {}, {}, "–"};
        std::vector<std::string> cells{swatch(c) + esc(g.configurations[c])};
        if (ms.empty()) {
            const Entry* e = g.find(key, c);
            cells.push_back(e == nullptr ? "not run" : "FAILED");
            // Fills up to the nine fixed columns plus the extra ones: with two extra measures, the
            // two cells present are followed by nine dashes.
            cells.resize(9 + extra.size(), "–");
        } else {
            // The maximum and not the median, because a peak is about the most memory a run
            // needed.
            memory.value = ms[2].max;
            memory.text = format_figure(ms[2].max, "bytes");
            // Eight cells after the name, in the order of the fixed headers below.
            cells.insert(cells.end(), {esc(format_seconds(ms[0].median)), esc("±" + format_seconds(ms[0].mad)),
                                       esc(format_seconds(ms[0].min) + " – " + format_seconds(ms[0].max)),
                                       esc(format_seconds(ms[1].median)), esc(format_figure(ms[2].max, "bytes")),
                                       c == 0 ? "1" : ratio ? fixed(ratio->ratio, 3) : "–",
                                       c == 0 ? "" : interval_text(ratio, enough),
                                       std::to_string(ms[0].values.size())});
            for (const auto& name : extra) {
                // Looked up by name, since another configuration may have the measure at a
                // different position or not at all.
                auto m = std::find_if(ms.begin(), ms.end(), [&](const Measure& x) { return x.name == name; });
                cells.push_back(m == ms.end() ? "–" : esc(format_figure(m->median, m->unit)));
            }
        }
        memory_bars.push_back(memory);
        body += row(cells);
    }
    // Nine fixed headers; adding one also means changing the 9 in the resize above and the cells
    // of a normal row.
    std::vector<std::string> headers{"configuration", "median wall", "MAD",  "min – max", "median CPU",
                                     "peak RSS",      "ratio",       "95% interval", "runs"};
    for (const auto& name : extra) {
        headers.push_back(esc(name) + " (median)");
    }
    html += "<div class=\"charts\"><figure><figcaption>ratio of median wall time to the baseline (log scale, 95% "
            "interval)</figcaption>" +
            ratio_chart(ratio_bars, key + ": ratio to the baseline") + "</figure><figure><figcaption>wall time of " +
            "every run, in run order</figcaption>" + strip_chart(g, key) +
            "</figure><figure><figcaption>peak resident memory</figcaption>" +
            memory_chart(memory_bars, key + ": peak resident memory") + "</figure></div>";
    // The class right-aligns every column but the first, so that digits line up.
    html += table(headers, body, "numbers");
    return html + "</section>";
}

// The class names must match those the builders write, such as whisker, trace, numbers and swatch;
// a rename on one side silently loses the styling. The bars' fill colours are not here but come
// from colour().
const char* style = R"(
:root{color-scheme:light}
body{font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:#1b1b1b;background:#fff;
 max-width:64rem;margin:0 auto;padding:0.75rem 1rem 2rem}
h1{font-size:1.5rem;margin:0.5rem 0}
h2{font-size:1.25rem;margin:2rem 0 0.5rem;border-bottom:2px solid #1b1b1b}
h3{font-size:1.05rem;margin:1.25rem 0 0.4rem}
p.note,p.args{color:#444;margin:0.25rem 0}
ul.facts,ul.warnings{margin:0.25rem 0;padding-left:1.25rem}
ul.warnings li{color:#8a3b00}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;margin:0.4rem 0;font-size:0.9rem}
th,td{border-bottom:1px solid #ddd;padding:0.2rem 0.6rem;text-align:left;white-space:nowrap;vertical-align:top}
table.numbers td:not(:first-child){text-align:right;font-variant-numeric:tabular-nums}
.swatch{display:inline-block;width:0.8em;height:0.8em;margin-right:0.4em;border-radius:2px;vertical-align:-0.05em}
.charts{display:grid;grid-template-columns:repeat(auto-fit,minmax(22rem,1fr));gap:0.5rem 1.5rem}
figure{margin:0}
figcaption{font-size:0.8rem;color:#555}
svg.chart{width:100%;max-width:36rem;height:auto;display:block;font-size:13px;fill:#1b1b1b}
svg .grid{stroke:#ddd;stroke-width:1}
svg .origin{stroke:#1b1b1b;stroke-width:1.2}
svg .tick{font-size:11px;fill:#555}
svg .whisker{stroke:#1b1b1b;stroke-width:1.5;fill:none}
svg .trace{fill:none;stroke-width:1.2;stroke-opacity:0.6}
section.case{border-top:1px solid #ccc;margin-top:1rem}
@media (max-width:40rem){body{font-size:14px;padding:0.5rem}.charts{grid-template-columns:minmax(0,1fr)}}
@media print{body{max-width:none;font-size:11px}section.case,figure,table{break-inside:avoid}
 .scroll{overflow:visible}a{color:inherit;text-decoration:none}}
)";

}  // namespace

std::string html_report(const std::vector<LoadedRun>& runs, const ReportOptions& options) {
    // Kept in a local for the whole function because the groups hold pointers to its elements; it
    // must not be changed or moved while they are in use.
    const std::vector<Entry> entries = entries_of(runs);
    const std::vector<Group> groups = group_entries(entries, options.across_machines);
    std::vector<std::string> files;
    for (const auto& r : runs) {
        // Several runs with the same origin name it once.
        add_unique(files, r.origin);
    }
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>Suite report</title><style>" +
                       std::string(style) + "</style></head><body>\n";
    html += "<h1>Suite report</h1><p class=\"note\">From " + esc(joined(files, ", ")) +
            ". Ratios are a configuration's median wall time over the baseline's (the first configuration): "
            "below 1 is faster. Whiskers are 95% bootstrap intervals over the raw runs; MAD is the median absolute "
            "deviation of the wall times from their median.</p>\n";
    // A group is made only for an entry, so no groups means no entries.
    if (groups.empty()) {
        html += "<p>The files hold no results.</p>";
    }
    for (const Group& g : groups) {
        // The summary and the cases share this one result, so their figures agree and the
        // resampling is not repeated.
        const Ratios ratios = ratios_of(g);
        html += "<section class=\"machine\"><h2>" + esc(g.title) + "</h2>";
        html += header_section(g);
        // Placed ahead of the figures, so that doubts about them are read first.
        const auto warnings = warnings_of(g, options.across_machines);
        html += "<h3>Warnings</h3>";
        if (warnings.empty()) {
            html += "<p class=\"note\">None: every case verified in every configuration.</p>";
        } else {
            html += "<ul class=\"warnings\">";
            for (const auto& w : warnings) {
                html += "<li>" + esc(w) + "</li>";
            }
            html += "</ul>";
        }
        html += summary_section(g, ratios);
        html += "<h3>Cases</h3>";
        for (std::size_t k = 0; k < g.cases.size(); ++k) {
            html += case_section(g, k, ratios);
        }
        html += "</section>\n";
    }
    return html + "</body></html>\n";
}

}  // namespace suite
