/*
 * Turns history series into text three ways: the table of `show`, the log lines of `check`, and
 * the CSV and JSON of `export`. The table and the log share the same percent format, while the
 * export writers print plain numbers for other programs and are chosen by name from a format
 * table. The flagged and unjudged entries point into the caller's vector of series, which must
 * stay alive and unchanged until their text is made.
 */
#include "output/history_text.hpp"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "analysis/statistics.hpp"

#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "output/text_table.hpp"

namespace suite {

namespace {

// Commits are long; their first twelve characters name them in a table.
std::string short_revision(const std::string& revision) { return truncated(revision, 12); }

// The newest change point and how many came before it: a list of them
// would not fit in the table's width (`report` lists them all).
std::string change_list(const Series& s) {
    // A change's `index` is a position in the series' points, which gives the revision it starts
    // at. With three changes, the last at a ratio of 1.05, the cell holds that revision, "+5.0%"
    // and "(2 before)".
    if (s.changes.empty()) {
        return "none";
    }
    const ChangePoint& c = s.changes.back();
    const std::size_t earlier = s.changes.size() - 1;
    return short_revision(s.points[c.index].revision) + " " + change_percent(c.change.ratio) +
           (earlier > 0 ? " (" + std::to_string(earlier) + " before)" : "");
}

// A figure a table cell can hold: fixed decimals below a million, else
// three significant digits in scientific notation (a ratio to a control of
// 1e-300 s would otherwise take hundreds of digits); with `small`, also a
// figure the decimals would show as 0 (a ratio, not a change in percent).
std::string bounded_number(double value, int decimals, bool small) {
    // With three decimals the zero limit is 0.0005: 0.0004 prints as "0.0004" if `small` is set
    // and as "0.000" if not. A true 0 keeps its decimals, and 2500000 becomes "2.5e+06". NaN fails
    // the size comparison and so also takes the short form, without a long expansion.
    const double size = std::fabs(value);
    const bool shown_as_zero = value != 0 && size < 0.5 * std::pow(10.0, -decimals);
    if (size < 1e6 && !(small && shown_as_zero)) {
        return fixed(value, decimals);
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", value);
    return buffer;
}

std::vector<std::string> series_row(const Series& s, const HistoryTableOptions& o) {
    // A series without points has no latest figure to compute, so it leaves before latest_change.
    // Its last cell refers to the list that history_table puts under the table. Both returns must
    // give nine cells in the order of the headings.
    if (s.points.empty()) {
        return {s.key.program, s.key.case_name, s.key.configuration, s.key.machine, "0", "-", "-", "-",
                "not judged (below)"};
    }
    const LatestChange latest = latest_change(s, o.window);
    const auto optional_percent = [](const std::optional<double>& r) { return r ? change_percent(*r) : "-"; };
    return {s.key.program,
            s.key.case_name,
            s.key.configuration,
            s.key.machine,
            std::to_string(s.points.size()),
            s.points.empty() ? "-" : series_figure(latest.latest, o.metric, s.against_control),
            optional_percent(latest.vs_previous),
            optional_percent(latest.vs_before_change),
            change_list(s)};
}

}  // namespace

// A negative number brings its own minus sign, so only the plus is added: 1.031 gives "+3.1%" and
// exactly 1 gives "+0.0%". Tiny changes may round to zero here, as `small` is off.
std::string change_percent(double ratio) {
    const double percent = (ratio - 1) * 100;
    return (percent >= 0 ? "+" : "") + bounded_number(percent, 1, false) + "%";
}

// A ratio has no unit, so it is handled before the metric is looked at: 1.0134 shows as "1.013x"
// whatever was measured. Memory figures are in KiB and are rounded to a whole number first.
std::string series_figure(double value, Metric metric, bool ratio) {
    if (ratio) {
        return bounded_number(value, 3, true) + "x";
    }
    switch (metric) {
        case Metric::rss: return format_kib(std::lround(value));
        case Metric::instructions:
        case Metric::cycles: return format_count(value);
        default: return format_seconds(value);
    }
}

std::string history_table(const std::vector<Series>& series, const HistoryTableOptions& o) {
    TextTable table({"program", "case", "configuration", "machine", ">points", ">latest", ">vs previous",
                     ">vs before change", "newest change point"});
    // Only series without points are explained here, since the table shows figures and judges
    // nothing; the default rule is therefore enough to ask for the reason.
    std::vector<UnjudgedSeries> empty;
    for (const auto& s : series) {
        table.add(series_row(s, o));  // both forms escape every cell themselves
        if (s.points.empty()) {
            empty.push_back({&s, unjudged_reason(s, DetectionRule{}, o.metric, o.control)});
        }
    }
    return (o.markdown ? table.markdown() : table.plain(text_width, 4)) + unjudged_text(empty, o.markdown);
}

// A series with several recent changes gives one entry for each. The entries keep the address of
// the series, so do not pass a temporary vector.
std::vector<FlaggedChange> changes_at_newest(const std::vector<Series>& series, std::size_t within) {
    std::vector<FlaggedChange> flagged;
    for (const auto& s : series) {
        for (const auto& c : recent_changes(s, within)) {
            flagged.push_back({&s, c});
        }
    }
    return flagged;
}

// The name is raw text: callers escape it for a terminal or for Markdown when they build the line.
std::string series_name(const SeriesKey& key) {
    return key.program + (key.case_name.empty() ? "" : "/" + key.case_name) + " " + key.configuration + " on " +
           key.machine;
}

std::vector<UnjudgedSeries> unjudged_series(const std::vector<Series>& series, const DetectionRule& rule,
                                            Metric metric, const std::string& control) {
    std::vector<UnjudgedSeries> unjudged;
    for (const auto& s : series) {
        // An empty reason means that the series can be judged.
        std::string reason = unjudged_reason(s, rule, metric, control);
        if (!reason.empty()) {
            unjudged.push_back({&s, std::move(reason)});
        }
    }
    return unjudged;
}

std::string check_text(const std::vector<FlaggedChange>& flagged, std::size_t judged,
                       const std::vector<UnjudgedSeries>& unjudged, double threshold) {
    std::string text = changes_text(flagged);
    // Without a judged series the all-clear line is left out, since nothing was looked at. The
    // threshold is a fraction: 0.02 reads as "2.0%".
    if (flagged.empty() && judged > 0) {
        text += "no change beyond " + fixed(threshold * 100, 1) + "% at the newest revisions of " +
                counted(static_cast<long>(judged), "series", "series") + "\n";
    }
    return text + unjudged_text(unjudged, false);
}

std::string unjudged_text(const std::vector<UnjudgedSeries>& unjudged, bool markdown) {
    if (unjudged.empty()) {
        return "";
    }
    // Markdown needs the blank line before the list, and the leading one parts this text from the
    // table above it. Each line is escaped after it is put together, which covers the names and
    // the reason alike.
    std::string text = (markdown ? "\n" : "") + counted(static_cast<long>(unjudged.size()), "series", "series") +
                       " could not be judged:\n" + (markdown ? "\n" : "");
    for (const auto& u : unjudged) {
        const std::string line = series_name(u.series->key) + ": " + u.reason;
        text += markdown ? "- " + markdown_text(line) + "\n" : "  " + terminal_line(line) + "\n";
    }
    return text;
}

std::string changes_text(const std::vector<FlaggedChange>& flagged) {
    std::string text;
    // The ratio and both ends of its interval go through the same percent format. The revision is
    // written in full, unlike in the table, so it can be looked up from the log.
    for (const auto& f : flagged) {
        const auto& c = f.change;
        text += terminal_line(series_name(f.series->key) + ": " + verdict_name(c.verdict) + " by " +
                              change_percent(c.change.ratio) + " (interval " + change_percent(c.change.low) + " to " +
                              change_percent(c.change.high) + ") from revision " +
                              f.series->points[c.index].revision) +
                "\n";
    }
    return text;
}

}  // namespace suite

namespace suite {

namespace {

std::string measure_name(Metric metric, bool ratio) {
    if (ratio) {
        return metric_name(metric) + "_ratio_to_control";
    }
    switch (metric) {
        case Metric::rss: return "rss_kb";
        case Metric::instructions: return "instructions";
        default: return metric_name(metric) + "_s";
    }
}

// Nine significant digits, so a third is written as 0.333333333; unlike the store's own number
// text, this does not bring each double back exactly.
std::string csv_number(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// The cells follow the order of the heading row, and a series without points adds no row. Lowest
// and highest are read through the iterators of minmax_element, so a point must hold at least one
// value.
std::string history_csv(const std::vector<Series>& series, Metric metric) {
    std::string text =
        csv_row({"machine", "program", "case", "configuration", "revision", "measure", "runs", "median", "lowest",
                 "highest", "started", "file"});
    for (const auto& s : series) {
        for (const auto& p : s.points) {
            const auto range = std::minmax_element(p.values.begin(), p.values.end());
            text += csv_row({csv_text(s.key.machine), csv_text(s.key.program), csv_text(s.key.case_name),
                             csv_text(s.key.configuration), csv_text(p.revision),
                             measure_name(metric, s.against_control), std::to_string(p.values.size()),
                             csv_number(median(p.values)), csv_number(*range.first), csv_number(*range.second),
                             csv_text(p.ran_utc), csv_text(p.file)});
        }
    }
    return text;
}

std::string history_bmf(const std::vector<Series>& series, Metric metric) {
    // Revisions in the order of the first series that has them; the runs of
    // a revision's points (one per recorded run) pooled, as the format has
    // one value per revision.
    using Key = std::pair<std::string, std::string>;  // revision, machine
    std::vector<Key> order;
    std::map<Key, std::map<std::string, std::vector<double>>> by_revision;
    std::map<std::string, std::string> measures;  // a series' name: its measure
    for (const auto& s : series) {
        const std::string name = s.key.program + "/" + s.key.case_name + "@" + s.key.configuration;
        measures[name] = measure_name(metric, s.against_control);
        for (const auto& p : s.points) {
            const Key key{p.revision, s.key.machine};
            // The test must come before the line that fills the map, because operator[] creates
            // the entry. `order` keeps the sequence in which keys were first met, which the sorted
            // map loses.
            if (by_revision.count(key) == 0) {
                order.push_back(key);
            }
            auto& values = by_revision[key][name];
            // Pooling joins the values themselves: two points of 5 and 3 runs give the median of 8
            // values, not a median of two medians.
            values.insert(values.end(), p.values.begin(), p.values.end());
        }
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& key : order) {
        nlohmann::json results = nlohmann::json::object();
        for (const auto& [name, values] : by_revision[key]) {
            const auto range = std::minmax_element(values.begin(), values.end());
            results[name][measures[name]] = {
                {"value", median(values)}, {"lower_value", *range.first}, {"upper_value", *range.second}};
        }
        list.push_back({{"revision", key.first}, {"machine", key.second}, {"results", results}});
    }
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them.
    return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

const FormatTable<SeriesWriter>& history_export_formats() {
    static const FormatTable<SeriesWriter> formats{
        {"bmf", "per revision and machine, each series' median and its lowest and highest run, as JSON",
         history_bmf},
        {"csv", "a row per point of each series: its median, lowest and highest run", history_csv},
    };
    return formats;
}

// The format's name selects the writer from the table, so a new format needs no change here.
std::string history_export(const std::vector<Series>& series, Metric metric, const std::string& format) {
    return find_format(history_export_formats(), format).write(series, metric);
}

}  // namespace suite
