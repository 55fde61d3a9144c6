// The figures a table shows for one case, derived from its raw samples.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/statistics.hpp"
#include "model/result_model.hpp"
#include "model/summary_fields.hpp"

namespace suite {

// A case's summary over its counted runs: the figures for_each_summary_field
// lists, under its names, which say how each is computed.
struct CaseSummary {
    double median_wall_s = 0;
    double mad_wall_s = 0;
    double min_wall_s = 0;
    double max_wall_s = 0;
    double median_user_s = 0;
    double median_sys_s = 0;
    double median_cpu_s = 0;
    double median_wall_per_cpu = 0;
    double max_wall_per_cpu = 0;
    long peak_rss_kb = 0;  // the highest peak of the counted runs
    double median_minor_faults = 0;
    double median_major_faults = 0;
    double median_voluntary_switches = 0;
    double median_involuntary_switches = 0;
};

// The runs' values of one figure, in run order: a usage figure under its
// name, or one derived from the times. A run without it (no CPU time to
// divide by) adds no value.
std::vector<double> run_figure_values(const std::vector<Sample>& samples, const std::string& figure);

// One figure from the runs' values of another; zero when there are none.
double reduced(const std::vector<double>& values, Reduction by);

// Needs at least one counted sample.
CaseSummary summarize_case(const std::vector<Sample>& samples);

// The median of the instructions that cachegrind counted, when measured.
std::optional<double> median_instructions(const CaseResult& r);

}  // namespace suite
