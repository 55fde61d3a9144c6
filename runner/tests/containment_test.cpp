// What a case table, a manifest and a measured program can reach of the
// host running them: a table reads expected output from its own folder only,
// names cannot make two cases one, a program sees no descriptor of ours, and
// a program that cannot be killed does not keep the run waiting.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "measure/process.hpp"
#include "model/json_fields.hpp"
#include "test_support.hpp"

extern char** environ;

namespace {

using nlohmann::json;
using suite::RunResult;
using suite::testing::fake;
using suite::testing::suite_command;
using suite::testing::TempDir;

// A table's folder with every kind of file a stdout_file may name.
class TableFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "sub");
        dir.write("tables/expected.txt", "ok\n");
        dir.write("tables/sub/expected.txt", "ok\n");
        dir.write("outside.txt", "outside\n");
        std::filesystem::create_symlink("expected.txt", folder / "inner-link");
        std::filesystem::create_symlink("/etc/passwd", folder / "passwd-link");
        std::filesystem::create_symlink("/dev/zero", folder / "zero-link");
        std::filesystem::create_symlink(dir.path(), folder / "up-link");
        ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0) << std::strerror(errno);
        // Sparse: one byte over the limit costs no disk.
        std::ofstream(folder / "huge.txt").close();
        std::filesystem::resize_file(folder / "huge.txt", (std::uintmax_t{64} << 20) + 1);
        devices = mknod((folder / "zero").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
    }

    // `suite check` of a one-case table whose case expects "ok\n" from stdout_file.
    RunResult check(const std::string& stdout_file) const {
        const json table = {{"program", "fake"},
                            {"cases", {{{"name", "c"}, {"args", {"print", "ok\n"}}, {"stdout_file", stdout_file}}}}};
        dir.write("tables/fake.json", table.dump());
        return suite_command({"check", "--table", table_path.string(), "--case", "c", "--program",
                              suite::testing::fake_program},
                             {}, 60);
    }

    TempDir dir;
    const std::filesystem::path folder = dir.path() / "tables";
    const std::filesystem::path table_path = folder / "fake.json";
    bool devices = false;  // a character device could be made (as root)
};

// stdout_file reads from the table's own folder only, a regular file of at
// most 64 MiB; anything else is refused naming the table and the field, and
// never quoting what the file holds. Today /etc/passwd is read and its first
// line quoted, and /dev/zero is read until memory runs out.
TEST_F(TableFolder, StdoutFileIsARegularFileWithinTheTablesFolder) {
    struct Refusal {
        std::string stdout_file;
        std::string message;  // after "<table>: cases[0] 'c'.stdout_file: "
    };
    const std::string f = folder.string();
    std::vector<Refusal> refusals{
        {"../../../../etc/passwd",
         "'../../../../etc/passwd' leaves " + f + " through '..'; only files within it are read"},
        {"sub/../../outside.txt", "'sub/../../outside.txt' leaves " + f + " through '..'"},
        {"/etc/passwd", "'/etc/passwd' is an absolute path; only files within " + f + " are read"},
        {"/proc/self/environ", "'/proc/self/environ' is an absolute path"},
        {"passwd-link", "'passwd-link' leads out of " + f + " (to /etc/passwd); only files within it are read"},
        {"zero-link", "'zero-link' leads out of " + f + " (to /dev/zero)"},
        {"up-link/outside.txt",
         "'up-link/outside.txt' leads out of " + f + " (to " + (dir.path() / "outside.txt").string() + ")"},
        {"fifo", f + "/fifo is a FIFO, not a regular file"},
        {"sub", f + "/sub is a folder, not a regular file"},
        {"huge.txt", f + "/huge.txt is larger than 64 MiB"},
        {"missing.txt", "cannot read " + f + "/missing.txt: No such file or directory"},
    };
    if (devices) {
        refusals.push_back({"zero", f + "/zero is a character device, not a regular file"});
    }
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.stdout_file);
        const RunResult r = check(refusal.stdout_file);
        EXPECT_TRUE(r.exited && r.status == 2) << suite::describe_end(r) << "\n" << r.out << r.err;
        const std::string expected = table_path.string() + ": cases[0] 'c'.stdout_file: " + refusal.message;
        EXPECT_NE(r.err.find(expected), std::string::npos) << "expected: " << expected << "\ngot: " << r.err;
        EXPECT_EQ((r.out + r.err).find("root:"), std::string::npos) << r.out << r.err;
    }
    for (const char* accepted : {"expected.txt", "sub/expected.txt", "./sub/expected.txt", "inner-link"}) {
        SCOPED_TRACE(accepted);
        const RunResult r = check(accepted);
        EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    }
}

