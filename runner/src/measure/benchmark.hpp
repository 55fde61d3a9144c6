// Measuring one case: warm-up runs, then counted runs, every one verified.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measure/process.hpp"
#include "plan/case_table.hpp"
#include "model/result_model.hpp"

namespace suite {

// The opt-in measurements. Each changes how a run is made, so a run takes at
// most one of them.
struct Measures {
    bool counters = false;      // hardware and software counters of the program (perf events)
    bool instructions = false;  // instructions executed, under cachegrind
    bool heap = false;          // heap traffic, through the preloaded heap counter

    // "counters", "instructions", "heap"; throws std::invalid_argument for
    // anything else or for more than one.
    static Measures parse(const std::vector<std::string>& names);
    std::vector<std::string> names() const;
};

struct BenchmarkOptions {
    int runs = 5;
    int warmups = 1;
    std::vector<std::string> env;   // NAME=VALUE overrides for every run
    double timeout_override_s = 0;  // > 0: replaces every case's own timeout
    double timeout_factor = 1;      // applied to the cases' own timeouts (sanitizer builds, cachegrind)
    std::optional<int> cpu;         // pin every run to this processor
    double tolerance = 0;           // > 0: numbers of standard output may differ by this much (relative)
    Measures measure;
    std::string heap_counter;       // the heap counter library, for measure.heap
    std::string valgrind;           // valgrind, for measure.instructions
};

class ProbeFiles;

// Called after every run: is_warmup, the run's number (1-based), the count of
// that kind, and the run itself.
using ProgressFn = std::function<void(bool is_warmup, int index, int count, const RunResult& run)>;

// One case under one configuration, measured one run at a time so that the
// run loop can interleave configurations round by round. Every run is
// verified (and its heap facts, when the heap is measured); the first one
// that fails ends the case (a failed program is never timed further), with
// the run and the reason in the result's `failure`.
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
    Measures measure_;
    std::shared_ptr<ProbeFiles> files_;  // where the probes leave their figures
};

// Runs the case's warm-ups and counted runs through the launcher, one after
// the other.
CaseResult benchmark_case(Launcher& launcher, const std::string& binary, const Case& c, const BenchmarkOptions& options,
                          const ProgressFn& progress = {});

}  // namespace suite
