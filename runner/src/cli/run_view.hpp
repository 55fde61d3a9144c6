// `suite run` on the command line: the run's progress on standard error,
// then its table (or the comparison of its configurations), the summary
// line and its warnings, and the result file recorded in the history.
#pragma once

#include <iosfwd>

#include "run/run_suite.hpp"

namespace suite {

// Exit status: that of the run (run/run_suite.hpp), 2 when it could not
// start or its recording in the history failed.
int run_command(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace suite
