// What a run through suite-launch captures and how it reports the end of a program.
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "measure/launch_protocol.hpp"
#include "measure/output_check.hpp"
#include "measure/process.hpp"
#include "test_support.hpp"

namespace {

using suite::RunResult;
using suite::run_process;
using suite::testing::fake;

TEST(Launcher, CapturesBothStreamsAndTheExitStatus) {
    const RunResult r = run_process(fake({"print", "out\n", "stderr", "err\n", "exit", "3"}));
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(suite::describe_end(r), "exit status 3");
    EXPECT_GT(r.wall_s, 0);
}

TEST(Launcher, ReportsDeathBySignal) {
    const RunResult r = run_process(fake({"print", "partial", "segv"}));
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_EQ(r.out, "partial");
    EXPECT_NE(suite::describe_end(r).find("killed by signal 11"), std::string::npos);
}

// A hanging program is killed at the timeout, whether or not it still holds
// its output streams.
TEST(Launcher, KillsAHangingProgramAtTheTimeout) {
    for (const char* action : {"hang", "close-and-hang"}) {
        SCOPED_TRACE(action);
        const RunResult r = run_process(fake({"print", "before\n", action}, 0.3));
        EXPECT_TRUE(r.timed_out);
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(r.signal, SIGKILL);
        EXPECT_GE(r.wall_s, 0.3);
        EXPECT_LT(r.wall_s, 5.0);
        EXPECT_NE(suite::describe_end(r).find("timed out"), std::string::npos);
    }
}

// Whatever a program leaves running is killed as soon as it ends, however
// it detached (its own process group, its own session), and counted; the
// run waits for none of it.
TEST(Launcher, KillsAndCountsWhatAProgramLeavesRunning) {
    struct Left {
        std::vector<std::string> actions;
        double timeout_s;
        int left_running;
    };
    const std::vector<Left> cases{
        {{"print", "done\n", "background", "1004"}, 10, 1},
        {{"print", "done\n", "spawn", "/bin/sleep", "1004", "detach", "1004"}, 10, 2},
        {{"print", "done\n", "detach", "1004", "hang"}, 0.3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions[3]);
        const std::string mark = suite::testing::process_mark();
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = run_process(suite::testing::marked(fake(c.actions, c.timeout_s), mark));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.out, "done\n");
        EXPECT_EQ(r.left_running, c.left_running);
        EXPECT_LT(took, c.timeout_s + 2.0);
        EXPECT_EQ(suite::testing::marked_processes(mark), 0);
    }
}

// The output is compared while it arrives and only a bounded head is kept.
TEST(Launcher, ComparesOutputLargerThanWhatItKeeps) {
    const std::string expected(3000000, 'x');
    auto request = fake({"output", "3000000"});
    request.expected_out = &expected;
    const RunResult r = run_process(request);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.out_bytes, 3000000u);
    EXPECT_EQ(r.out.size(), suite::OutputCheck::kept_bytes);
    EXPECT_EQ(r.out_difference, std::optional<std::string>(""));
    const std::string shorter(2999999, 'x');
    request.expected_out = &shorter;
    EXPECT_EQ(run_process(request).out_difference, "line 1: expected \"" + std::string(200, 'x') + "...\" but got \"" +
                                                       std::string(200, 'x') + "...\"");
}

TEST(Launcher, StandardInputIsEmpty) {
    EXPECT_EQ(run_process(fake({"stdin"})).out, "0\n");
}

TEST(Launcher, AppliesEnvironmentOverrides) {
    auto request = fake({"getenv", "SUITE_TEST_VALUE", "getenv", "PATH"});
    request.env_overrides = {"SUITE_TEST_VALUE=a=b"};
    const RunResult r = run_process(request);
    const char* path = std::getenv("PATH");
    EXPECT_EQ(r.out, "a=b\n" + std::string(path != nullptr ? path : "(unset)") + "\n");
}

TEST(Launcher, ReportsAProgramThatCannotBeStarted) {
    suite::RunRequest request;
    request.program = "/nonexistent/program";
    const RunResult r = run_process(request);
    EXPECT_FALSE(r.exited);
    EXPECT_NE(r.spawn_error.find("cannot start /nonexistent/program"), std::string::npos) << r.spawn_error;
    EXPECT_NE(r.spawn_error.find("No such file"), std::string::npos) << r.spawn_error;
    // The launcher carries on serving after a failed start.
    EXPECT_TRUE(run_process(fake({})).exited);
}

// A pinned program may run on its one processor only; a processor that does
// not exist is a failure to start, not a run anywhere.
TEST(Launcher, PinsTheProgramToAProcessor) {
    auto request = fake({"cpus"});
    request.cpu = 0;
    EXPECT_EQ(run_process(request).out, "1\n");
    request.cpu = 100000;
    const RunResult r = run_process(request);
    EXPECT_FALSE(r.exited);
    EXPECT_NE(r.spawn_error.find("pinning to a processor"), std::string::npos) << r.spawn_error;
}

