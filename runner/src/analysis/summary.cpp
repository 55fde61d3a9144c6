/*
 * Reduces the raw samples of one case to the figures a table shows. The samples become one column
 * per usage field, each column is reduced to one number, and a second walk over the same field
 * list writes the numbers into the summary. CPU time and the ratio of wall to CPU time combine
 * fields of one run, so they are computed from the samples directly.
 */
#include "analysis/summary.hpp"

#include <algorithm>
#include <stdexcept>

namespace suite {

namespace {

// The runs' values of each usage figure, one column per field of the list.
std::vector<std::vector<double>> usage_columns(const std::vector<Sample>& samples) {
    std::vector<std::vector<double>> columns;
    for (const auto& x : samples) {
        std::size_t k = 0;
        for_each_usage_field(
            [&](const UsageField&, const auto& value) {
                // The first sample creates the columns as the walk reaches them; later samples
                // find them there.
                if (columns.size() == k) {
                    columns.emplace_back();
                }
                columns[k++].push_back(static_cast<double>(value));
            },
            x);
    }
    return columns;
}

// What a summary shows of a figure: the highest peak of memory (the most a
// case needs), the median per run of everything else.
double summary_figure(const UsageField& field, const std::vector<double>& column) {
    return field.unit == UsageUnit::kib ? *std::max_element(column.begin(), column.end()) : median(column);
}

}  // namespace

CaseSummary summarize(const std::vector<Sample>& samples) {
    if (samples.empty()) {
        throw std::invalid_argument("no samples to summarize");
    }
    CaseSummary s;
    const auto columns = usage_columns(samples);
    // k pairs fields with columns by position, so both walks must visit the fields in the same
    // order.
    std::size_t k = 0;
    for_each_usage_field(
        [&](const UsageField& field, auto& figure) {
            set_figure(figure, summary_figure(field, columns[k++]));
        },
        usage_summary_of(s));
    std::vector<double> wall, cpu, wall_per_cpu;
    for (const auto& x : samples) {
        wall.push_back(x.wall_s);
        // User and system time are added per run before the median is taken: user 1, 2, 9 with
        // system 5, 1, 0 gives sums 6, 3, 9 and a median of 6, not 2 + 1.
        cpu.push_back(x.user_s + x.sys_s);
        // A run with no CPU time has no ratio and is left out; when that holds for each run, both
        // ratios stay 0.
        if (x.user_s + x.sys_s > 0) {
            wall_per_cpu.push_back(x.wall_s / (x.user_s + x.sys_s));
        }
    }
    s.wall = spread_of(wall);
    s.median_cpu_s = median(cpu);
    if (!wall_per_cpu.empty()) {
        s.median_wall_per_cpu = median(wall_per_cpu);
        s.max_wall_per_cpu = *std::max_element(wall_per_cpu.begin(), wall_per_cpu.end());
    }
    return s;
}

std::optional<double> median_instructions(const CaseResult& r) {
    std::vector<double> values;
    for (const auto& s : r.samples) {
        if (s.instructions) {
            values.push_back(static_cast<double>(*s.instructions));
        }
    }
    if (values.empty()) {
        return std::nullopt;
    }
    return median(values);
}

}  // namespace suite
