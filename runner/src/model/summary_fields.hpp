// The figures over a case's counted runs, each named once with its unit and
// how it is computed: the case's summary (the result file's "summary", the
// run, fault and comparison tables), and the measures the exports carry.
//
// Each reduces one figure of a run: a usage figure under its name in
// for_each_usage_field, or one derived from the times (run_cpu_figure,
// run_wall_per_cpu_figure). A figure over the runs is a line here; the
// summary, the result file's writer and the exporters walk these lists.
#pragma once

#include "model/usage.hpp"

namespace suite {

// How the counted runs' values of one figure become one figure.
enum class Reduction {
    median,
    mad,  // median absolute deviation from the median (unscaled)
    lowest,
    highest,
};

// Figures of a run derived from its usage, reduced as its usage figures are.
constexpr const char* run_cpu_figure = "cpu_s";  // user + system
// Wall time over CPU time: about 1 for a program that ran undisturbed, well
// above when it waited for a processor. A run without CPU time has none.
constexpr const char* run_wall_per_cpu_figure = "wall_per_cpu";

struct SummaryField {
    const char* name;  // in the result file's summary, and the member of CaseSummary
    const char* of;    // the runs' figure it reduces
    Reduction by;
    UsageUnit unit;
};

// Calls visit(field, summary.figure...) once per figure of a case's summary,
// in order, as for_each_usage_field does for a run's figures.
template <typename Visit, typename... Records>
void for_each_summary_field(Visit&& visit, Records&&... records) {
    using R = Reduction;
    using U = UsageUnit;
    visit(SummaryField{"median_wall_s", "wall_s", R::median, U::seconds}, records.median_wall_s...);
    visit(SummaryField{"mad_wall_s", "wall_s", R::mad, U::seconds}, records.mad_wall_s...);
    visit(SummaryField{"min_wall_s", "wall_s", R::lowest, U::seconds}, records.min_wall_s...);
    visit(SummaryField{"max_wall_s", "wall_s", R::highest, U::seconds}, records.max_wall_s...);
    visit(SummaryField{"median_user_s", "user_s", R::median, U::seconds}, records.median_user_s...);
    visit(SummaryField{"median_sys_s", "sys_s", R::median, U::seconds}, records.median_sys_s...);
    visit(SummaryField{"median_cpu_s", run_cpu_figure, R::median, U::seconds}, records.median_cpu_s...);
    visit(SummaryField{"median_wall_per_cpu", run_wall_per_cpu_figure, R::median, U::ratio},
          records.median_wall_per_cpu...);
    visit(SummaryField{"max_wall_per_cpu", run_wall_per_cpu_figure, R::highest, U::ratio}, records.max_wall_per_cpu...);
    // The highest peak of the runs, not a median: the most memory the case
    // needs. Other tools read it under this name with this meaning.
    visit(SummaryField{"peak_rss_kb", "max_rss_kb", R::highest, U::kib}, records.peak_rss_kb...);
    visit(SummaryField{"median_minor_faults", "minor_faults", R::median, U::count}, records.median_minor_faults...);
    visit(SummaryField{"median_major_faults", "major_faults", R::median, U::count}, records.median_major_faults...);
    visit(SummaryField{"median_voluntary_switches", "voluntary_switches", R::median, U::count},
          records.median_voluntary_switches...);
    visit(SummaryField{"median_involuntary_switches", "involuntary_switches", R::median, U::count},
          records.median_involuntary_switches...);
}

// A measure of the exports: a figure of each run, given as its median over
// the counted runs with the lowest, the highest and the MAD beside it.
struct ExportedMeasure {
    const char* name;  // in the exports
    const char* of;    // the runs' figure
    UsageUnit unit;    // exported in seconds, or bytes for KiB
};

// The measures every export has first, in this order; the usage counts and
// the probes' figures follow under their own names. The memory's is named
// for its value, the median of the runs' peaks: the summary's peak_rss_kb
// (and the run table's RSS) is the highest peak.
inline constexpr ExportedMeasure exported_measures[] = {
    {"wall-time", "wall_s", UsageUnit::seconds},
    {"cpu-time", run_cpu_figure, UsageUnit::seconds},
    {"median-peak-rss", "max_rss_kb", UsageUnit::kib},
};

}  // namespace suite
