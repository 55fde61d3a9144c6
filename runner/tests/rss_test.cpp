// Peak resident memory, page faults and context switches are the program's
// own: they agree with GNU time's figures for the same program, and the peak
// is not inflated when the process asking for the run is large.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "measure/process.hpp"
#include "test_support.hpp"

extern char** environ;

namespace {

using suite::testing::fake;

const char* const gnu_time = "/usr/bin/time";

// GNU time's figures for the fake program with these actions, in the order
// of the format's fields.
std::vector<long> gnu_time_figures(const std::string& format, const std::vector<std::string>& actions) {
    suite::RunRequest r = fake({"-f", format, suite::testing::fake_program});
    r.program = gnu_time;
    r.args.insert(r.args.end(), actions.begin(), actions.end());
    const suite::RunResult run = suite::run_process(r);
    EXPECT_TRUE(run.exited && run.status == 0) << suite::describe_end(run) << run.err;
    std::vector<long> figures;
    std::istringstream in(run.err);
    for (long value; in >> value;) {
        figures.push_back(value);
    }
    return figures;
}

// GNU time's peak for the fake program with these actions, in KiB.
long gnu_time_rss_kb(const std::vector<std::string>& actions) {
    const auto figures = gnu_time_figures("%M", actions);
    return figures.empty() ? -1 : figures[0];
}

class Rss : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(gnu_time, X_OK), 0) << "GNU time is missing; tools/bootstrap --tests installs the package 'time'";
    }
};

// A few hundred KiB of slack: the two measure through different parents.
constexpr long tolerance_kb = 300;

TEST_F(Rss, AgreesWithGnuTime) {
    for (const char* mb : {"0", "40"}) {
        SCOPED_TRACE(std::string("touching ") + mb + " MiB");
        const std::vector<std::string> actions{"touch", mb};
        const suite::RunResult run = suite::run_process(fake(actions));
        ASSERT_TRUE(run.exited);
        const long expected = gnu_time_rss_kb(actions);
        EXPECT_NEAR(run.max_rss_kb, expected, tolerance_kb);
        EXPECT_GE(run.max_rss_kb, std::atol(mb) * 1024);
    }
}

// The fake program touches 40 MiB page by page (10240 minor faults and a
// few dozen more for starting up) and sleeps 30 times (one voluntary switch
// each); GNU time's wait4 figures for the same run agree. Involuntary
// switches depend on the machine's load, so only their presence is compared.
TEST_F(Rss, FaultsAndSwitchesAgreeWithGnuTime) {
    const std::vector<std::string> actions{"touch", "40", "sleeps", "30"};
    const suite::RunResult run = suite::run_process(fake(actions));
    ASSERT_TRUE(run.exited);
    const auto expected = gnu_time_figures("%R %F %w %c", actions);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_GE(run.minor_faults, 10240);
    EXPECT_LT(run.minor_faults, 10240 + 200);
    EXPECT_NEAR(run.minor_faults, expected[0], 50);
    EXPECT_EQ(run.major_faults, expected[1]);
    EXPECT_GE(run.voluntary_switches, 30);
    EXPECT_NEAR(run.voluntary_switches, expected[2], 10);
    EXPECT_GE(run.involuntary_switches, 0);
    EXPECT_GE(expected[3], 0);
}

// Spawned straight from a process holding 300 MiB, a small program reports
// those 300 MiB as its own peak; through the launcher it reports its own.
TEST_F(Rss, IsNotInflatedByALargeRunner) {
    const size_t bytes = size_t{300} << 20;
    char* ballast = static_cast<char*>(std::malloc(bytes));
    ASSERT_NE(ballast, nullptr);
    std::memset(ballast, 1, bytes);

    const suite::RunResult run = suite::run_process(fake({"touch", "1"}));
    const long expected = gnu_time_rss_kb({"touch", "1"});

    pid_t pid;
    char* argv[] = {const_cast<char*>(suite::testing::fake_program.c_str()), const_cast<char*>("touch"),
                    const_cast<char*>("1"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    int status;
    rusage usage{};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    volatile char keep = ballast[bytes - 1];
    (void)keep;
    std::free(ballast);

    EXPECT_NEAR(run.max_rss_kb, expected, tolerance_kb);
    EXPECT_LT(run.max_rss_kb, 20 * 1024);
    EXPECT_GT(usage.ru_maxrss, 300 * 1024) << "the kernel no longer carries the parent's peak over exec";
}

// A request's arguments are the launcher's only while it serves it: after
// one with 40 MB of them (which exec refuses) or 1.5 MB (which it takes), a
// small program's peak is what it was before.
TEST_F(Rss, LaterPeaksDoNotCarryEarlierArguments) {
    suite::Launcher launcher(suite::default_launcher_path());
    const auto small = fake({"touch", "0"});
    const long before = launcher.run(small).max_rss_kb;
    for (const int pieces : {400, 15}) {
        SCOPED_TRACE(std::to_string(pieces) + " arguments of 100 kB");
        // The fake stops at "exit" and never looks at the rest.
        auto large = fake({"exit", "0"});
        large.args.insert(large.args.end(), static_cast<size_t>(pieces), std::string(100000, 'a'));
        const suite::RunResult refused_or_run = launcher.run(large);
        EXPECT_EQ(refused_or_run.exited, pieces == 15) << suite::describe_end(refused_or_run);
        EXPECT_NEAR(launcher.run(small).max_rss_kb, before, tolerance_kb);
    }
}

}  // namespace
