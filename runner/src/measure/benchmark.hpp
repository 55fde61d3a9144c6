// Measuring one case: warm-up runs, then counted runs, every one verified.
#pragma once

#include <functional>
#include <optional>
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
    std::optional<int> cpu;         // pin every run to this processor
};

// Called after every run: is_warmup, the run's number (1-based), the count of
// that kind, and the run itself.
using ProgressFn = std::function<void(bool is_warmup, int index, int count, const RunResult& run)>;

// One case under one configuration, measured one run at a time so that the
// run loop can interleave configurations round by round. Every run is
// verified; the first one that fails ends the case (a failed program is never
// timed further), with the run and the reason in the result's `failure`.
// The case must outlive the measurement.
class CaseMeasurement {
public:
    CaseMeasurement(const std::string& binary, const Case& c, const BenchmarkOptions& options,
                    std::string configuration = {});

    // Runs once unless the case has already failed; returns whether it still stands.
    // `count` is the number of runs of that kind planned so far (for messages).
    bool run(Launcher& launcher, bool warmup, int round, int count, const ProgressFn& progress = {});
    bool failed() const { return !result_.failure.empty(); }
    // The wall time of its counted runs so far.
    double counted_wall_s() const;
    // The result so far; verified once it has counted samples and no failure.
    CaseResult finish();

private:
    const Case& case_;
    RunRequest request_;
    CaseResult result_;
};

// Runs the case's warm-ups and counted runs through the launcher, one after
// the other.
CaseResult benchmark_case(Launcher& launcher, const std::string& binary, const Case& c, const BenchmarkOptions& options,
                          const ProgressFn& progress = {});

}  // namespace suite
