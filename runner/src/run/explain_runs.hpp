// Profiling runs of `suite explain` and `suite run --explain`: one run of a
// case under cachegrind, or several under perf alternating between two
// configurations, each on a build checked to be the one its result file
// recorded. They are runs of their own, never measured samples, so they
// are started here beside the run loop rather than through it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/explain.hpp"
#include "measure/explain_probe.hpp"
#include "model/explanation.hpp"
#include "model/result_model.hpp"
#include "plan/case_table.hpp"

namespace suite {

// What one configuration of a result file runs: its build's binary of the
// program and its environment, checked to be the binaries the file
// recorded. Throws std::invalid_argument naming the missing binary, or the
// build whose binaries changed since.
struct ProfiledBuild {
    std::string configuration;
    std::string binary;
    std::string table;
    std::vector<std::string> env;
};
ProfiledBuild checked_build(const Configuration& config, const std::string& program);

// One run of a case under cachegrind, its counts per function. Throws
// std::runtime_error saying why no profile came.
Profile profile_instructions(const ProfiledBuild& build, const Case& c, bool lines, double tolerance);

// The tool a profile needs, found before anything runs. Throws
// std::invalid_argument saying how to install or permit it.
ProfilingTools tools_for(ProfileKind kind);

// A case whose runs end before the clock samples them: nothing failed, and
// nothing can be explained by time.
struct TooShortToSample : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The time profiles of two configurations of a case, their runs alternating
// (A B A B ...), so that a machine whose speed drifts moves both alike.
// Throws TooShortToSample when a side's runs took no sample.
std::pair<Profile, Profile> interleaved_time(const ProfiledBuild& a, const Case& case_a, const ProfiledBuild& b,
                                             const Case& case_b, int runs, double period_ms,
                                             const ProfilingTools& tools);

}  // namespace suite
