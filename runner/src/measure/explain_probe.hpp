// The profiling runs of `suite explain`: one run of a case under cachegrind
// with its per-function counts kept, or under perf's CPU-clock sampling,
// and the symbol tables of the objects the run loaded. Every run is
// verified like a measured one: a profile of a wrong output explains
// nothing. The figures of these runs never enter a result's samples.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "measure/process.hpp"
#include "measure/verify.hpp"
#include "plan/case_table.hpp"

namespace suite {

struct ProfilingRun {
    Verdict verdict;
    std::string failure;  // why no profile: the run failed, or the tool wrote nothing
    std::string profile;  // cachegrind's output file, or perf's samples as `perf script` prints them
    std::string log;      // valgrind's log at -v (the objects it read symbols from), or perf's messages
};

struct ProfilingTools {
    std::string valgrind;
    std::string perf;
    double timeout_factor = 100;  // cachegrind runs 30 to 60 times slower than the program
    double tolerance = 0;
};

// One run of the case under cachegrind (--cache-sim=no, as `--measure
// instructions` counts), with the program's environment overrides.
ProfilingRun profile_under_cachegrind(const std::string& binary, const Case& c, const std::vector<std::string>& env,
                                      const ProfilingTools& tools);

// One run of the case under `perf record -e cpu-clock`, its samples read by
// `perf script`.
ProfilingRun profile_under_perf(const std::string& binary, const Case& c, const std::vector<std::string>& env,
                                const ProfilingTools& tools, double sample_period_ms);

// Why perf cannot sample here and how to allow it, or nothing when it can:
// perf missing, or the kernel's perf_event_paranoid above what a user
// without privileges may sample (with the error perf gave, when given).
std::optional<std::string> perf_refusal(const std::string& perf, const std::string& error = "");

// The same, after trying perf on a program that does nothing (`true`), so
// that a perf that may not sample is refused before any case runs.
std::optional<std::string> perf_refusal_on_trial(const std::string& perf);

// The names of the functions an ELF file defines, from its symbol table
// and dynamic symbols, and from its separate debug file
// (/usr/lib/debug/.build-id/...) where it has one; empty for a file that
// is no readable ELF file.
std::vector<std::string> function_symbols(const std::string& path);

}  // namespace suite
