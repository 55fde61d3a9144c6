#include "analysis/summary.hpp"

#include <algorithm>
#include <stdexcept>

namespace suite {

namespace {

// Where a usage figure stands in for_each_usage_field's list, found once
// for all the runs; nothing for a figure derived from the times.
std::optional<std::size_t> usage_position(const std::string& figure) {
    std::optional<std::size_t> position;
    std::size_t k = 0;
    for_each_usage_field([&](const UsageField& field) {
        if (figure == field.name) {
            position = k;
        }
        ++k;
    });
    return position;
}

double usage_figure_at(const Sample& x, std::size_t position) {
    double value = 0;
    std::size_t k = 0;
    for_each_usage_field(
        [&](const UsageField&, const auto& v) {
            if (k++ == position) {
                value = static_cast<double>(v);
            }
        },
        x);
    return value;
}

// A figure derived from the times; nothing for a run without CPU time to
// divide by.
std::optional<double> derived_figure(const Sample& x, const std::string& figure) {
    const double cpu = x.user_s + x.sys_s;
    if (figure == run_cpu_figure) {
        return cpu;
    }
    if (figure == run_wall_per_cpu_figure) {
        return cpu > 0 ? std::optional<double>(x.wall_s / cpu) : std::nullopt;
    }
    throw std::logic_error("a run has no figure named " + figure);
}

}  // namespace

std::vector<double> run_figure_values(const std::vector<Sample>& samples, const std::string& figure) {
    const auto position = usage_position(figure);
    std::vector<double> values;
    values.reserve(samples.size());
    for (const auto& x : samples) {
        if (position) {
            values.push_back(usage_figure_at(x, *position));
        } else if (const auto value = derived_figure(x, figure)) {
            values.push_back(*value);
        }
    }
    return values;
}

double reduced(const std::vector<double>& values, Reduction by) {
    if (values.empty()) {
        return 0;
    }
    switch (by) {
        case Reduction::median:
            return median(values);
        case Reduction::mad:
            return median_absolute_deviation(values);
        case Reduction::lowest:
            return *std::min_element(values.begin(), values.end());
        case Reduction::highest:
            return *std::max_element(values.begin(), values.end());
    }
    throw std::logic_error("unknown reduction");
}

CaseSummary summarize_case(const std::vector<Sample>& samples) {
    if (samples.empty()) {
        throw std::invalid_argument("no samples to summarize");
    }
    CaseSummary s;
    // The fields that reduce one figure stand together: its values are
    // gathered once for them, and one figure's at a time.
    std::string of;
    std::vector<double> values;
    for_each_summary_field(
        [&](const SummaryField& field, auto& figure) {
            if (field.of != of) {
                of = field.of;
                values = run_figure_values(samples, of);
            }
            set_figure(figure, reduced(values, field.by));
        },
        s);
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
