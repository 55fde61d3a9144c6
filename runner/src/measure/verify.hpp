// Deciding whether a run did exactly what its case expects.
#pragma once

#include <string>

#include "measure/process.hpp"
#include "plan/case_table.hpp"
#include "model/result_model.hpp"

namespace suite {

struct Verdict {
    bool ok = false;
    std::string reason;  // empty when ok; otherwise the first thing that went wrong
    // ok, but only because the numbers of standard output were allowed to
    // differ by the tolerance; the largest relative difference among them.
    bool within_tolerance = false;
    double distance = 0;
};

// Has the run compare its output with the case's while it arrives, so that
// an output of any size costs bounded memory. The case must outlive the run.
// With a tolerance above 0 the numbers of standard output may differ by that
// much, relative (see output_tolerance()).
void expect_output_of(RunRequest& request, const Case& expected, double tolerance = 0);

// A run passes only if it exited by itself (no signal, no timeout, nothing
// left running) with the expected status and produced exactly the expected
// standard output and standard error (or within the request's tolerance).
// The reason names the first differing line.
Verdict verify(const Case& expected, const RunResult& run);

// A run's heap traffic passes when every fact holds; the reason names the
// first fact that does not, with the count expected and the count seen.
Verdict verify_heap(const HeapFacts& facts, const HeapTraffic& heap);

// The count a fact names, during main.
std::uint64_t heap_count(const HeapTraffic& heap, const HeapFact& fact);

}  // namespace suite
