// Measuring one case through the launcher: every run verified, its figures
// read, in the order the scheduler gives.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measure/process.hpp"
#include "measure/scheduler.hpp"
#include "measure/verify.hpp"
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

// One case under one configuration, as the launcher runs it. Every run is
// verified (and its heap facts, when the heap is measured), and its figures
// read from the probes; the scheduler decides when to run and what a failed
// run ends. The case must outlive the measurement.
class CaseMeasurement {
public:
    CaseMeasurement(const std::string& binary, const Case& c, const BenchmarkOptions& options);

    // Throws what the launcher throws (see Launcher::run).
    RunOutcome run(Launcher& launcher);

private:
    Verdict read_probes(Sample& sample) const;
    // The reason of a failed run, or why the preloaded library failed it.
    std::string preload_failure(Launcher& launcher, const std::string& reason) const;
    Verdict read_instructions(Sample& sample) const;
    Verdict read_heap(Sample& sample) const;

    const Case& case_;
    RunRequest request_;
    Measures measure_;
    std::shared_ptr<ProbeFiles> files_;  // where the probes leave their figures
};

// A case of the run under each of its configurations, through one launcher.
// A configuration's measurement is set up at its first run, so that a case
// the run never reaches costs nothing (no scratch folder for the probes).
class LaunchedCase : public Executor {
public:
    struct Setup {
        std::string binary;
        BenchmarkOptions options;
        std::string configuration;  // its name; empty for a run of one
    };
    // The case must outlive it.
    LaunchedCase(Launcher& launcher, const Case& c, std::vector<Setup> setups);

    std::size_t configurations() const override { return setups_.size(); }
    CaseResult named(std::size_t configuration) const override;
    RunOutcome run(std::size_t configuration, const RunSlot& slot) override;

private:
    Launcher& launcher_;
    const Case& case_;
    std::vector<Setup> setups_;
    std::vector<std::unique_ptr<CaseMeasurement>> measurements_;
};

// Runs the case's warm-ups and counted runs through the launcher, one after
// the other, as the scheduler does for a run of one configuration; throws
// what stopped it.
CaseResult benchmark_case(Launcher& launcher, const std::string& binary, const Case& c, const BenchmarkOptions& options,
                          const ProgressFn& progress = {});

}  // namespace suite
