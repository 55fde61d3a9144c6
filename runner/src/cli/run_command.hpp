// `suite run`: every selected program at one size class under one or more
// configurations, each run verified, timed and measured, then a table, a
// summary line and optionally a result file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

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
    // (see output/journal.hpp); its options are the journal's.
    std::string resume;
    double timeout_s = 0;               // > 0: overrides every case's timeout
    std::string launcher_path;          // empty: suite-launch beside this executable
    bool faults = false;                // also print the table of page faults and context switches
    bool quiet = false;                 // no progress at all
    bool progress_in_place = false;     // progress is one line rewritten (standard error is a terminal)
    std::string shard;                  // "K/N" or "N" (see plan/shard.hpp); empty: every case
    std::vector<std::string> measure;   // opt-in measurements: counters, instructions, heap
    // Above 0: the numbers in the output of the floating-point programs may
    // differ from the expected ones by this much, relative (fast-math builds).
    double tolerance = 0;
    // A history store (see output/history_store.hpp) that records the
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

// Progress and errors go to `err`. Exit status: 0 when every case ran and verified, 1 when any failed, 2 when
// the options, the manifest or the result file are unusable.
int run_suite(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace suite