TEST(Launcher, MemoryLimitStopsALargeAllocation) {
    auto request = fake({"touch", "64", "print", "survived"});
    request.memory_limit_mb = 32;
    const RunResult limited = run_process(request);
    EXPECT_EQ(limited.status, 3);
    EXPECT_EQ(limited.out, "");
    request.memory_limit_mb.reset();
    EXPECT_EQ(run_process(request).out, "survived");
}

// The launcher blocks signals for itself, and execs itself afresh after a
// large request; the programs it starts, before and after, block none.
TEST(Launcher, ProgramsStartWithNoSignalBlocked) {
    suite::Launcher launcher(suite::default_launcher_path());
    suite::RunRequest blocked;
    blocked.program = "/bin/grep";
    blocked.args = {"SigBlk", "/proc/self/status"};
    const std::string none = "SigBlk:\t0000000000000000\n";
    EXPECT_EQ(launcher.run(blocked).out, none);
    auto large = fake({"exit", "0"});
    large.args.insert(large.args.end(), 5, std::string(100000, 'a'));
    EXPECT_TRUE(launcher.run(large).exited);
    EXPECT_EQ(launcher.run(blocked).out, none);
}

// --- descriptor passing --------------------------------------------------

// A pipe whose ends close with the test.
struct TestPipe {
    int read_end = -1;
    int write_end = -1;
    TestPipe() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end = ends[0];
        write_end = ends[1];
    }
    ~TestPipe() {
        close(read_end);
        close_writer();
    }
    void close_writer() {
        if (write_end >= 0) {
            close(write_end);
        }
        write_end = -1;
    }
    // True once every write end is closed: the reader sees the end at once.
    bool writers_gone() const {
        pollfd p{read_end, POLLIN, 0};
        char byte;
        return poll(&p, 1, 0) == 1 && read(read_end, &byte, 1) == 0;
    }
};

struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~SocketPair() {
        close(ends[0]);
        close(ends[1]);
    }
};

TEST(DescriptorPassing, CarriesTheDataAndWorkingCloseOnExecDescriptors) {
    SocketPair socket;
    TestPipe first, second;
    const int fds[2] = {first.write_end, second.write_end};
    const std::string sent(3000, 'h');
    ASSERT_TRUE(suite::launch::send_with_descriptors(socket.ends[0], sent.data(), sent.size(), fds, 2));
    std::string got(sent.size(), '\0');
    int received[2] = {-1, -1};
    int count = 0;
    ASSERT_TRUE(suite::launch::receive_with_descriptors(socket.ends[1], got.data(), got.size(), received, 2, count));
    EXPECT_EQ(got, sent);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fcntl(received[i], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        EXPECT_EQ(write(received[i], i == 0 ? "1" : "2", 1), 1);
        close(received[i]);
    }
    char byte = 0;
    EXPECT_EQ(read(first.read_end, &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    EXPECT_EQ(read(second.read_end, &byte, 1), 1);
    EXPECT_EQ(byte, '2');
}

// Descriptors a receiver has no room for, or that came with a message cut
// short, are closed rather than leaked: a leaked write end would keep the
// runner waiting for the end of a program's output.
TEST(DescriptorPassing, KeepsNoDescriptorItCannotHandOn) {
    SocketPair socket;
    TestPipe kept, extra;
    const int fds[2] = {kept.write_end, extra.write_end};
    const char message[8] = "abcdefg";
    ASSERT_TRUE(suite::launch::send_with_descriptors(socket.ends[0], message, sizeof message, fds, 2));
    kept.close_writer();
    extra.close_writer();
    char got[sizeof message];
    int received[1] = {-1};
    int count = 0;
    ASSERT_TRUE(suite::launch::receive_with_descriptors(socket.ends[1], got, sizeof got, received, 1, count));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(extra.writers_gone());
    EXPECT_FALSE(kept.writers_gone());
    close(received[0]);
    EXPECT_TRUE(kept.writers_gone());

    TestPipe cut_short;
    ASSERT_TRUE(suite::launch::send_with_descriptors(socket.ends[0], message, 4, &cut_short.write_end, 1));
    cut_short.close_writer();
    shutdown(socket.ends[0], SHUT_WR);
    EXPECT_FALSE(suite::launch::receive_with_descriptors(socket.ends[1], got, sizeof got, received, 1, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(cut_short.writers_gone());
}

TEST(DescriptorPassing, RefusesMoreDescriptorsThanAMessageCarries) {
    SocketPair socket;
    TestPipe target;
    constexpr int too_many = suite::launch::max_passed_descriptors + 1;
    int fds[too_many];
    for (int& fd : fds) {
        fd = target.write_end;
    }
    errno = 0;
    EXPECT_FALSE(suite::launch::send_with_descriptors(socket.ends[0], "x", 1, fds, too_many));
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
