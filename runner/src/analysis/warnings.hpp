// Warnings about the conditions figures were measured in: a busy or untuned
// machine, inherited settings, and result files from different machines or
// conditions.
#pragma once

#include <string>
#include <vector>

#include "analysis/compare.hpp"
#include "model/result_model.hpp"

namespace suite {

// A run whose wall time exceeds its CPU time by more than this waited for a
// processor: another job was running.
constexpr double busy_wall_per_cpu = 1.10;

// About one run, one warning per cause: busy (load above the CPUs left free,
// wall well above CPU time), untuned (a frequency governor other than
// performance, boost on), inherited behaviour-changing variables.
std::vector<std::string> run_warnings(const RunReport& report);

// About files compared: machines or conditions that differ, and each file's
// own warnings, prefixed with its name (with the names of all the files that
// have the same one).
std::vector<std::string> condition_warnings(const std::vector<NamedReport>& files);

}  // namespace suite
