// `suite report`: one self-contained HTML page (inline SVG and CSS, no
// script, nothing fetched) from one or more runs. For each machine: what ran
// where and how (builds, conditions, warnings), the geometric mean of every
// configuration's ratio to the baseline (the first configuration), and per
// case its ratios with their confidence whiskers on a log scale, the raw
// samples in run order, peak memory and any other measure the probes added.
// The ratios, intervals and verdicts are those of `suite compare` on the same
// files and metric: paired round by round within a run.
#pragma once

#include <string>
#include <vector>

#include "analysis/paired.hpp"
#include "model/result_set.hpp"

namespace suite {

struct ReportOptions {
    // Runs from different machines are shown apart, each with its own
    // baseline, unless they are to be compared with one another.
    bool across_machines = false;
    // What the ratios compare, and the smallest change a verdict may report:
    // as for `suite compare`.
    Metric metric = Metric::cpu;
    double threshold = 0.01;
};

std::string html_report(const std::vector<LoadedRun>& runs, const ReportOptions& options = {});

}  // namespace suite
