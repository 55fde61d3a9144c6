// The options of `suite run` for configurations the suite builds itself
// (--matrix, --baseline, --build-cache, --build-jobs) and `suite builds`,
// which lists the build cache and removes builds from it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "run/run_suite.hpp"

namespace suite {

void add_run_build_options(CLI::App& cmd, RunOptions& o);

struct BuildsOptions {
    std::string cache;                 // --build-cache; empty: the default place
    std::vector<std::string> remove;   // keys (or their unique starts) to remove
    std::optional<double> older_than;  // days: remove every build unused since
    bool json = false;                 // the listing as JSON
};

void add_builds_options(CLI::App& cmd, BuildsOptions& o);

// Lists the cache (most recently used first: key, recipe, compiler, size,
// last use) or removes what is asked; returns the exit status (2 when
// something asked cannot be removed).
int builds_command(const BuildsOptions& o, std::ostream& out, std::ostream& err);

}  // namespace suite
