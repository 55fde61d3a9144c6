// `suite history report -o DIR`: the history as a folder of static pages
// that any web server can publish or a browser open from disk, fetching
// nothing. index.html shows every series (program/case x configuration x
// host x metric) as a small chart with its newest value and its state, the
// changed ones first, with filters; each series has a page of its own with
// the large chart, its change points, ranges to zoom to and the table of its
// points. Inline script only filters the overview and shows a point's
// details where the pointer or the keyboard focus is; without it every chart
// and table is there.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "analysis/history_series.hpp"

namespace suite {

// The series of one metric.
struct MetricSeries {
    Metric metric = Metric::cpu;
    std::vector<Series> series;
};

struct DashboardOptions {
    std::string control;                                 // the configuration the ratios are to; empty: none
    std::map<std::string, std::vector<std::string>> tags;  // program: its case table's tags, where known
    DetectionRule rule;                                  // what a judgement needs (min_points)
};

// One file of the dashboard: its name within the folder (letters, digits,
// '-' and '.' only, never a path) and its text.
struct DashboardFile {
    std::string name;
    std::string text;
};

// index.html first, then a page per series.
std::vector<DashboardFile> history_dashboard(const std::vector<MetricSeries>& all, const DashboardOptions& options);

// The page of a series: "s-<its names made safe>-<metric>-<hash of the
// names>.html". Only ASCII letters, digits and '-' come from the names, so
// that no name can lead outside the folder or collide with another's page.
std::string series_page_name(const SeriesKey& key, Metric metric);

}  // namespace suite
