// The sections of the HTML report for one machine's runs: what ran where and
// how, the warnings, the geometric means, and a section per case.
#pragma once

#include <string>

#include "analysis/paired.hpp"
#include "output/report_groups.hpp"

namespace suite {

// The page's stylesheet.
extern const char* const report_style;

// Machine, configurations (builds, environments, sizes) and other conditions.
std::string header_section(const Group& g);
// Unverified or missing cases, sanitizer builds, modified sources, too few runs, mixed sizes.
std::string warnings_section(const Group& g, bool across_machines);
// What changed: each configuration's geometric mean of its ratios to the
// baseline, then the cases with a verdict of change, largest first, each
// linking to its section, then the chart of the geometric means.
std::string summary_section(const Group& g, const Ratios& r);
// One case: its ratios, its runs of the metric in run order, peak memory, a table of its figures and
// verdict, and one of the counts its runs recorded.
std::string case_section(const Group& g, std::size_t k, const Ratios& r, Metric metric);

}  // namespace suite
