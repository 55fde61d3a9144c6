// What `suite run` checks and gathers before its first case runs: the
// options (or those of the run it continues), the configurations with their
// builds, and the programs selected. Everything that can make a run
// unusable is refused here, before hours of runs rather than after.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/drift.hpp"
#include "build/recipe_build.hpp"
#include "run/run_suite.hpp"
#include "measure/benchmark.hpp"
#include "measure/process.hpp"
#include "model/result_model.hpp"
#include "store/journal.hpp"
#include "plan/manifest.hpp"
#include "plan/shard.hpp"

namespace suite {

// A configuration ready to run: its build's manifest and how its runs are made.
struct PreparedConfiguration {
    Configuration config;
    Manifest manifest;
    BenchmarkOptions bench;
    std::map<std::string, std::string> binaries;  // program name -> path
};

// Everything a run needs, checked before its first case runs.
struct PreparedRun {
    RunOptions options;                       // as given, or as the resumed run had them
    std::optional<JournalContents> resumed;   // what the resumed run finished
    BenchmarkOptions measure;                 // the opt-in measurement and its tools
    std::vector<PreparedConfiguration> configs;
    std::vector<ManifestProgram> programs;
    std::optional<Shard> shard;
    std::optional<RunLock> lock;              // of the result file and its journal, for the whole run
};

// Throws std::invalid_argument (or what reading a manifest, a configuration
// file or a journal throws) naming what makes the run unusable.
// Configurations with a recipe are built first, telling `builds` how it goes.
PreparedRun prepare_run(const RunOptions& requested, Launcher& launcher, const std::string& launcher_path,
                        BuildObserver& builds);

// Before anything is opened or created: the result file (--json, or the
// file --resume continues) and its journal are none of the files the run
// reads or records into, which writing them would replace: the history
// store, the file of configurations, and, for the result file, the journal.
// Throws std::runtime_error "cannot write FILE: it is the history store ...".
void check_outputs_apart(const RunOptions& requested);

// How long each configuration's counted runs of a case must take at least.
double min_time_s(const RunOptions& o);

// The warm-up runs per case: as given, or 1; none under cachegrind, whose
// count a warm cache or page cache cannot change.
int warmups_of(const RunOptions& o);

// The metadata of a fresh run (see FORMAT.md), before its first case.
RunSettings run_metadata(const RunOptions& o, int runs, std::uint64_t seed, const std::optional<Shard>& shard,
                         const BenchmarkOptions& measuring);

std::vector<Configuration> configurations_of(const std::vector<PreparedConfiguration>& configs);

// The most counted runs of a case, over all its blocks: --max-runs, or the
// runs when they are more.
int planned_max_runs(const RunOptions& o, int runs);
// The counted runs of a case in block `block` of the --repeat blocks: `runs`
// shared among them (model/run_blocks.hpp), so that together they make
// exactly `runs`; and the most that --min-time or --precision may reach in
// the block, the maximum shared alike.
int block_runs(const RunOptions& o, int runs, int block);
int block_max_runs(const RunOptions& o, int runs, int block);
// The looks planned for --precision in the block; none without it.
std::optional<LookPlan> looks_of(const RunOptions& o, int runs, int block);

}  // namespace suite
