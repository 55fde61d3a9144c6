#include "analysis/summary.hpp"

#include <algorithm>
#include <stdexcept>

namespace suite {

CaseSummary summarize(const std::vector<Sample>& samples) {
    if (samples.empty()) {
        throw std::invalid_argument("no samples to summarize");
    }
    std::vector<double> wall, user, sys, minor, major, voluntary, involuntary;
    CaseSummary s;
    for (const auto& x : samples) {
        wall.push_back(x.wall_s);
        user.push_back(x.user_s);
        sys.push_back(x.sys_s);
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
    return s;
}

}  // namespace suite
