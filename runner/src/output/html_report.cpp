/*
 * Builds the whole report as one HTML string. The loaded runs become entries, the entries become
 * groups, and each group becomes a section with its own ratios, put together from the summary,
 * warnings, method, header and case parts. The style sheet is written into the page itself. Text
 * taken from the runs is escaped here before it joins the markup.
 */
#include "output/html_report.hpp"

#include <algorithm>

#include "output/report_charts.hpp"
#include "output/report_groups.hpp"
#include "output/report_sections.hpp"
#include "output/text_table.hpp"

namespace suite {

namespace {

// The files the report is drawn from, each once, in order.
std::vector<std::string> files_of(const std::vector<LoadedRun>& runs) {
    // Several runs can come from one file; the search keeps the first mention and its place, so
    // origins a, a, b give "a, b".
    std::vector<std::string> files;
    for (const auto& r : runs) {
        if (std::find(files.begin(), files.end(), r.origin) == files.end()) {
            files.push_back(r.origin);
        }
    }
    return files;
}

// The title and the files the report is drawn from.
std::string introduction(const std::vector<LoadedRun>& runs) {
    return "<h1>Suite report</h1><p class=\"note\">From " + esc(joined(files_of(runs), ", ")) + ".</p>\n";
}

// How the ratios, intervals and verdicts above were made.
std::string method(const ReportOptions& options) {
    // Only the metric and the threshold are filled in; the rest is fixed prose, to be kept in step
    // with how ratios_of forms ratios, intervals and verdicts. A threshold of 0.05 reads as
    // "5.0%".
    return "<h3>Method</h3><p class=\"note\">Ratios compare <strong>" + esc(metric_description(options.metric)) +
           "</strong>: a configuration's over the baseline's (the first configuration); below 1 is " +
           "less. For configurations run interleaved with the baseline, a case's ratio is the median of the " +
           "ratios of the rounds, with a 95% interval over the rounds (bootstrap, at least the distribution-free " +
           "interval of the median), and over the blocks' medians too for runs in blocks; for runs recorded " +
           "separately, the ratio of the medians (of the ratios to each run's control, when both have one) with a " +
           "95% bootstrap interval, at least the interval over both runs' blocks when both ran in blocks, and with " +
           "neither no verdict (\"not interleaved: no verdict\"). A verdict needs " +
           "the interval to exclude 1 and a change beyond " + fixed(options.threshold * 100, 1) + "%. MAD is the " +
           "median absolute deviation of the wall times from their median.</p>\n";
}

// What changed comes first, the reader's question; then the warnings that
// qualify it, how it was measured, where, and the cases one by one.
std::string machine_section(const Group& g, const ReportOptions& options) {
    CompareOptions compare;
    compare.metric = options.metric;
    compare.threshold = options.threshold;
    // Computed once and handed to the summary and to each case, so both show the same figures.
    const Ratios ratios = ratios_of(g, compare);
    std::string html = "<section class=\"machine\"><h2>" + esc(g.title) + "</h2>";
    html += summary_section(g, ratios) + warnings_section(g, options.across_machines) + method(options);
    html += header_section(g);
    html += "<h3>Cases</h3>";
    // case_section takes the case's position in the group, not the case itself.
    for (std::size_t k = 0; k < g.cases.size(); ++k) {
        html += case_section(g, k, ratios, options.metric);
    }
    return html + "</section>\n";
}

}  // namespace

std::string html_report(const std::vector<LoadedRun>& runs, const ReportOptions& options) {
    const std::vector<Entry> entries = entries_of(runs);
    const std::vector<Group> groups = group_entries(entries, options.across_machines);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>Suite report</title><style>" +
                       std::string(report_style) + "</style></head><body>\n";
    html += introduction(runs);
    // Files without results still give a complete page that says so.
    if (groups.empty()) {
        html += "<p>The files hold no results.</p>";
    }
    for (const Group& g : groups) {
        html += machine_section(g, options);
    }
    return html + "</body></html>\n";
}

}  // namespace suite