// A descriptor open without close-on-exec, as a careless caller of `suite`
// would leave it, on a file that no measured program should read.
class SecretDescriptor {
public:
    explicit SecretDescriptor(const TempDir& dir)
        : fd_(open(dir.write("secret", "secret\n").c_str(), O_RDONLY)) {}
    ~SecretDescriptor() { close(fd_); }
    SecretDescriptor(const SecretDescriptor&) = delete;
    SecretDescriptor& operator=(const SecretDescriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Whatever the launcher holds and whatever its starter left open, a program
// starts with standard input, output and error alone: through a launcher
// started while the secret descriptor is open, and through `suite check`.
TEST(Descriptors, AProgramGetsTheThreeStandardOnesOnly) {
    TempDir dir;
    const SecretDescriptor secret(dir);
    ASSERT_GE(secret.fd(), 3) << std::strerror(errno);
    suite::Launcher launcher(suite::default_launcher_path());  // inherits the secret descriptor
    for (const bool counters : {false, true}) {
        SCOPED_TRACE(counters ? "with counters" : "without counters");
        suite::RunRequest request = fake({"fds"});
        request.counters = counters;
        const RunResult r = launcher.run(request);
        EXPECT_TRUE(r.exited && r.status == 0) << suite::describe_end(r);
        EXPECT_EQ(r.out, "0 1 2\n");
    }
    const json table = {{"program", "fake"},
                        {"cases", {{{"name", "fds"}, {"args", {"fds"}}, {"stdout", "0 1 2\n"}}}}};
    const auto r = suite_command({"check", "--table", dir.write("fake.json", table.dump()).string(), "--case", "fds",
                                  "--program", suite::testing::fake_program});
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
}

// A folder in the cgroup freezer: a task frozen there is not ended by
// SIGKILL until the folder is thawed, as a task in uninterruptible sleep on
// a dead disk is not. Thawed and removed at the end, whatever happened.
class FrozenGroup {
public:
    FrozenGroup() : path_("/sys/fs/cgroup/freezer/runner-test-" + std::to_string(getpid())) {
        made_ = mkdir(path_.c_str(), 0755) == 0;
        error_ = errno;
    }
    ~FrozenGroup() {
        if (!made_) {
            return;
        }
        std::ofstream(path_ + "/freezer.state") << "THAWED";
        // The killed tasks end once thawed; the folder goes with the last.
        for (int attempt = 0; attempt < 500 && rmdir(path_.c_str()) != 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    FrozenGroup(const FrozenGroup&) = delete;
    FrozenGroup& operator=(const FrozenGroup&) = delete;

    bool made() const { return made_; }
    std::string why_not() const { return path_ + ": " + std::strerror(error_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
    int error_ = 0;
};

// `suite` started by the test itself rather than through a launcher, which
// would wait the grace period out once more for the abandoned program: as a
// child subreaper it adopts the program once `suite` has ended. Standard
// output and error go to one file.
class Unlaunched {
public:
    struct End {
        int status = -1;  // the exit status; -1 when killed or still running at the limit
        std::string output;
    };

    Unlaunched(std::vector<std::string> args, std::filesystem::path output) : output_(std::move(output)) {
        args.insert(args.begin(), suite::testing::suite_binary);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Unlaunched() {
        if (pid_ > 0) {
            wait(0);
        }
    }
    Unlaunched(const Unlaunched&) = delete;
    Unlaunched& operator=(const Unlaunched&) = delete;

    // Waits at most limit_s seconds, then kills it.
    End wait(double limit_s) {
        End end;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
        int status = -1;  // not an exit status
        while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > limit) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(output_);
        end.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return end;
    }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
};

// A program that cannot be killed after its timeout is abandoned once the
// grace period is over: `check` says so and fails, and `run` fails its case
// and goes on to the next program. So is a process it left behind. Both run side by side, so that the test
// waits the grace period out once. Today's runner waits for such a program
// until it is thawed; the limit of 60 s stands for "forever".
TEST(Unkillable, AProgramThatCannotBeStoppedIsAbandonedAndTheRunGoesOn) {
    FrozenGroup frozen;
    if (!frozen.made()) {
        GTEST_SKIP() << "no cgroup freezer to make an unkillable program: " << frozen.why_not();
    }
    TempDir dir;
    auto table = [&](const std::string& program, const std::vector<std::string>& args) {
        const json t = {{"program", program},
                        {"cases",
                         {{{"name", "main"}, {"args", args}, {"stdout", "ok\n"}, {"timeout", 2},
                           {"sizes", {"test"}}}}}};
        return dir.write(program + ".json", t.dump()).string();
    };
    const std::string stuck = table("stuck", {"print", "ok\n", "freeze", frozen.path(), "hang"});
    const std::string left = table("left", {"print", "ok\n", "frozen-child", frozen.path()});
    const json manifest = {
        {"manifest_version", 1}, {"source_dir", ""}, {"build_dir", dir.path().string()},
        {"compiler", "fake 1.0"}, {"build_type", "Release"}, {"flags", "-O2"}, {"sanitized", false},
        {"programs",
         {{{"name", "stuck"}, {"path", suite::testing::fake_program}, {"table", stuck}},
          {{"name", "fine"}, {"path", suite::testing::fake_program}, {"table", table("fine", {"print", "ok\n"})}}}}};
    dir.write("suite-manifest.json", manifest.dump());
    const auto json_path = (dir.path() / "r.json").string();
    Unlaunched check({"check", "--table", stuck, "--case", "main", "--program", suite::testing::fake_program},
                     dir.path() / "check.out");
    Unlaunched run({"run", "--build-dir", dir.path().string(), "--size", "test", "--runs", "1", "--warmups", "0",
                    "--json", json_path},
                   dir.path() / "run.out");
    Unlaunched check_left({"check", "--table", left, "--case", "main", "--program", suite::testing::fake_program},
                          dir.path() / "left.out");
    const Unlaunched::End c = check.wait(60);
    const Unlaunched::End r = run.wait(60);
    const Unlaunched::End l = check_left.wait(60);

    EXPECT_EQ(c.status, 1) << c.output;
    EXPECT_NE(c.output.find("stuck/main: FAILED (timed out after 2."), std::string::npos) << c.output;
    EXPECT_NE(c.output.find("and could not be stopped"), std::string::npos) << c.output;

    EXPECT_EQ(l.status, 1) << l.output;
    EXPECT_NE(l.output.find("left/main: FAILED (exit status 0"), std::string::npos) << l.output;
    EXPECT_NE(l.output.find("left 1 process running, 1 of which could not be stopped"), std::string::npos)
        << l.output;

    EXPECT_EQ(r.status, 1) << r.output;
    const json results = suite::read_json_file(json_path)["results"];
    ASSERT_EQ(results.size(), 2u) << results.dump();
    std::map<std::string, json> by_program;
    for (const auto& item : results) {
        by_program[item["program"]] = item;
    }
    EXPECT_FALSE(by_program["stuck"]["verified"].get<bool>());
    EXPECT_NE(by_program["stuck"]["failure"].get<std::string>().find("could not be stopped"), std::string::npos)
        << by_program["stuck"].dump();
    EXPECT_TRUE(by_program["fine"]["verified"].get<bool>()) << by_program["fine"].dump();
}

}  // namespace
