// Measuring one case: warm-up runs, then counted runs, every one verified.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "measure/process.hpp"
#include "plan/case_table.hpp"
#include "results/result_model.hpp"

namespace suite {

struct BenchmarkOptions {
    int runs = 5;
    int warmups = 1;
    std::vector<std::string> env;   // NAME=VALUE overrides for every run
    double timeout_override_s = 0;  // > 0: replaces every case's own timeout
    double timeout_factor = 1;      // applied to the cases' own timeouts (sanitizer builds)
};

// Called after every run: is_warmup, the run's number (1-based), the count of
// that kind, and the run itself.
using ProgressFn = std::function<void(bool is_warmup, int index, int count, const RunResult& run)>;

// Runs the case's warm-ups and counted runs through the launcher, verifying
// each; the first run that fails ends the case (a failed program is never
// timed further), with the run and the reason in `failure`.
CaseResult benchmark_case(Launcher& launcher, const std::string& binary, const Case& c, const BenchmarkOptions& options,
                          const ProgressFn& progress = {});

}  // namespace suite
