// Deciding whether a run did exactly what its case expects.
#pragma once

#include <string>

#include "measure/process.hpp"
#include "plan/case_table.hpp"

namespace suite {

struct Verdict {
    bool ok = false;
    std::string reason;  // empty when ok; otherwise the first thing that went wrong
};

// Has the run compare its output with the case's while it arrives, so that
// an output of any size costs bounded memory. The case must outlive the run.
void expect_output_of(RunRequest& request, const Case& expected);

// A run passes only if it exited by itself (no signal, no timeout, nothing
// left running) with the expected status and produced exactly the expected
// standard output and standard error. The reason names the first differing line.
Verdict verify(const Case& expected, const RunResult& run);

}  // namespace suite
