#include "analysis/summary.hpp"

#include <algorithm>
#include <stdexcept>

namespace suite {

CaseSummary summarize(const std::vector<Sample>& samples) {
    if (samples.empty()) {
        throw std::invalid_argument("no samples to summarize");
    }
    std::vector<double> wall, user, sys, cpu, wall_per_cpu, minor, major, voluntary, involuntary;
    CaseSummary s;
    for (const auto& x : samples) {
        wall.push_back(x.wall_s);
        user.push_back(x.user_s);
        sys.push_back(x.sys_s);
        cpu.push_back(x.user_s + x.sys_s);
        if (x.user_s + x.sys_s > 0) {
            wall_per_cpu.push_back(x.wall_s / (x.user_s + x.sys_s));
        }
        s.peak_rss_kb = std::max(s.peak_rss_kb, x.max_rss_kb);
        minor.push_back(static_cast<double>(x.minor_faults));
        major.push_back(static_cast<double>(x.major_faults));
        voluntary.push_back(static_cast<double>(x.voluntary_switches));
        involuntary.push_back(static_cast<double>(x.involuntary_switches));
    }
    s.median_minor_faults = median(minor);
    s.median_major_faults = median(major);
    s.median_voluntary_switches = median(voluntary);
    s.median_involuntary_switches = median(involuntary);
    s.median_wall_s = median(wall);
    s.wall = spread_of(wall);
    s.median_user_s = median(user);
    s.median_sys_s = median(sys);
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
