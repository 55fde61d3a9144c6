// The text of `suite history show` and `check`: a table per store, each row
// a series, and the changes a CI job fails on.
#pragma once

#include <string>
#include <vector>

#include "analysis/history_series.hpp"
#include "output/format_table.hpp"

namespace suite {

// "+3.1%", "-0.4%", "+0.0%" for a ratio.
std::string change_percent(double ratio);
// A series' newest figure as the metric shows it ("1.234 s", "15.2 MiB",
// "1.013x" for a ratio to the control).
std::string series_figure(double value, Metric metric, bool ratio);

struct HistoryTableOptions {
    Metric metric = Metric::cpu;
    std::size_t window = 5;
    bool markdown = false;
    std::string control;  // named when a series has no ratio to it
};
// One row per series; the table fits in text_width columns.
std::string history_table(const std::vector<Series>& series, const HistoryTableOptions& options);

// A change that a `check` fails on, named for the log of a CI job.
struct FlaggedChange {
    const Series* series = nullptr;
    ChangePoint change;
};
std::vector<FlaggedChange> changes_at_newest(const std::vector<Series>& series, std::size_t within);
// A line per change.
std::string changes_text(const std::vector<FlaggedChange>& flagged);

// A series `check` cannot judge, and why.
struct UnjudgedSeries {
    const Series* series = nullptr;
    std::string reason;
};
std::vector<UnjudgedSeries> unjudged_series(const std::vector<Series>& series, const DetectionRule& rule,
                                            Metric metric, const std::string& control);
// "N series could not be judged:" and a line per series with its reason
// (a Markdown list for a pull-request comment); empty when there is none.
std::string unjudged_text(const std::vector<UnjudgedSeries>& unjudged, bool markdown);
// The changes, or that there is none among the `judged` series; then the
// series that could not be judged, each with its reason.
std::string check_text(const std::vector<FlaggedChange>& flagged, std::size_t judged,
                       const std::vector<UnjudgedSeries>& unjudged, double threshold);

// "dendra/depth_16 baseline on node07"
std::string series_name(const SeriesKey& key);

}  // namespace suite

namespace suite {

// `history export`: csv, one row per point (one recorded run: machine, program, case,
// configuration, revision, runs, median, lowest, highest); bmf, a list of
// revisions, each {"revision", "machine", "results": {"<program>/<case>@<configuration>":
// {"<measure>": {"value", "lower_value", "upper_value"}}}}: the median and the
// lowest and highest run, as `suite export --format bmf` gives for one file.
std::string history_export(const std::vector<Series>& series, Metric metric, const std::string& format);

using SeriesWriter = std::string (*)(const std::vector<Series>& series, Metric metric);
// The formats of `history export`: a new one is a row here and its writer
// in history_text.cpp.
const FormatTable<SeriesWriter>& history_export_formats();

}  // namespace suite
