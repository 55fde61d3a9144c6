// `history check --confirm`: every change that check flagged is measured
// again before it fails the job, its configuration interleaved round by
// round with the control on this machine, until the ratio is precise
// enough to decide; only the changes the rerun confirms count.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "model/result_model.hpp"
#include "output/history_text.hpp"
#include "run/run_suite.hpp"

namespace suite {

struct ConfirmOptions {
    // --config texts, as `run` takes them: the control's and each flagged
    // configuration's build (and environment), by their names in the store.
    std::vector<std::string> configs;
    std::string control;
    std::string size = "default";  // the size the series were recorded at
    std::string metric = "cpu";
    double threshold = 0.02;
    double precision = 0.01;       // rounds are added until the ratio is this precise, or settled
    int max_runs = 50;
    std::size_t window = 5;        // points before a change that give its level
};

// Runs a rerun's request and returns its report: run_suite in the command,
// a recorded report in tests.
using Rerunner = std::function<RunReport(const RunOptions&)>;
Rerunner suite_rerunner(std::ostream& err);

// What the reruns decided: the changes confirmed, of those flagged.
struct ConfirmOutcome {
    std::size_t flagged = 0;
    std::size_t confirmed = 0;
};

// Prints, per flagged change, its first figures and the rerun's. Throws
// std::invalid_argument before any run when something it needs is missing:
// the control, a --config of the control or of a flagged configuration, a
// build folder on disk; or the series were recorded on another machine.
ConfirmOutcome confirm_flagged(const std::vector<FlaggedChange>& flagged, const ConfirmOptions& o,
                               const Rerunner& rerun, std::ostream& out);

}  // namespace suite
