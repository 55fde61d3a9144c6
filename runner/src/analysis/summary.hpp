// The figures a table shows for one case, derived from its raw samples.
#pragma once

#include <optional>
#include <vector>

#include "analysis/statistics.hpp"
#include "model/result_model.hpp"
#include "model/usage.hpp"

namespace suite {

struct CaseSummary {
    double median_wall_s = 0;
    Spread wall;
    double median_user_s = 0;
    double median_sys_s = 0;
    double median_cpu_s = 0;      // of user + system per run
    // Wall time over CPU time per run: about 1 for a program that ran
    // undisturbed, well above when it waited for a processor.
    double median_wall_per_cpu = 0;
    double max_wall_per_cpu = 0;
    long peak_rss_kb = 0;  // the highest peak of the counted runs
    double median_minor_faults = 0;
    double median_major_faults = 0;
    double median_voluntary_switches = 0;
    double median_involuntary_switches = 0;
};

// The usage figures of a summary (a CaseSummary, or a comparison row that
// holds the same ones), under the names Usage gives them, so that
// for_each_usage_field walks a summary as it walks a run: the median per
// run of each figure, and the highest of the peaks.
template <typename Summary>
auto usage_summary_of(Summary& s) {
    using Figures = UsageFigures<decltype((s.median_wall_s)), decltype((s.peak_rss_kb)),
                                 decltype((s.median_minor_faults))>;
    return Figures{s.median_wall_s,       s.median_user_s,       s.median_sys_s,
                   s.peak_rss_kb,         s.median_minor_faults, s.median_major_faults,
                   s.median_voluntary_switches, s.median_involuntary_switches};
}

// Needs at least one counted sample.
CaseSummary summarize(const std::vector<Sample>& samples);

// The median of the instructions that cachegrind counted, when measured.
std::optional<double> median_instructions(const CaseResult& r);

}  // namespace suite
