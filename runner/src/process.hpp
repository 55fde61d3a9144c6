// Running one program as a child process and capturing what it did.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace suite {

struct RunRequest {
    std::string program;                 // path of the executable
    std::vector<std::string> args;       // arguments after the program name
    std::vector<std::string> env_overrides;  // NAME=VALUE, added to or replacing the environment
    double timeout_s = 30.0;
    std::optional<long> memory_limit_mb;  // RLIMIT_AS for the child
};

struct RunResult {
    std::string out;
    std::string err;
    bool exited = false;       // ended through exit; otherwise see signal / timed_out
    int status = 0;            // exit status when exited
    int signal = 0;            // terminating signal when killed
    bool timed_out = false;    // killed by us after the timeout
    std::string spawn_error;   // non-empty when the program could not be started
    double wall_s = 0;         // monotonic clock, from just before the spawn to the reap
    double user_s = 0;
    double sys_s = 0;
    long max_rss_kb = 0;
};

// Starts the program without a shell, with standard input on /dev/null and
// both output streams captured, and waits for it (killing it at the timeout).
RunResult run_process(const RunRequest& request);

// A short description of how the child ended: "exit status 3",
// "killed by signal 11 (Segmentation fault)", "timed out after 2 s", ...
std::string describe_end(const RunResult& result);

}  // namespace suite
