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

// A run passes only if it exited by itself (no signal, no timeout) with the
// expected status and produced exactly the expected standard output and
// standard error. The reason names the first differing line.
Verdict verify(const Case& expected, const RunResult& run);

// "line 3: expected "..." but got "..."" for the first line where the two
// texts differ, or an empty string when they are equal.
std::string first_difference(const std::string& expected, const std::string& actual);

}  // namespace suite
