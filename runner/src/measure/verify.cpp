/*
 * Judges a finished run against its case, and a run's heap traffic against a list of facts. Before
 * the run, expect_output_of hands the request pointers to the case's texts; afterwards verify asks
 * how the run ended, then its exit status, then its output. Each of these checks answers with a
 * complaint, or with an empty string for none, so the first complaint becomes the verdict's reason
 * and the later checks are skipped. Heap facts are judged separately by verify_heap, which takes
 * its numbers from heap_count.
 */
#include "measure/verify.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include "measure/output_check.hpp"

namespace suite {

void expect_output_of(RunRequest& request, const Case& expected, double tolerance) {
    request.expected_out = &expected.expected_stdout;
    // Null when the case asks merely for some message: there is no text to compare with, and
    // output_problem then looks at the byte count alone.
    request.expected_err = expected.stderr_nonempty ? nullptr : &expected.expected_stderr;
    request.tolerance = tolerance;
}

namespace {

// How the run ended, when that alone fails it: not started, killed, timed
// out, or leaving processes or its output behind.
std::string end_problem(const RunResult& run) {
    if (!run.spawn_error.empty() || run.timed_out || !run.exited) {
        return describe_end(run);
    }
    // With left_running 3 and abandoned 1 the reason reads "left 3 processes running, 1 of which
    // could not be stopped".
    if (run.left_running > 0) {
        std::string reason = "left " + std::to_string(run.left_running) +
                             (run.left_running == 1 ? " process" : " processes") + " running";
        if (run.abandoned > 0) {
            reason += ", " + std::to_string(run.abandoned) + " of which could not be stopped";
        }
        return reason;
    }
    if (run.output_left_open) {
        return "its output was still held open by a process outside the run";
    }
    return "";
}

std::string status_problem(const Case& expected, const RunResult& run) {
    // With status_nonzero the case's own status number is ignored: 1 and 70 both pass, 0 fails.
    const bool status_ok = expected.status_nonzero ? run.status != 0 : run.status == expected.status;
    if (status_ok) {
        return "";
    }
    std::string reason = "exit status " + std::to_string(run.status) + ", expected " +
                         (expected.status_nonzero ? std::string("a non-zero status") : std::to_string(expected.status));
    // Standard error is quoted here because output_problem is not reached once the status is
    // wrong.
    if (run.err_bytes > 0) {
        reason += "; standard error: " + quoted(run.err);
    }
    return reason;
}

// Runs started without the expected texts (see expect_output_of) are
// compared from what was kept of them.
std::string difference(const std::optional<std::string>& streamed, const std::string& want, const std::string& head) {
    // An empty streamed text means compared and found equal, so it must not fall back to the
    // second comparison; a missing one does.
    return streamed ? *streamed : first_difference(want, head);
}

std::string output_problem(const Case& expected, const RunResult& run) {
    if (const auto diff = difference(run.out_difference, expected.expected_stdout, run.out); !diff.empty()) {
        return "standard output differs at " + diff;
    }
    // Has to come before the comparison below, which would hold the message against
    // expected_stderr.
    if (expected.stderr_nonempty) {
        return run.err_bytes == 0 ? "standard error is empty, expected a message" : "";
    }
    if (const auto diff = difference(run.err_difference, expected.expected_stderr, run.err); !diff.empty()) {
        return "standard error differs at " + diff;
    }
    return "";
}

}  // namespace

Verdict verify(const Case& expected, const RunResult& run) {
    Verdict v;
    v.reason = end_problem(run);
    if (v.reason.empty()) {
        v.reason = status_problem(expected, run);
    }
    if (v.reason.empty()) {
        v.reason = output_problem(expected, run);
    }
    if (!v.reason.empty()) {
        return v;
    }
    v.ok = true;
    // Set on a pass alone; a failed verdict keeps false and 0 here.
    v.within_tolerance = run.out_inexact;
    v.distance = run.out_largest_distance;
    return v;
}

std::uint64_t heap_count(const HeapTraffic& heap, const HeapFact& fact) {
    const HeapTally& t = heap.main;
    if (fact.size) {
        for (const auto& s : heap.sizes) {
            if (s.size == *fact.size) {
                return fact.count == "releases" ? s.releases : s.allocations;
            }
        }
        // A size without an entry counts as 0, so a fact that expects 0 blocks of it holds.
        return 0;
    }
    // Summed from the histogram's buckets: buckets counting 3 and 2 blocks give 5.
    if (fact.count == "allocations") {
        std::uint64_t blocks = 0;
        for (const auto& bucket : t.histogram) {
            blocks += bucket.second;
        }
        return blocks;
    }
    const std::pair<const char*, std::uint64_t> counts[] = {
        {"malloc", t.malloc},
        {"calloc", t.calloc},
        {"realloc", t.realloc},
        {"free", t.free},
        {"posix_memalign", t.posix_memalign},
        {"aligned_alloc", t.aligned_alloc},
        {"memalign", t.memalign},
        {"bytes_requested", t.bytes_requested},
        {"peak_live_bytes", t.peak_live_bytes},
        {"largest_request", t.largest_request},
        {"live_blocks_at_end", t.live_blocks},
        {"live_bytes_at_end", t.live_bytes}};
    for (const auto& [name, value] : counts) {
        if (fact.count == name) {
            return value;
        }
    }
    // An unknown name throws instead of counting as 0, which could make an "at most" fact hold by
    // accident.
    throw std::invalid_argument("unknown heap count '" + fact.count + "'");
}

Verdict verify_heap(const HeapFacts& facts, const HeapTraffic& heap) {
    Verdict v;
    if (!heap.main_seen || !heap.main_returned) {
        v.reason = heap.main_seen ? "heap facts: main did not return (the program ended through exit)"
                                  : "heap facts: the heap counter did not see main start";
        return v;
    }
    // Counts with blocks left out may be too low, so no fact is judged on them.
    if (heap.incomplete) {
        v.reason = "heap facts: the heap counter could not record every block";
        return v;
    }
    for (const auto& fact : facts.facts) {
        const std::uint64_t seen = heap_count(heap, fact);
        // A relation other than "equals" and "at_least" is judged as "at most": with value 10 and
        // 12 seen, "at_least" holds and the other two fail. An empty list of facts passes.
        const bool holds = fact.relation == "equals"     ? seen == fact.value
                           : fact.relation == "at_least" ? seen >= fact.value
                                                         : seen <= fact.value;
        if (!holds) {
            const std::string what = fact.count + (fact.size ? " of " + std::to_string(*fact.size) + " bytes" : "");
            const std::string relation = fact.relation == "equals" ? "" : fact.relation == "at_least" ? "at least " : "at most ";
            v.reason = "heap fact \"" + fact.fact + "\" does not hold: " + what + " during main: expected " + relation +
                       std::to_string(fact.value) + ", got " + std::to_string(seen);
            return v;
        }
    }
    v.ok = true;
    return v;
}

}  // namespace suite
