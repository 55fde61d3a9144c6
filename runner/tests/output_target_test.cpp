// Where the runner writes: only a regular file is ever replaced (keeping its
// mode), "-" is standard output, anything else is refused before any work
// and left as it was; a failed write to standard output is an error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "model/number_format.hpp"
#include "result_fixture.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::testing::suite_command;
using suite::testing::TempDir;

// A folder holding a result file (r.json) and a build of one fake program.
class OutputTarget : public ::testing::Test {
protected:
    // Google Test makes a new fixture object for each TEST_F, so each test starts with its own
    // folder, result file and one-program build. What one test leaves or spoils there does not
    // reach the next.
    void SetUp() override {
        suite::write_report(suite::testing::fixture_report(), results());
        suite::testing::write_fake_build(dir, {{"good", {"print", "ok\n"}, "ok\n"}});
    }
    std::string results() const { return (dir.path() / "r.json").string(); }
    // This joins the name to the folder's path and creates nothing, so a test can also name a
    // target that must not come into being, such as new.db.
    std::string at(const std::string& name) const { return (dir.path() / name).string(); }
    // Each command that writes a file, writing to `target`.
    std::vector<std::vector<std::string>> writers(const std::string& target) const {
        // Two rules for the order here: the first argument is the command's name, which the tests
        // put into the expected message ("suite export: ..."), and run stays last, since the test
        // of unusable folders takes it with back().
        return {{"export", "--format", "csv", results(), "-o", target},
                {"report", results(), "-o", target},
                {"merge", results(), "-o", target},
                {"run", "--build-dir", dir.path().string(), "--size", "test", "--runs", "1", "--warmups", "0",
                 "--json", target}};
    }
    TempDir dir;
};

