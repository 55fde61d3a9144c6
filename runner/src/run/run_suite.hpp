// A run of the suite: every selected program at one size class under one or
// more configurations, each run verified, timed and measured, kept in a
// journal as it goes and written to a result file at its end. Commands
// start runs here, with a plain request, and show the outcome themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/result_model.hpp"
#include "plan/shard.hpp"
#include "store/journal.hpp"

namespace suite {

struct RunOptions {
    std::string size = "default";
    int runs = 0;                       // 0: 5, 10 with several configurations, 1 counting instructions
    std::optional<int> warmups;         // unset: 1, or 0 when counting instructions (see warmups_of)
    std::vector<std::string> programs;  // in the order given; with tags empty too: all
    std::vector<std::string> tags;      // also every program whose table carries one of these
    std::string build_dir;              // empty: the build this executable belongs to
    std::vector<std::string> env;       // NAME=VALUE, for every configuration
    std::vector<std::string> configs;   // --config texts (see plan/configuration.hpp)
    std::string config_file;            // --configs FILE
    // --matrix axes (see plan/matrix.hpp): their combinations follow the
    // configurations given by --config and --configs.
    std::vector<std::string> matrix;
    // The configuration that comes first and so is the baseline; empty: the first given.
    std::string baseline;
    std::string build_cache;            // of recipes' builds; empty: see build/build_cache.hpp
    int build_jobs = 0;                 // parallel compile jobs of a recipe's build; 0: Ninja's default
    // How many --config came before --configs: the file's configurations
    // take that place among theirs, so that the first one given, by either
    // option, is the baseline.
    std::size_t config_file_place = 0;
    std::optional<std::uint64_t> seed;  // of the round order; fresh when not given
    // Add rounds until each configuration's counted runs of a case took this
    // long; unset: 1 s, or none when --runs was given (then it is exact).
    std::optional<double> min_time_s;
    int max_runs = 50;                  // ... but never more counted runs than this
    std::optional<int> cpu;             // pin the measured programs to this processor
    std::string metric = "cpu";         // what verdicts between configurations are based on
    double threshold = 0.01;            // smallest relative change a verdict may report
    std::string json_path;              // empty: no result file
    // Continue the killed run whose result file this is, from its journal
    // (see store/journal.hpp); its options are the journal's.
    std::string resume;
    double timeout_s = 0;               // > 0: overrides every case's timeout
    std::string launcher_path;          // empty: suite-launch beside this executable
    bool faults = false;                // also print the table of page faults and context switches
    bool quiet = false;                 // no progress at all
    // At the end of a comparison, explain the cases with a verdict by this
    // profile ("instructions" or "time"; empty: none), in runs of its own.
    std::string explain;
    bool progress_in_place = false;     // progress is one line rewritten (standard error is a terminal)
    std::string shard;                  // "K/N" or "N" (see plan/shard.hpp); empty: every case
    std::vector<std::string> measure;   // opt-in measurements: counters, instructions, heap
    // Above 0: the numbers in the output of the floating-point programs may
    // differ from the expected ones by this much, relative (fast-math builds).
    double tolerance = 0;
    // A history store (see store/history_store.hpp) that records the
    // result file once the run has finished; empty: none.
    std::string history;
    // A configuration every case includes as a reference, by its name
    // (recorded as the file's "control"): files recorded apart are compared
    // on ratios to it.
    std::string control;
    // The counted rounds of every case run as this many blocks, each a pass
    // over all the cases: a verdict must hold over the machine's states.
    int repeat = 1;
    // Above 0: rounds are added to a case until its ratios' intervals lie
    // within +-precision, or are settled beyond the threshold, or --max-runs
    // or --max-time is reached (see look_plan).
    double precision = 0;
    double max_time_s = 0;              // per case and block, all configurations together; 0: none
};

// What a run tells while it goes. Progress is shown as the caller likes (or
// not at all); warnings are always shown.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // A passing state ("dendra/depth_16 run 3/5 ..."), replaced by the next.
    virtual void update(const std::string& line) = 0;
    // Something to keep on screen (a failure, a skipped program).
    virtual void note(const std::string& line) = 0;
    // Something the user must see even without progress.
    virtual void warn(const std::string& line) = 0;
    // The run's cases are over: clears the passing state.
    virtual void finish() = 0;
};

// A run that could not start: the options, a configuration, a build or the
// journal are unusable. Its text is ready for a terminal.
class RunRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A run that went to its end, or as far as it could.
struct SuiteRunOutcome {
    RunReport report;
    RunOptions options;  // as run: as given, or those of the run it continued
    std::optional<Shard> shard;
    std::size_t programs = 0;                // selected
    int skipped = 0;                         // cases left out by the build or the measurement
    bool skipped_for_sanitizers = false;     // why: a sanitized build; else cachegrind
    std::vector<std::string> without_size;   // programs skipped for want of a case of the size
    std::string stopped;                     // why it stopped before its end; empty when it did not
    // 0 when every case ran and verified, 1 when any failed, 2 when the
    // result file could not be written or the run stopped on an error,
    // 128 + N when signal N stopped it.
    int status = 0;
    // What to say after the run's tables, in order, ready for a terminal:
    // a failed write, where the finished cases are kept, why it stopped.
    std::vector<std::string> notes;
    // The result file and its journal stay this run's until the outcome goes.
    std::optional<RunLock> lock;
};

// Runs the request, telling `observer` how it goes. Throws RunRefused
// before the first case when the run cannot start; the result of a run
// that started is never lost (its journal, its result file).
SuiteRunOutcome run_suite(const RunOptions& request, RunObserver& observer);

}  // namespace suite
