// `suite explain`: which functions carry the difference between the
// configurations of a result file, by profiling one run of each (or
// several, for time) of the cases chosen. Exit status 0 when every case was
// explained, 1 when a profiled run failed, 2 when the files, the builds or
// the options are unusable (nothing profiled).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "analysis/compare.hpp"
#include "analysis/explain.hpp"
#include "model/explanation.hpp"
#include "plan/case_table.hpp"
#include "run/explain_runs.hpp"
#include "run/run_suite.hpp"

namespace suite {

struct ExplainCommandOptions {
    std::vector<std::string> paths;  // the baseline's file first, as for compare
    std::vector<std::string> cases;  // PROGRAM/CASE; empty: by verdict, or every case with `all`
    bool all = false;
    std::string size;                // the cases of this size of the programs chosen, in place of the file's
    std::string profile = "instructions";
    std::string metric = "cpu";      // of the verdicts that choose the cases by default
    double threshold = 0.01;
    double share = 0.9;
    int rows = 15;
    int runs = 5;                    // time: profiled runs a configuration
    double period_ms = 0.25;         // time: CPU time between samples
    bool lines = false;
    bool markdown = false;
    bool quiet = false;
};

int explain_command(const ExplainCommandOptions& o, std::ostream& out, std::ostream& err);

// `suite run --explain`: the cases of the finished run with a verdict,
// explained and printed; their profiles kept in the run's result file
// (rewritten whole, atomically) when it has one. Samples stay as they were:
// the profiling runs are runs of their own. Status as explain_command's.
int explain_run(const RunReport& report, const RunOptions& options, std::ostream& out, std::ostream& err);

// Why `suite run --explain PROFILE` cannot explain here (valgrind or perf
// missing or refused), asked before the run starts; nothing when it can.
std::optional<std::string> explain_refusal(const std::string& profile);

}  // namespace suite