// It uses lstat, not stat, so a symlink is reported as a link and not as what it points to. The
// mask drops the permission bits, which leaves the type alone to compare, and a path that cannot
// be examined gives 0.
mode_t kind_of(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

TEST_F(OutputTarget, RefusesEveryTargetButARegularFileBeforeAnyWork) {
    struct Target {
        std::string what, path, reason;
    };
    // Nothing reads this FIFO, so a plain blocking open for writing would hang. The command has to
    // look at the type of the target before it opens it.
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
    // The link is judged by what it leads to: the expected reason is that of the FIFO, while the
    // link itself must still be there afterwards.
    ASSERT_EQ(symlink(at("fifo").c_str(), at("link-to-fifo").c_str()), 0);
    std::filesystem::create_directory(at("folder"));
    std::vector<Target> targets{{"a FIFO", at("fifo"), "not a regular file"},
                                {"a symlink to a FIFO", at("link-to-fifo"), "not a regular file"},
                                {"a folder", at("folder"), "Is a directory"}};
    // Devices equal to /dev/null and /dev/full, made here rather than touching /dev.
    const bool devices = geteuid() == 0 && mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                         mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    // Both devices or neither: without root, mknod is not tried, and root in a container may still
    // be denied it. If one call fails, neither row is added and the test ends as skipped.
    if (devices) {
        targets.push_back({"a device like /dev/null", at("null"), "not a regular file"});
        targets.push_back({"a device like /dev/full", at("full"), "not a regular file"});
    }
    for (const auto& t : targets) {
        // The type is read once, before the first of the commands, so a command that swapped the
        // target for a regular file shows up in the comparison after it.
        const mode_t kind = kind_of(t.path);
        for (const auto& args : writers(t.path)) {
            const auto r = suite_command(args);
            const std::string what = t.what + ", " + args[0];
            EXPECT_TRUE(r.exited) << what;
            EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
            // The message is put together from the command, the path as given and the reason. For
            // report on the folder it is "suite report: cannot write DIR/folder: Is a directory".
            EXPECT_NE(r.err.find("suite " + args[0] + ": cannot write " + t.path + ": " + t.reason), std::string::npos)
                << what << "\n" << r.err;
            EXPECT_EQ(r.out, "") << what;  // refused before the run: no table
            EXPECT_EQ(kind_of(t.path), kind) << what;
        }
    }
    EXPECT_EQ(kind_of(at("link-to-fifo")), static_cast<mode_t>(S_IFLNK));
    // The skip comes last so that the FIFO, symlink and folder rows have been checked by then. An
    // expectation that failed above still makes the test fail rather than count as skipped.
    if (!devices) {
        GTEST_SKIP() << "the device rows need root (mknod)";
    }
}

TEST_F(OutputTarget, RefusesAFolderThatTakesNoFileBeforeTheRun) {
    // A regular file used as if it were a folder makes the path lookup fail with ENOTDIR, which is
    // a different error from a folder that does not exist.
    dir.write("plain", "");
    std::vector<std::pair<std::string, std::string>> targets{
        {at("plain") + "/r.json", "Not a directory"}, {at("missing") + "/r.json", "No such file or directory"}};
    if (geteuid() != 0) {  // root writes into a read-only folder
        std::filesystem::create_directory(at("read-only"));
        // Mode 0555 still lets the path be looked up but not a file be created in it, so the error
        // is about permission and not about a missing path.
        chmod(at("read-only").c_str(), 0555);
        targets.push_back({at("read-only") + "/r.json", "Permission denied"});
    }
    for (const auto& [target, reason] : targets) {
        // The last of the writers is the run command, the one that would spend time measuring
        // before it had anything to write. Empty standard output then shows that no table was
        // printed.
        const auto r = suite_command(writers(target).back());
        EXPECT_EQ(r.status, 2) << target << "\n" << r.err;
        EXPECT_NE(r.err.find("suite run: cannot write " + target + ": " + reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << target;
    }
}

TEST_F(OutputTarget, ReplacesARegularFileKeepingItsModeAndWritesThroughASymlink) {
    for (const auto& args : writers(at("private"))) {
        // Both files are made anew for each command, since the one before has replaced their text.
        // The mode is set after writing because a new file's mode depends on the umask.
        dir.write("private", "old");
        ASSERT_EQ(chmod(at("private").c_str(), 0600), 0);
        dir.write("real", "old");
        ASSERT_EQ(chmod(at("real").c_str(), 0640), 0);
        // symlink fails with EEXIST if the name is taken, so the link of the previous pass must go
        // first. On the first pass there is none, and remove then just returns false.
        std::filesystem::remove(at("link"));
        ASSERT_EQ(symlink(at("real").c_str(), at("link").c_str()), 0);
        auto via_link = args;
        // The target is one whole argument, so swapping the arguments equal to it gives the same
        // command writing through the link. DIR/private becomes DIR/link and the rest stays.
        std::replace(via_link.begin(), via_link.end(), at("private"), at("link"));
        for (const auto& command : {args, via_link}) {
            const auto r = suite_command(command);
            EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        }
        struct stat info {};
        ASSERT_EQ(stat(at("private").c_str(), &info), 0);
        // The mask 07777 takes in the setuid, setgid and sticky bits too, so a bit gained in the
        // replacement would be noticed. Files with 0600 and 0640 show that the mode is taken from
        // the old file and is not one fixed value.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << args[0];
        EXPECT_NE(suite::testing::file_text(at("private")), "old") << args[0];
        // A replacement renamed over the link's own name would turn it into a regular file and
        // leave the real file with its old text. The checks below look for both.
        EXPECT_EQ(kind_of(at("link")), static_cast<mode_t>(S_IFLNK)) << args[0];
        ASSERT_EQ(stat(at("real").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << args[0];
        EXPECT_NE(suite::testing::file_text(at("real")), "old") << args[0];
    }
    // Only the files themselves: no temporary left beside them.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

TEST_F(OutputTarget, DashIsStandardOutputWhereACommandWritesText) {
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // The expected texts are pieces looked for anywhere in the output, not the whole of it, so a
    // row gives just enough to recognise the format. The run row expects a refusal, as its table
    // already goes to standard output.
    const std::vector<Row> rows{
        {{"export", "--format", "csv", results(), "-o", "-"}, 0, "machine,configuration,program,case", ""},
        {{"report", results(), "-o", "-"}, 0, "<!DOCTYPE html>", ""},
        {{"merge", results(), "-o", "-"}, 0, "\"format\": \"suite-merged\"", ""},
        {{"run", "--build-dir", dir.path().string(), "--json", "-"}, 2, "",
         "suite run: --json needs a file: standard output carries the table"}};
    for (const auto& row : rows) {
        const auto r = suite_command(row.args);
        EXPECT_EQ(r.status, row.status) << row.args[0] << "\n" << r.err;
        EXPECT_NE(r.out.find(row.out), std::string::npos) << row.args[0];
        EXPECT_NE(r.err.find(row.err), std::string::npos) << row.args[0] << "\n" << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(at("-")));
}

// An output that is a file the command reads or records into, whatever
// path leads there (a symlink, a hard link, sqlite:PATH), is refused before
// any work with status 2, and that file is left as it was.
TEST_F(OutputTarget, RefusesAnOutputThatIsAnInputAJournalOrTheStore) {
    const std::string store = at("h.db");
    // The store must exist before the links are made, since a hard link needs an existing file.
    // This is an ASSERT because most rows below make no sense without the store.
    ASSERT_EQ(suite_command({"history", "add", results(), "--db", store}).status, 0);
    ASSERT_EQ(symlink(store.c_str(), at("link.html").c_str()), 0);
    // A hard link has no path leading back to the store, so resolving names cannot reveal it. The
    // two names have to be recognised as one file by its device and inode.
    ASSERT_EQ(link(store.c_str(), at("hard.csv").c_str()), 0);
    ASSERT_EQ(symlink(results().c_str(), at("link.json").c_str()), 0);
    // This is the journal that belongs to r.json by name, placed by hand as if a run had been
    // stopped. Its text is compared after each row, because losing it would lose finished cases.
    dir.write("r.json.journal", "the finished cases of a stopped run\n");
    dir.write("c.json", R"({"configurations": [{"name": "a"}]})");
    const std::vector<std::string> run{"run", "--build-dir", dir.path().string(), "--size", "test", "--runs", "1"};
    // The common run arguments go in front of the row's own, so a row lists just what differs. The
    // vector is taken by value and can be changed and returned.
    auto running = [&](std::vector<std::string> more) {
        more.insert(more.begin(), run.begin(), run.end());
        return more;
    };
    struct Row {
        std::vector<std::string> args;
        std::string err;  // the whole of standard error
    };
    const std::string is_store = ": it is the history store " + store + "\n";
    const std::string is_input = ": it is the input " + results() + "\n";
    // Messages repeat the paths as the user gave them: the output by its own name, even if that is
    // a link, and the input likewise. In the merge row the output is r.json and the input
    // link.json, two names of one file. The store is named without its sqlite: prefix.
    const std::vector<Row> rows{
        {{"history", "report", "--db", store, "-o", store}, "suite history: cannot write " + store + is_store},
        {{"history", "export", "--format", "csv", "--db", store, "-o", store},
         "suite history: cannot write " + store + is_store},
        {{"history", "report", "--db", store, "-o", at("link.html")},
         "suite history: cannot write " + at("link.html") + is_store},
        {{"history", "export", "--format", "bmf", "--db", "sqlite:" + store, "-o", at("hard.csv")},
         "suite history: cannot write " + at("hard.csv") + is_store},
        {{"report", results(), "-o", results()}, "suite report: cannot write " + results() + is_input},
        {{"export", "--format", "csv", results(), "-o", results()},
         "suite export: cannot write " + results() + is_input},
        {{"export", "--format", "bmf", results(), "-o", at("link.json")},
         "suite export: cannot write " + at("link.json") + is_input},
        {{"merge", at("link.json"), "-o", results()},
         "suite merge: cannot write " + results() + ": it is the input " + at("link.json") + "\n"},
        {{"report", results(), "-o", at("r.json.journal")},
         "suite report: cannot write " + at("r.json.journal") + ": it is the journal " + at("r.json.journal") + "\n"},
        {running({"--json", store, "--history", store}), "suite run: cannot write " + store + is_store},
        {running({"--json", at("link.html"), "--history", "sqlite:" + store}),
         "suite run: cannot write " + at("link.html") + is_store},
        {running({"--json", at("c.json"), "--configs", at("c.json")}),
         "suite run: cannot write " + at("c.json") + ": it is the input " + at("c.json") + "\n"},
        // Neither is there yet: the store would be made where the result goes.
        {running({"--json", at("new.db"), "--history", at("new.db")}),
         "suite run: cannot write " + at("new.db") + ": it is the history store " + at("new.db") + "\n"},
        {running({"--json", at("x.json"), "--history", at("x.json.journal")}),
         "suite run: cannot write " + at("x.json.journal") + ": it is the history store " + at("x.json.journal") +
             "\n"}};
    // The bytes are taken after the setup and before the first row, so any later difference comes
    // from one of the refused commands.
    const std::string store_bytes = suite::testing::file_text(store);
    const std::string result_bytes = suite::testing::file_text(results());
    for (const auto& row : rows) {
        const auto r = suite_command(row.args);
        const std::string given = suite::joined(row.args, " ");
        EXPECT_TRUE(r.exited) << given;
        EXPECT_EQ(r.status, 2) << given;
        EXPECT_EQ(r.err, row.err) << given;
        EXPECT_EQ(r.out, "") << given;
        EXPECT_EQ(suite::testing::file_text(store), store_bytes) << given;
        EXPECT_EQ(suite::testing::file_text(results()), result_bytes) << given;
        EXPECT_EQ(suite::testing::file_text(at("r.json.journal")), "the finished cases of a stopped run\n") << given;
        // Neither path existed before, so a file here would mean that the store or the journal was
        // created before the refusal.
        EXPECT_FALSE(std::filesystem::exists(at("new.db"))) << given;
        EXPECT_FALSE(std::filesystem::exists(at("x.json.journal"))) << given;
    }
    EXPECT_EQ(kind_of(at("link.html")), static_cast<mode_t>(S_IFLNK));
}

// A write to /dev/full fails with ENOSPC, as on a full disk.
TEST_F(OutputTarget, AFailedWriteToStandardOutputIsAnError) {
    struct stat info {};
    // The type is checked as well as the existence: a regular file at that path would accept the
    // output, and the expected error would not come.
    if (stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // Two runs of one fake program, to compare.
    for (const char* name : {"one.json", "two.json"}) {
        ASSERT_EQ(suite_command({"run", "--build-dir", dir.path().string(), "--size", "test", "--runs", "3", "--json",
                                 at(name), "--quiet"})
                      .status,
                  0);
    }
    // These are argument lists and nothing runs yet, so the history store named in the last one
    // may be created just below, before the loop.
    const std::vector<std::vector<std::string>> commands{
        {"export", "--format", "csv", results()},
        {"export", "--format", "bmf", results(), "-o", "-"},
        {"compare", at("one.json"), at("two.json")},
        {"compare", "--markdown", at("one.json"), at("two.json")},
        {"report", results(), "-o", "-"},
        {"merge", results(), "-o", "-"},
        {"run", "--build-dir", dir.path().string(), "--size", "test", "--runs", "1", "--warmups", "0", "--json",
         at("run.json")},
        {"history", "export", "--format", "csv", "--db", at("h.db")}};
    ASSERT_EQ(suite_command({"history", "add", results(), "--db", at("h.db")}).status, 0);
    for (const auto& args : commands) {
        // For sh -c the first operand after the script is $0, here the suite's binary, and the
        // others are "$@". The shell points standard output at /dev/full and exec replaces the
        // shell, so the status and the messages are the suite's own.
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" > /dev/full", suite::testing::suite_binary};
        shell.insert(shell.end(), args.begin(), args.end());
        suite::RunRequest request;
        request.program = "/bin/sh";
        request.args = shell;
        request.timeout_s = 600;
        const auto r = suite::run_process(request);
        EXPECT_TRUE(r.exited) << args[0];
        EXPECT_EQ(r.status, 2) << args[0] << "\n" << r.err;
        // Told once, however many checks of the output find the error.
        const std::string said = "suite " + args[0] + ": cannot write standard output: No space left on device\n";
        std::size_t told = 0;
        // The search starts again one character past each hit, so a message printed twice counts
        // as 2 and fails the check, as does one left out with 0.
        for (auto pos = r.err.find(said); pos != std::string::npos; pos = r.err.find(said, pos + 1)) {
            ++told;
        }
        EXPECT_EQ(told, 1u) << args[0] << "\n" << r.err;
    }
    // The run's result file is written all the same: its cases are not lost.
    EXPECT_EQ(suite::read_report(at("run.json")).results.size(), 1u);
}

// Temporaries are named .NAME.HOST.PID.XXXXXX: the next write of NAME
// removes those of a writer on this host that no longer runs.
TEST_F(OutputTarget, AWriteRemovesTheTemporariesOfAKilledWriter) {
    // gethostname may cut a long name without ending it. The zeroed buffer and the length of one
    // byte less keep the last byte 0, so the text always ends.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string h = host;
    // Dots separate the parts of a temporary's name and a slash cannot be in a file name, so both
    // are replaced in the host. A host "a.b" appears as "a_b".
    std::replace(h.begin(), h.end(), '.', '_');
    std::replace(h.begin(), h.end(), '/', '_');
    const std::string dead = ".out.csv." + h + ".999999999.aBcDeF";  // beyond any pid_max
    // The process id is that of this test, which is running while the export does its work, so
    // this temporary counts as belonging to a live writer.
    const std::string alive = ".out.csv." + h + "." + std::to_string(getpid()) + ".aBcDeF";
    // A process id says nothing about another machine, so a temporary from elsewhere, as on a
    // shared folder, must stay even though no such process runs here.
    const std::string elsewhere = ".out.csv.another-host.999999999.aBcDeF";
    const std::string other_file = ".other.csv." + h + ".999999999.aBcDeF";
    for (const auto& name : {dead, alive, elsewhere, other_file}) {
        dir.write(name, "partial");
    }
    const auto r = suite_command({"export", "--format", "csv", results(), "-o", at("out.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(at(dead)));
    EXPECT_TRUE(std::filesystem::exists(at(alive)));
    EXPECT_TRUE(std::filesystem::exists(at(elsewhere)));
    EXPECT_TRUE(std::filesystem::exists(at(other_file)));
}

}  // namespace
