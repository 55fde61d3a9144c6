// Running one program as a child process and capturing what it did.
//
// Every run goes through suite-launch (see launch_protocol.hpp), so that the
// peak resident memory reported for a program is its own and not the
// runner's. The runner creates the output pipes and reads them; the launcher
// forks, execs, enforces the timeout and reports status, times and rusage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "model/result_model.hpp"

namespace suite {

struct RunRequest {
    std::string program;                 // path of the executable (no PATH search)
    std::vector<std::string> args;       // arguments after the program name
    std::vector<std::string> env_overrides;  // NAME=VALUE, added to or replacing the environment
    double timeout_s = SUITE_DEFAULT_CASE_TIMEOUT;  // within (0, launch::max_timeout_s]; a case's own
    std::optional<long> memory_limit_mb;  // RLIMIT_AS for the child
    std::optional<int> cpu;               // pin the child to this processor
    bool counters = false;                // open the performance counters for the program
    // Texts to compare each stream with while it arrives (see OutputCheck);
    // they must outlive the run.
    const std::string* expected_out = nullptr;
    const std::string* expected_err = nullptr;
    // Above 0: the numbers of standard output may differ from the expected
    // ones by this much, relative (standard error stays exact).
    double tolerance = 0;
};

// With its usage figures: zero for a program that never started.
struct RunResult : Usage {
    std::string out;           // the first OutputCheck::kept_bytes of standard output
    std::string err;           // and of standard error
    std::uint64_t out_bytes = 0;
    std::uint64_t err_bytes = 0;
    // When the request gave an expected text: empty when the stream matched
    // it, otherwise where it first differs.
    std::optional<std::string> out_difference;
    std::optional<std::string> err_difference;
    // Standard output matched only within the request's tolerance, and the
    // largest relative difference of its numbers (see number_distance).
    bool out_inexact = false;
    double out_largest_distance = 0;
    int left_running = 0;      // processes it left behind, killed once it had ended
    // Still there descendants::stop_grace_s after being killed, so left
    // behind: the program itself (after its timeout), and processes it left.
    bool unstoppable = false;
    int abandoned = 0;
    bool output_left_open = false;  // a process outside the run still held an output stream
    bool exited = false;       // ended through exit; otherwise see signal / timed_out
    int status = 0;            // exit status when exited
    int signal = 0;            // terminating signal when killed
    bool timed_out = false;    // killed by us after the timeout
    std::string spawn_error;   // non-empty when the program could not be started
    std::vector<CounterReading> counters;  // when asked for
};

// A running suite-launch. Each run() starts the program with standard input
// on /dev/null and both output streams captured, and waits for it (the
// launcher kills its process group at the timeout) and for every process it
// left behind to be killed and every writer of its output to close it; a
// process that cannot be killed is abandoned after a grace period instead.
// Throws std::runtime_error when the launcher itself cannot be started or
// stops answering, interrupt::Interrupted when a caught signal stopped the
// run; a program that cannot be started is a RunResult with spawn_error set.
class Launcher {
public:
    explicit Launcher(const std::string& launcher_path);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    RunResult run(const RunRequest& request);

private:
    [[noreturn]] void ended(const std::string& why);

    int socket_ = -1;
    pid_t pid_ = -1;
    bool alive_ = true;
};

// suite-launch beside the running executable (all targets share <build>/bin).
std::string default_launcher_path();

// One run through a launcher shared by the whole process, started on first use.
RunResult run_process(const RunRequest& request);

// The environment a run sees: ours, with NAME=VALUE overrides added or replacing.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides);

// A short description of how the child ended: "exit status 3",
// "killed by signal 11 (Segmentation fault)", "timed out after 2.000 s", ...
std::string describe_end(const RunResult& result);

}  // namespace suite
