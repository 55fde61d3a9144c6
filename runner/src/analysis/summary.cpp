#include "analysis/summary.hpp"

#include <algorithm>
#include <stdexcept>

namespace suite {

CaseSummary summarize(const std::vector<Sample>& samples) {
    if (samples.empty()) {
        throw std::invalid_argument("no samples to summarize");
    }
    std::vector<double> wall, user, sys;
    CaseSummary s;
    for (const auto& x : samples) {
        wall.push_back(x.wall_s);
        user.push_back(x.user_s);
        sys.push_back(x.sys_s);
        s.peak_rss_kb = std::max(s.peak_rss_kb, x.max_rss_kb);
    }
    s.median_wall_s = median(wall);
    s.wall = spread_of(wall);
    s.median_user_s = median(user);
    s.median_sys_s = median(sys);
    return s;
}

}  // namespace suite
