// `suite bisect`: the first configuration of an ordered list (--config
// items, or the revisions between two commits of this repository) that
// differs from the first, found by the search of analysis/bisect.hpp with
// runs of the suite as its judge (run/bisect_runs.hpp). It prints each step
// as it goes, the culprit or why there is none, and the machine time used.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace suite {

struct BisectCommandOptions {
    std::vector<std::string> configs;   // --config texts, in order, the good one first
    std::string revisions;              // GOOD..BAD
    std::string repository = ".";
    std::string build_cache;            // empty: build/build_cache.hpp's default
    std::string compiler = "g++";       // for the revisions' builds
    std::vector<std::string> programs;
    std::vector<std::string> tags;
    std::string size = "default";
    std::string build_dir;              // of --config items without one
    std::vector<std::string> env;
    std::string metric = "cpu";
    double threshold = 0.01;
    std::string direction = "change";
    std::string scope = "cases";
    int runs = 0;                       // 0: 1 for exact counts, 10 otherwise
    int attempts = 3;
    std::string json_dir;               // each judgement's result file; empty: none
    double timeout_s = 0;
    bool quiet = false;
};

void add_bisect_options(CLI::App& cmd, BisectCommandOptions& o);

// Exit status: 0 when it names a culprit, 1 when it stops without one, 2
// when the list or the options are unusable, 128 + N when signal N stopped it.
int bisect_command(const BisectCommandOptions& o, std::ostream& out, std::ostream& err);

}  // namespace suite
