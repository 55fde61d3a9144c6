// A run that is stopped part way (Ctrl-C, SIGTERM, SIGHUP, a lost launcher)
// keeps every finished case: the table and the result file still come out,
// what did not run is marked so, the exit status gives the cause, and no
// process of the run is left behind.
#include <chrono>
#include <csignal>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/wait.h>

#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using suite::testing::TempDir;
using suite::testing::file_text;
using Clock = std::chrono::steady_clock;

// The pid of a child of `parent`, or 0.
pid_t child_of(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = file_text(entry.path() / "stat");
        const auto paren = stat.rfind(')');
        if (paren != std::string::npos && std::atol(stat.c_str() + paren + 4) == parent) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return 0;
}

struct Stop {
    const char* what;
    int signal_number;
    enum { group, runner, launcher } target;
    int status;          // expected exit status of the runner
    std::string cause;   // in the failure of the case that was running
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.what; }

class StoppedRun : public ::testing::TestWithParam<Stop> {};

TEST_P(StoppedRun, KeepsWhatFinishedAndLeavesNoProcess) {
    const Stop& stop = GetParam();
    TempDir dir;
    suite::testing::write_fake_build(dir, {{"good", {"print", "ok\n"}, "ok\n"},
                                           {"hang", {"detach", "1004", "print", "ok\n", "hang"}, "ok\n"},
                                           {"later", {"print", "ok\n"}, "ok\n"}});
    const auto json_path = dir.path() / "result.json";
    const auto out_path = dir.path() / "out.txt", err_path = dir.path() / "err.txt";

    const std::string mark = suite::testing::process_mark();
    const pid_t pid = suite::testing::spawn_suite({"run", "--build-dir", dir.path().string(), "--size", "test",
                                                   "--runs", "1", "--warmups", "0", "--json", json_path.string()},
                                                  out_path, err_path, {mark});
    ASSERT_GT(pid, 0);

    // Wait until the hanging case runs: the runner, the launcher, the
    // program and its detached child all carry the mark.
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (suite::testing::marked_processes(mark) < 4 && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(suite::testing::marked_processes(mark), 4) << file_text(err_path);
    switch (stop.target) {
        case Stop::group: kill(-pid, stop.signal_number); break;
        case Stop::runner: kill(pid, stop.signal_number); break;
        case Stop::launcher: kill(child_of(pid), stop.signal_number); break;
    }
    int wstatus = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &wstatus, WNOHANG)) == 0 && Clock::now() < limit + std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        FAIL() << "the runner did not stop: " << file_text(err_path);
    }
    const std::string out = file_text(out_path), err = file_text(err_path);
    ASSERT_TRUE(WIFEXITED(wstatus)) << err;
    EXPECT_EQ(WEXITSTATUS(wstatus), stop.status) << err;
    EXPECT_NE(err.find("suite run: stopped early: " + stop.cause), std::string::npos) << err;
    EXPECT_NE(out.find("hang/main: not finished: " + stop.cause), std::string::npos) << out;
    EXPECT_NE(out.find("later/main: not run: " + stop.cause), std::string::npos) << out;
    EXPECT_NE(out.find("1 verified, 1 failed, 1 not run"), std::string::npos) << out;

    const suite::RunReport report = suite::read_report(json_path);
    ASSERT_EQ(report.results.size(), 3u);
    EXPECT_TRUE(report.results[0].verified);
    EXPECT_EQ(report.results[0].samples.size(), 1u);
    EXPECT_FALSE(report.results[1].verified);
    EXPECT_FALSE(report.results[1].not_run);
    EXPECT_TRUE(report.results[2].not_run);

    // Wait a moment for the kernel to finish ending them.
    for (int i = 0; i < 100 && suite::testing::marked_processes(mark) > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(suite::testing::marked_processes(mark), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runner, StoppedRun,
    ::testing::Values(Stop{"ctrl_c", SIGINT, Stop::group, 128 + SIGINT, "interrupted by signal 2 (Interrupt)"},
                      Stop{"sigterm", SIGTERM, Stop::runner, 128 + SIGTERM, "interrupted by signal 15 (Terminated)"},
                      Stop{"sighup", SIGHUP, Stop::runner, 128 + SIGHUP, "interrupted by signal 1 (Hangup)"},
                      Stop{"killed_launcher", SIGKILL, Stop::launcher, 2, "suite-launch ended unexpectedly"}),
    [](const ::testing::TestParamInfo<Stop>& param) { return std::string(param.param.what); });

// A failed write leaves the old file as it was and names the system's reason.
TEST(ResultFile, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    const auto path = dir.path() / "result.json";
    suite::RunReport report;
    report.configurations.push_back({"base", "/b", {}, json::object()});
    suite::write_report(report, path);
    const std::string old = file_text(path);
    for (int i = 0; i < 50; ++i) {
        suite::CaseResult r;
        r.program = "p";
        r.case_name = "case " + std::to_string(i);
        r.configuration = "base";
        r.failure = "not run: a long enough reason to make the file larger than the limit";
        r.not_run = true;
        report.results.push_back(r);
    }
    // A file size limit below the new file's size, as `ulimit -f 1` sets.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        suite::write_report(report, path);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(error, "cannot write " + path.string() + ": File too large");
    EXPECT_EQ(file_text(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    suite::write_report(report, path);
    EXPECT_EQ(suite::read_report(path).results.size(), 50u);
}

}  // namespace
