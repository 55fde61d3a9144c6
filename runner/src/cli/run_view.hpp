// `suite run` on the command line: the run's progress on standard error,
// then its table (or the comparison of its configurations), the summary
// line and its warnings, and the result file recorded in the history.
#pragma once

#include <iosfwd>
#include <string>

#include "run/run_suite.hpp"

namespace suite {

// Exit status: that of the run (run/run_suite.hpp), 2 when it could not
// start or its recording in the history failed.
int run_command(const RunOptions& options, std::ostream& out, std::ostream& err);

// `suite run --fail-on`: the run's exit status is the gate's answer, for
// `git bisect run` (see docs/bisecting.md).
struct RunGateOptions {
    std::string fail_on;          // "slower", "faster", "change"; empty: no gate
    std::string scope = "cases";  // "cases", "geomean", "any"
};

// What `git bisect run` reads: 0 good, 1 to 127 but 125 bad, 125 skip
// (this revision cannot be judged), above 127 stop the bisection.
constexpr int gate_pass_status = 0;
constexpr int gate_fail_status = 1;
constexpr int gate_undecided_status = 125;
// The command itself cannot judge any revision (a usage error, a gate
// without a second configuration): the bisection must stop, not go on
// marking every revision.
constexpr int gate_unusable_status = 128;

// With a gate: 0 when no estimate looked at has the verdict and all settle
// that, 1 when some has it, 125 when the run could not decide (an estimate
// that settles neither way, a case that failed, a run that stopped or could
// not start, a result that could not be written or recorded), 128 when the
// gate has nothing to compare, 128 + N when signal N stopped the run.
int run_command(const RunOptions& options, const RunGateOptions& gate, std::ostream& out, std::ostream& err);

}  // namespace suite
