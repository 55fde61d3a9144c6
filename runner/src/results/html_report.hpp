// `suite report`: one self-contained HTML page (inline SVG and CSS, no
// script, nothing fetched) from one or more runs. For each machine: what ran
// where and how (builds, conditions, warnings), the geometric mean of every
// configuration's ratio to the baseline (the first configuration), and per
// case its ratios with their confidence whiskers on a log scale, the raw
// samples in run order, peak memory and any other measure the probes added.
#pragma once

#include <string>
#include <vector>

#include "results/result_set.hpp"

namespace suite {

struct ReportOptions {
    // Runs from different machines are shown apart, each with its own
    // baseline, unless they are to be compared with one another.
    bool across_machines = false;
};

std::string html_report(const std::vector<LoadedRun>& runs, const ReportOptions& options = {});

}  // namespace suite
