#include "measure/verify.hpp"

#include "measure/output_check.hpp"

namespace suite {

void expect_output_of(RunRequest& request, const Case& expected) {
    request.expected_out = &expected.expected_stdout;
    request.expected_err = expected.stderr_nonempty ? nullptr : &expected.expected_stderr;
}

Verdict verify(const Case& expected, const RunResult& run) {
    Verdict v;
    if (!run.spawn_error.empty() || run.timed_out || !run.exited) {
        v.reason = describe_end(run);
        return v;
    }
    if (run.left_running > 0) {
        v.reason = "left " + std::to_string(run.left_running) +
                   (run.left_running == 1 ? " process" : " processes") + " running";
        return v;
    }
    if (run.output_left_open) {
        v.reason = "its output was still held open by a process outside the run";
        return v;
    }
    const bool status_ok = expected.status_nonzero ? run.status != 0 : run.status == expected.status;
    if (!status_ok) {
        v.reason = "exit status " + std::to_string(run.status) + ", expected " +
                   (expected.status_nonzero ? std::string("a non-zero status")
                                            : std::to_string(expected.status));
        if (run.err_bytes > 0) {
            v.reason += "; standard error: " + quoted(run.err);
        }
        return v;
    }
    // Runs started without the expected texts (see expect_output_of) are
    // compared from what was kept of them.
    auto difference = [](const std::optional<std::string>& streamed, const std::string& want,
                         const std::string& head) { return streamed ? *streamed : first_difference(want, head); };
    if (const auto diff = difference(run.out_difference, expected.expected_stdout, run.out); !diff.empty()) {
        v.reason = "standard output differs at " + diff;
        return v;
    }
    if (expected.stderr_nonempty) {
        if (run.err_bytes == 0) {
            v.reason = "standard error is empty, expected a message";
            return v;
        }
    } else if (const auto diff = difference(run.err_difference, expected.expected_stderr, run.err); !diff.empty()) {
        v.reason = "standard error differs at " + diff;
        return v;
    }
    v.ok = true;
    return v;
}

}  // namespace suite
