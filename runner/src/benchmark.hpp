// Measuring one case: warm-up runs, then counted runs, every one verified.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "case_table.hpp"
#include "process.hpp"
#include "statistics.hpp"

namespace suite {

// The figures of one run.
struct Sample {
    double wall_s = 0;
    double user_s = 0;
    double sys_s = 0;
    long max_rss_kb = 0;
};

struct CaseResult {
    std::string program;
    std::string case_name;              // empty when the program had no case to run
    std::vector<std::string> args;
    bool verified = false;              // every run, warm-ups included, matched the case
    std::string failure;                // why not, when not verified
    std::vector<Sample> warmups;
    std::vector<Sample> samples;        // counted runs
};

struct CaseSummary {
    double median_wall_s = 0;
    Spread wall;
    double median_user_s = 0;
    double median_sys_s = 0;
    long peak_rss_kb = 0;  // the highest peak of the counted runs
};

// Needs at least one counted sample.
CaseSummary summarize(const std::vector<Sample>& samples);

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
