// runner-overhead: how much wall time the runner adds to a run.
//
//   runner-overhead [ROUNDS] [PROGRAM [ARGS...]]
//
// Alternates, ROUNDS times (default 2000), between starting the program
// directly (posix_spawn with the output on /dev/null, then wait4) and running
// it through the launcher as `suite run` does (request, output captured over
// pipes, reply, verification against the expected empty output), and prints
// the median wall time of each way and the difference. The default program
// is runner-fake without actions, which does nothing, so the difference is
// the runner's own cost per run. Not a test: a tool for timing by hand.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "analysis/statistics.hpp"
#include "measure/benchmark.hpp"
#include "measure/process.hpp"
#include "measure/verify.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double run_directly(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& a : command) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    int status;
    waitpid(pid, &status, 0);
    const double took = since(start);
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

constexpr const char* usage =
    "usage: runner-overhead [ROUNDS] [PROGRAM [ARGS...]]\n"
    "  ROUNDS   alternations of a direct start and a start through the runner, 1 to 10000000 (default 2000)\n"
    "  PROGRAM  the program to start, with its arguments (default: runner-fake, which does nothing)\n";

// ROUNDS as a whole decimal number in range, or 0.
int parse_rounds(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 10000000) {
        return 0;
    }
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    const int rounds = argc > 1 ? parse_rounds(argv[1]) : 2000;
    if (rounds == 0) {
        std::fprintf(stderr, "runner-overhead: ROUNDS must be a whole number from 1 to 10000000, not '%s'\n%s",
                     argv[1], usage);
        return 2;
    }
    std::vector<std::string> command;
    for (int i = 2; i < argc; ++i) {
        command.emplace_back(argv[i]);
    }
    if (command.empty()) {
        command.push_back(RUNNER_FAKE_PATH);
    }
    if (access(command[0].c_str(), X_OK) != 0) {
        std::fprintf(stderr, "runner-overhead: cannot run %s: %s\n", command[0].c_str(), std::strerror(errno));
        return 2;
    }
    suite::Launcher launcher(suite::default_launcher_path());
    suite::RunRequest request;
    request.program = command[0];
    request.args.assign(command.begin() + 1, command.end());
    suite::Case expected;
    expected.program = "probe";
    expected.name = "probe";
    suite::expect_output_of(request, expected);

    std::vector<double> direct, through_runner, reported;
    for (int i = 0; i < rounds; ++i) {
        direct.push_back(run_directly(command));
        const auto start = Clock::now();
        const suite::RunResult run = launcher.run(request);
        const bool ok = suite::verify(expected, run).ok;
        through_runner.push_back(since(start));
        reported.push_back(run.wall_s);
        if (!ok && command.size() == 1 && command[0] == RUNNER_FAKE_PATH) {
            std::fprintf(stderr, "runner-overhead: the probe program did not run cleanly\n");
            return 1;
        }
    }
    const double d = suite::median(direct), r = suite::median(through_runner), w = suite::median(reported);
    std::printf("rounds: %d, program: %s\n", rounds, command[0].c_str());
    std::printf("direct spawn + wait (median):      %8.1f us\n", d * 1e6);
    std::printf("through the runner (median):       %8.1f us\n", r * 1e6);
    std::printf("wall time the runner reports:      %8.1f us\n", w * 1e6);
    std::printf("added per run by the runner:       %8.1f us\n", (r - d) * 1e6);
    return 0;
}
