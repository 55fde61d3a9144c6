// `suite history report -o FILE.html`: one self-contained HTML page of every series'
// trend, with inline SVG charts and no script, readable without hovering:
// each chart says its range, its first and last revision and each change
// point's revision and size in text.
#pragma once

#include <string>
#include <vector>

#include "analysis/history_series.hpp"

namespace suite {

struct TrendOptions {
    Metric metric = Metric::cpu;
};

std::string trend_report(const std::vector<Series>& series, const TrendOptions& options);

}  // namespace suite
