// `suite history` against both stores: an SQLite file, and a PostgreSQL
// server this test starts itself in a temporary folder. The nights recorded
// have figures chosen so that every median, change and interval the
// commands print is known by hand.
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "measure/metadata.hpp"
#include "model/number_format.hpp"
#include "store/history_sql.hpp"
#include "store/history_store.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace suite::testing {
namespace {

// One night's result file: dendra/depth under "base", five runs of CPU time
// level x 0.98, 0.99, 1, 1.01, 1.02 (median: the level), and a case that
// failed, which the store leaves out. `tag` makes every file's content unique.
void write_night(const std::filesystem::path& path, double level, const std::string& tag) {
    RunReport r;
    r.metadata = suite::settings_from_json({{"date_utc", "2026-12-16T15:00:00Z"}, {"host", "node1"}, {"cpu_model", "Test CPU"},
                  {"size", "default"}, {"runs", 5}, {"warmups", 0}, {"shuffle_seed", 7}, {"note", tag}});
    Configuration base;
    base.name = "base";
    base.build_dir = "/src/build";
    base.build = {{"commit", "c-" + tag}};
    r.configurations = {base};
    CaseResult ok;
    ok.program = "dendra";
    ok.case_name = "depth";
    ok.configuration = "base";
    ok.verified = true;
    for (int k = -2; k <= 2; ++k) {
        Sample s(level, level * (1 + k / 100.0), 0, 1000);
        s.round = k + 2;
        ok.samples.push_back(s);
    }
    CaseResult failed = ok;
    failed.program = "eratos";
    failed.verified = false;
    failed.failure = "run 1 of 5: standard output differs";
    r.results = {ok, failed};
    write_report(r, path);
}

// One night recorded on this machine (runner/tests/recorded/dendra_nights.json):
// dendra/depth_16 under base, control (the very same binaries) and perturbed
// (MALLOC_PERTURB_=165), interleaved round by round; the CPU time of each
// round stands as user time. With `step`, base's rounds are perturbed's: the
// night a nightly job's build picked up the perturbation.
void write_recorded_night(const std::filesystem::path& path, const nlohmann::json& night, const std::string& host,
                          std::size_t n, bool step) {
    RunReport r;
    r.metadata = suite::settings_from_json({{"date_utc", "2026-12-" + std::to_string(10 + n) + "T05:00:00Z"}, {"host", host}, {"cpu_model", "Test CPU"},
                  {"size", "default"}, {"runs", 10}, {"warmups", 1}, {"shuffle_seed", 7}, {"control", "control"}});
    for (const std::string name : {"base", "control", "perturbed"}) {
        Configuration c;
        c.name = name;
        c.build_dir = "/src/build";
        c.env = name == "perturbed" ? std::vector<std::string>{"MALLOC_PERTURB_=165"} : std::vector<std::string>{};
        r.configurations.push_back(c);
        CaseResult result;
        result.program = "dendra";
        result.case_name = "depth_16";
        result.args = {"16"};
        result.configuration = name;
        result.verified = true;
        const nlohmann::json& rounds = night.at(name == "base" && step ? "perturbed" : name);
        for (std::size_t k = 0; k < rounds.size(); ++k) {
            Sample s(rounds[k].get<double>(), rounds[k].get<double>(), 0, 15000);
            s.round = static_cast<int>(k);
            result.samples.push_back(s);
        }
        r.results.push_back(result);
    }
    write_report(r, path);
}

// A result file of one run on `host` started at `date` (seed 7): each case
// the CPU time of its rounds 0, 1, ... under its configuration.
struct CaseRuns {
    std::string program;
    std::string case_name;
    std::string configuration;
    std::vector<double> cpu;
};

void write_result(const std::filesystem::path& path, const std::string& host, const std::string& date,
                  const std::vector<CaseRuns>& cases) {
    RunReport r;
    r.metadata = suite::settings_from_json({{"date_utc", date}, {"host", host}, {"size", "default"}, {"runs", 2}, {"shuffle_seed", 7}});
    for (const auto& c : cases) {
        if (r.find_configuration(c.configuration) == nullptr) {
            Configuration config;
            config.name = c.configuration;
            config.build_dir = "/src/build";
            r.configurations.push_back(config);
        }
        CaseResult result;
        result.program = c.program;
        result.case_name = c.case_name;
        result.configuration = c.configuration;
        result.verified = true;
        for (std::size_t k = 0; k < c.cpu.size(); ++k) {
            Sample s(c.cpu[k] > 0 ? c.cpu[k] : 0.001, c.cpu[k], 0, 1000);  // a wall time is never 0
            s.round = static_cast<int>(k);
            result.samples.push_back(s);
        }
        r.results.push_back(result);
    }
    write_report(r, path);
}

// The store's figures, read through its own connection: how many files,
// points and runs, and how many files are not whole (one point, five runs).
struct StoreCounts {
    long files = 0;
    long points = 0;
    long runs = 0;
    long partial_files = 0;
};

std::unique_ptr<SqlConnection> connect(const std::string& url) {
    const HistoryLocation at = parse_history_url(url);
    return at.dialect == SqlDialect::sqlite ? open_sqlite(at.target) : open_postgresql(at.target);
}

StoreCounts counts(const std::string& url) {
    const auto db = connect(url);
    const auto one = [&](const char* sql) { return std::stol(*db->query(sql, {}).at(0).at(0)); };
    return {one("SELECT COUNT(*) FROM files"), one("SELECT COUNT(*) FROM points"), one("SELECT COUNT(*) FROM runs"),
            one("SELECT COUNT(*) FROM files f WHERE (SELECT COUNT(*) FROM points p WHERE p.file_id = f.id) <> 1 "
                "OR (SELECT COUNT(*) FROM runs u JOIN points p ON u.point_id = p.id WHERE p.file_id = f.id) <> 5")};
}

// A PostgreSQL server of this test's own: initdb and pg_ctl of the Debian
// package, a data folder and socket in a temporary folder, stopped when the
// test ends however it ends. The server refuses to run as root, so as root
// it runs as nobody.
class PostgresServer {
public:
    PostgresServer() {
        const char* bin_root = "/usr/lib/postgresql";
        if (!std::filesystem::is_directory(bin_root)) {
            reason_ = "no PostgreSQL server installed (/usr/lib/postgresql)";
            return;
        }
        for (const auto& entry : std::filesystem::directory_iterator(bin_root)) {
            if (std::filesystem::exists(entry.path() / "bin" / "pg_ctl")) {
                bin_ = entry.path() / "bin";
            }
        }
        if (bin_.empty()) {
            reason_ = "no pg_ctl under /usr/lib/postgresql";
            return;
        }
        start();
    }
    ~PostgresServer() {
        if (started_) {
            shell(as_user() + "'" + (bin_ / "pg_ctl").string() + "' -D '" + data() + "' -m immediate stop");
        }
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool running() const { return started_; }
    const std::string& reason() const { return reason_; }
    std::string url(const std::string& database) const {
        return "postgresql://postgres@/" + database + "?host=" + dir_.path().string() + "&port=" + port_;
    }
    // A fresh database, so that each test starts from an empty store.
    std::string fresh_database() {
        const std::string name = "history" + std::to_string(++databases_);
        connect(url("postgres"))->query("CREATE DATABASE " + name, {});
        return url(name);
    }

private:
    static int shell(const std::string& command) { return std::system(command.c_str()); }
    std::string data() const { return (dir_.path() / "data").string(); }
    std::string as_user() const { return geteuid() == 0 ? "runuser -u nobody -- " : ""; }
    void start() {
        port_ = std::to_string(20000 + getpid() % 20000);
        if (geteuid() == 0 && shell("chown nobody '" + dir_.path().string() + "'") != 0) {
            reason_ = "cannot hand the server's folder to nobody";
            return;
        }
        const std::string log = (dir_.path() / "server.log").string();
        if (shell(as_user() + "'" + (bin_ / "initdb").string() + "' -D '" + data() +
                  "' -U postgres --auth=trust -E UTF8 > '" + log + ".initdb' 2>&1") != 0) {
            reason_ = "initdb failed: " + file_text(log + ".initdb");
            return;
        }
        // Only a socket in the private folder: no port of the machine is taken.
        const std::string options = "-c listen_addresses='' -k " + dir_.path().string() + " -p " + port_ +
                                    " -c fsync=off -c max_connections=40";
        started_ = shell(as_user() + "'" + (bin_ / "pg_ctl").string() + "' -D '" + data() + "' -o \"" + options +
                         "\" -l '" + log + "' -w start > /dev/null 2>&1") == 0;
        if (!started_) {
            reason_ = "the server did not start: " + file_text(log);
        }
    }

    TempDir dir_;
    std::filesystem::path bin_;
    std::string port_;
    bool started_ = false;
    int databases_ = 0;
    std::string reason_;
};

PostgresServer& postgres() {
    static PostgresServer server;
    return server;
}

// Each test runs on a fresh store of each backend.
class History : public ::testing::TestWithParam<SqlDialect> {
protected:
    void SetUp() override {
        if (GetParam() == SqlDialect::sqlite) {
            url_ = "sqlite:" + (dir_.path() / "history.db").string();
            return;
        }
        if (!postgres().running()) {
            GTEST_SKIP() << "PostgreSQL: " << postgres().reason();
        }
        url_ = postgres().fresh_database();
    }
    std::string night(int n, double level) const {
        const auto path = dir_.path() / ("night" + std::to_string(n) + ".json");
        write_night(path, level, std::to_string(n));
        return path.string();
    }

    TempDir dir_;
    std::string url_;
};

struct CommandCase {
    std::vector<std::string> args;  // "{db}" is the store, "{dir}" the test's folder
    int status;
    std::string out;  // text the standard output holds
    std::string err;  // text the standard error holds
};

void expect_commands(const std::vector<CommandCase>& cases, const std::string& url, const std::string& dir) {
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (auto a : c.args) {
            a = a == "{db}" ? url : a;
            if (a.rfind("{dir}", 0) == 0) {
                a = dir + a.substr(5);
            }
            args.push_back(a);
        }
        const RunResult r = suite_command(args);
        const std::string line = joined(c.args, " ");
        ASSERT_TRUE(r.exited) << line << " was killed by signal " << r.signal;
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << line << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << line << "\n" << r.err;
    }
}

TEST_P(History, RecordsShowsAndChecksNightsOfOneSeries) {
    for (int n = 0; n < 13; ++n) {
        night(n, n < 10 ? 1.0 : 1.1);  // 10% slower from night 10
    }
    const std::string d = dir_.path().string();
    const std::vector<CommandCase> before_step{
        {{"history", "add", "{dir}/night0.json", "--db", "{db}", "--revision", "n0"}, 0,
         "night0.json: recorded at revision n0: 1 points, 5 runs (1 unverified results left out)", ""},
        {{"history", "add", "{dir}/night0.json", "--db", "{db}", "--revision", "again"}, 0,
         "night0.json: already recorded (5 runs), skipped", ""},
        {{"history", "add", "{dir}/missing.json", "--db", "{db}"}, 2, "", "cannot read"},
        {{"history", "check", "--db", "{db}"}, 3,
         "1 series could not be judged:\n  dendra/depth base on node1: too few points: 1 of the 6 a change needs (3 "
         "on each side)\n",
         "suite history check: nothing could be judged"},
        {{"history", "show", "--db", "sqlite:"}, 2, "", "sqlite: needs a path"},
        {{"history", "show", "--db", "{db}", "--metric", "cycles"}, 2, "", "suite history show: --metric"},
        {{"history", "show", "--db", "{db}", "--bogus"}, 2, "", "suite history show: unknown option '--bogus'"},
        {{"history", "show", "--db", "{db}", "--control", "nothing"}, 0,
         "1 series could not be judged:\n  dendra/depth base on node1: no run of the control nothing in the same "
         "rounds\n",
         ""},
    };
    expect_commands(before_step, url_, d);
    for (int n = 1; n < 10; ++n) {
        expect_commands({{{"history", "add", "{dir}/night" + std::to_string(n) + ".json", "--db", "{db}",
                           "--revision", "n" + std::to_string(n)},
                          0, "recorded", ""}},
                        url_, d);
    }
    expect_commands({{{"history", "check", "--db", "{db}"}, 0, "no change", ""}}, url_, d);
    for (int n = 10; n < 13; ++n) {
        expect_commands({{{"history", "add", "{dir}/night" + std::to_string(n) + ".json", "--db", "{db}",
                           "--revision", "n" + std::to_string(n)},
                          0, "recorded", ""}},
                        url_, d);
    }
    // Night 10 starts a level 1.1 / 1.0 of the one before: +10%, at 13 points.
    const std::vector<CommandCase> after_step{
        {{"history", "check", "--db", "{db}"}, 1, "dendra/depth base on node1: slower by +10.0%", ""},
        {{"history", "check", "--db", "{db}"}, 1, "from revision n10", ""},
        {{"history", "check", "--db", "{db}", "--threshold", "0.2"}, 0, "no change beyond 20.0%", ""},
        {{"history", "check", "--db", "{db}", "--program", "ropeknit"}, 3, "",
         "nothing to judge: no series matches the selection"},
        {{"history", "show", "--db", "{db}"}, 0, "n10 +10.0%\n", ""},
        {{"history", "show", "--db", "{db}", "--markdown"}, 0, "| dendra | depth | base | node1 | 13 |", ""},
        {{"history", "show", "--db", "{db}", "--last", "4", "--markdown"}, 0, "| dendra | depth | base | node1 | 4 |", ""},
        {{"history", "report", "--db", "{db}", "-o", "{dir}/trends.html"}, 0, "trends.html (1 series)", ""},
        {{"history", "report", "--db", "{db}", "-o", "{dir}/no/such/folder/trends.html"}, 2, "", "cannot write"},
        {{"history", "export", "--db", "{db}", "--format", "csv"}, 0, "node1,dendra,depth,base,n12,cpu_s,5,1.1,1.078,1.122,2026-12-16T15:00:00Z,", ""},
        {{"history", "export", "--db", "{db}", "--format", "bmf", "--last", "1"}, 0,
         R"("dendra/depth@base": {
        "cpu_s": {
          "lower_value": 1.078,)", ""},
    };
    expect_commands(after_step, url_, d);
    EXPECT_NE(file_text(dir_.path() / "trends.html").find(">+10.0%</text>"), std::string::npos);
}

// A nightly job over recorded nights: on node1 base stays as it was and
// `check` passes every night; on node2 base turns into the perturbed
// allocator (about a third slower) from night 5: `check` passes before it
// and fails by the third night on the new level. Judged on the ratio to the
// control, as a nightly job with a control is.
TEST_P(History, CheckFailsOnARecordedAllocatorStepAndPassesWithoutIt) {
    const nlohmann::json nights = nlohmann::json::parse(file_text(HISTORY_NIGHTS_PATH)).at("nights");
    ASSERT_EQ(nights.size(), 8u);
    const std::string d = dir_.path().string();
    const auto add = [&](const std::string& host, std::size_t n, bool step) {
        const auto path = dir_.path() / (host + "-" + std::to_string(n) + ".json");
        write_recorded_night(path, nights[n], host, n, step);
        return CommandCase{{"history", "add", path.string(), "--db", "{db}", "--revision", "n" + std::to_string(n)},
                           0, "recorded", ""};
    };
    const auto check = [](const std::string& host, int status, const std::string& out) {
        return CommandCase{{"history", "check", "--db", "{db}", "--configuration", "base", "--control", "control",
                            "--machine", host},
                           status, out, ""};
    };
    // Six points are the fewest a change can be judged on (3 a side): until
    // then check says it could not judge (3), not that nothing changed.
    const auto unchanged = [&](const std::string& host, std::size_t n) {
        return n < 5 ? check(host, 3, "too few points: " + std::to_string(n + 1) + " of the 6")
                     : check(host, 0, "no change beyond 2.0%");
    };
    for (std::size_t n = 0; n < nights.size(); ++n) {
        expect_commands({add("node1", n, false), unchanged("node1", n)}, url_, d);
    }
    for (std::size_t n = 0; n < nights.size(); ++n) {
        expect_commands({add("node2", n, n >= 5)}, url_, d);
        if (n < 5) {
            expect_commands({unchanged("node2", n)}, url_, d);
        }
    }
    expect_commands({check("node2", 1, "dendra/depth_16 base on node2: slower by +")}, url_, d);
}

// Every file of every writer exactly once: eight processes at once, each
// with fifty files of its own and ten that all of them record.
TEST_P(History, ConcurrentWritersRecordEveryFileOnce) {
    std::vector<std::string> shared;
    for (int n = 0; n < 10; ++n) {
        shared.push_back(night(1000 + n, 1.0));
    }
    std::vector<pid_t> writers;
    for (int w = 0; w < 8; ++w) {
        std::vector<std::string> args{"history", "add", "--db", url_};
        for (int n = 0; n < 50; ++n) {
            args.push_back(night(w * 100 + n, 1.0 + n / 1000.0));
        }
        args.insert(args.end(), shared.begin(), shared.end());
        const auto out = dir_.path() / ("writer" + std::to_string(w));
        writers.push_back(spawn_suite(args, out.string() + ".out", out.string() + ".err"));
        ASSERT_GT(writers.back(), 0);
    }
    for (std::size_t w = 0; w < writers.size(); ++w) {
        int status = 0;
        ASSERT_EQ(waitpid(writers[w], &status, 0), writers[w]);
        ASSERT_TRUE(WIFEXITED(status)) << "writer " << w << " killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << file_text(dir_.path() / ("writer" + std::to_string(w) + ".err"));
    }
    const StoreCounts c = counts(url_);
    EXPECT_EQ(c.files, 410);
    EXPECT_EQ(c.points, 410);
    EXPECT_EQ(c.runs, 410 * 5);
    EXPECT_EQ(c.partial_files, 0);
}

// A writer killed mid-way leaves whole files only; recording them all
// again adds exactly the rest.
TEST_P(History, KillDuringAddLeavesOnlyWholeFiles) {
    std::vector<std::string> args{"history", "add", "--db", url_};
    for (int n = 0; n < 300; ++n) {
        args.push_back(night(n, 1.0));
    }
    open_history(url_);  // the schema exists before the clock starts
    const pid_t writer = spawn_suite(args, dir_.path() / "killed.out", dir_.path() / "killed.err");
    ASSERT_GT(writer, 0);
    while (counts(url_).files < 20) {
        usleep(2000);
    }
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed: give it more files";
    const StoreCounts killed = counts(url_);
    EXPECT_LT(killed.files, 300);
    EXPECT_EQ(killed.partial_files, 0);
    EXPECT_EQ(killed.points, killed.files);
    const RunResult again = suite_command(args);
    ASSERT_TRUE(again.exited);
    EXPECT_EQ(again.status, 0) << again.err;
    const StoreCounts c = counts(url_);
    EXPECT_EQ(c.files, 300);
    EXPECT_EQ(c.runs, 300 * 5);
    EXPECT_EQ(c.partial_files, 0);
}

// `run --history` records the finished run's verified cases and leaves out
// the failed one; without a result file it refuses before running anything.
TEST_P(History, RunRecordsItsResultFileWhenItFinishes) {
    const auto build = dir_.path() / "build";
    write_fake_build(build, {{"good", {"print", "ok\n"}, "ok\n"}, {"bad", {"print", "no\n"}, "ok\n"}});
    const std::string json = (dir_.path() / "run.json").string();
    const std::vector<CommandCase> cases{
        {{"run", "--size", "test", "--runs", "2", "--warmups", "0", "--quiet", "--build-dir", build.string(),
          "--history", "{db}"},
         2, "", "--history records the result file: give --json FILE too"},
        {{"run", "--size", "test", "--runs", "2", "--warmups", "0", "--quiet", "--build-dir", build.string(),
          "--history", "{db}", "--json", json},
         1, "run.json: recorded at revision ", ""},
        {{"history", "export", "--db", "{db}", "--format", "csv"}, 0, ",good,main,build,", ""},  // named after the build folder
    };
    expect_commands(cases, url_, dir_.path().string());
    const StoreCounts c = counts(url_);
    EXPECT_EQ(c.files, 1);
    EXPECT_EQ(c.points, 1);  // the bad program's case failed: not recorded
    EXPECT_EQ(c.runs, 2);
}

TEST_P(History, OpeningAppliesTheSchemaOnceAndRefusesANewerOne) {
    open_history(url_);
    open_history(url_);
    EXPECT_EQ(open_history(url_)->schema_version(), history_schema_version);
    connect(url_)->query("INSERT INTO schema_version (version) VALUES (?)", {std::to_string(history_schema_version + 1)});
    EXPECT_THROW(open_history(url_), std::runtime_error);
}

// A run is recorded once whatever file brings it: a copy with one more
// newline, a pretty-printed copy, the file merged, and the result file of a
// run that was stopped (its first case) and then resumed (all its cases).
TEST_P(History, SameRunsAreRecordedOnceWhateverFileHoldsThem) {
    const auto d = dir_.path();
    write_result(d / "a.json", "node1", "2026-12-17T02:30:00Z", {{"dendra", "depth", "base", {1.0, 1.02}}});
    std::ofstream(d / "newline.json") << file_text(d / "a.json") << "\n";
    std::ofstream(d / "pretty.json") << nlohmann::json::parse(file_text(d / "a.json")).dump(4);
    const RunResult merged = suite_command({"merge", (d / "a.json").string(), "-o", (d / "merged.json").string()});
    ASSERT_TRUE(merged.exited);
    ASSERT_EQ(merged.status, 0) << merged.err;
    write_result(d / "stopped.json", "node1", "2026-12-18T02:30:00Z", {{"dendra", "depth", "base", {1.1, 1.12}}});
    write_result(d / "resumed.json", "node1", "2026-12-18T02:30:00Z",
                 {{"dendra", "depth", "base", {1.1, 1.12}}, {"eratos", "sieve", "base", {2.0, 2.04}}});
    const auto add = [](const std::string& file, const std::string& revision, const std::string& out) {
        return CommandCase{{"history", "add", "{dir}/" + file, "--db", "{db}", "--revision", revision}, 0, out, ""};
    };
    expect_commands({add("a.json", "r1", "a.json: recorded at revision r1: 1 points, 2 runs\n"),
                     add("newline.json", "r1", "newline.json: already recorded (2 runs), skipped\n"),
                     add("pretty.json", "r1", "pretty.json: already recorded (2 runs), skipped\n"),
                     add("merged.json", "r9", "merged.json: already recorded (2 runs), skipped\n"),
                     add("stopped.json", "r2", "stopped.json: recorded at revision r2: 1 points, 2 runs\n"),
                     add("resumed.json", "r2",
                         "resumed.json: recorded at revision r2: 1 points, 2 runs; 2 runs already recorded, "
                         "skipped\n"),
                     {{"history", "export", "--db", "{db}", "--format", "csv"}, 0,
                      "node1,dendra,depth,base,r2,cpu_s,2,1.11,1.1,1.12,2026-12-18T02:30:00Z," + (d / "stopped.json").string() + "\n", ""}},
                    url_, d.string());
    const StoreCounts c = counts(url_);
    EXPECT_EQ(c.points, 3);
    EXPECT_EQ(c.runs, 6);
}

// Two runs of one commit (two nights, no commit in between) are two points
// next to each other, each with its runs, its start and its file; the
// revision is named once.
TEST_P(History, TwoRunsOfOneCommitAreTwoPoints) {
    const auto d = dir_.path();
    write_result(d / "first.json", "node1", "2026-12-17T02:30:00Z", {{"dendra", "depth", "base", {1.0, 1.02}}});
    write_result(d / "second.json", "node1", "2026-12-18T02:30:00Z", {{"dendra", "depth", "base", {1.1, 1.12, 1.14}}});
    write_result(d / "next.json", "node1", "2026-12-19T02:30:00Z", {{"dendra", "depth", "base", {1.2, 1.22}}});
    const auto add = [](const std::string& file, const std::string& revision) {
        return CommandCase{{"history", "add", "{dir}/" + file, "--db", "{db}", "--revision", revision, "--as-given"},
                           0, file + ": recorded at revision " + revision + ": 1 points", ""};
    };
    const std::string row = "node1,dendra,depth,base,";
    expect_commands({add("first.json", "c1"), add("second.json", "c1"), add("next.json", "c2"),
                     {{"history", "export", "--db", "{db}", "--format", "csv"}, 0,
                      row + "c1,cpu_s,2,1.01,1,1.02,2026-12-17T02:30:00Z," + (d / "first.json").string() + "\n" + row +
                          "c1,cpu_s,3,1.12,1.1,1.14,2026-12-18T02:30:00Z," + (d / "second.json").string() + "\n" + row +
                          "c2,cpu_s,2,1.21,1.2,1.22,2026-12-19T02:30:00Z," + (d / "next.json").string() + "\n",
                      ""},
                     {{"history", "show", "--db", "{db}", "--markdown"}, 0, "| dendra | depth | base | node1 | 3 |", ""},
                     // bmf has a value per revision: the runs of c1's two points pooled (median of 5).
                     {{"history", "export", "--db", "{db}", "--format", "bmf"}, 0, "\"value\": 1.1\n", ""}},
                    url_, d.string());
    EXPECT_EQ(counts(url_).points, 3);
}

// A git repository of `count` commits made the same way every time (fixed
// dates and messages), so that which of them share their first four hex
// digits is the same on every machine; and its commits' full hashes.
std::vector<std::string> made_repository(const std::filesystem::path& repo, int count, const std::string& git) {
    std::filesystem::create_directories(repo);
    std::ofstream commands(repo / "commits.txt");
    for (int i = 1; i <= count; ++i) {
        const std::string message = "c" + std::to_string(i) + "\n";
        commands << "commit refs/heads/main\nmark :" << i << "\ncommitter T <t@example.org> " << 1700000000 + i
                 << " +0000\ndata " << message.size() << "\n" << message << (i > 1 ? "from :" + std::to_string(i - 1) + "\n" : "")
                 << "\n";
    }
    commands.close();
    RunRequest r;
    r.program = "/bin/sh";
    r.args = {"-c", "\"$0\" -C \"$1\" init -q && \"$0\" -C \"$1\" fast-import --quiet < \"$1/commits.txt\" && "
                    "\"$0\" -C \"$1\" rev-list --all", git, repo.string()};
    r.timeout_s = 120;
    const RunResult made = run_process(r);
    EXPECT_TRUE(made.exited && made.status == 0) << made.err;
    return lines_of(made.out);
}

// `history add --revision` with the repository at hand: a short commit is
// recorded as its full hash (so that it names the same revision as `run
// --history`'s), an ambiguous one is refused, anything else is kept as given
// and said so.
TEST(HistoryRevisions, ShortCommitsAreResolvedAndAmbiguousOnesRefused) {
    const std::string git = find_on_path("git");
    if (git.empty()) {
        GTEST_SKIP() << "git is not installed: revisions cannot be resolved";
    }
    TempDir dir;
    const auto repo = dir.path() / "repo";
    const std::vector<std::string> commits = made_repository(repo, 1200, git);
    ASSERT_EQ(commits.size(), 1200u);
    // Two of 1,200 commits begin alike in 4 hex digits (about 11 pairs are
    // expected among 65,536 prefixes); the first such prefix, and a commit
    // whose 7-digit prefix is its own.
    std::map<std::string, int> prefixes;
    for (const auto& c : commits) {
        ++prefixes[c.substr(0, 4)];
    }
    std::string ambiguous;
    for (const auto& [prefix, n] : prefixes) {
        ambiguous = ambiguous.empty() && n > 1 ? prefix : ambiguous;
    }
    ASSERT_FALSE(ambiguous.empty());
    const std::string full = commits.front();
    std::string unknown = "deadbeef00";
    for (const auto& c : commits) {
        ASSERT_NE(c.rfind(unknown, 0), 0u) << "the unknown name is a commit's";
    }
    write_result(dir.path() / "a.json", "node1", "2026-12-17T02:30:00Z", {{"dendra", "depth", "base", {1.0, 1.02}}});
    const std::string file = (dir.path() / "a.json").string();
    const std::string plain = (dir.path() / "plain").string();  // no repository there
    std::filesystem::create_directories(plain);
    struct Case {
        std::string revision;
        std::string repository;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {full, repo.string(), 0, "recorded at revision " + full + ":", ""},
        {full.substr(0, 7), repo.string(), 0,
         "revision " + full.substr(0, 7) + " is commit " + full + " in the repository at " + repo.string() +
             "\n" + file + ": recorded at revision " + full + ":", ""},
        {ambiguous, repo.string(), 2, "",
         "suite history add: revision " + ambiguous + " is ambiguous in the repository at " + repo.string() +
             ": 2 objects begin with it; give more of the commit\n"},
        {unknown, repo.string(), 0,
         "revision " + unknown + " is no commit of the repository at " + repo.string() +
             ": recorded as given\n" + file + ": recorded at revision " + unknown + ":", ""},
        {full.substr(0, 7), plain, 0,
         "revision " + full.substr(0, 7) + ": no git repository at " + plain +
             " to resolve it in (fatal: not a git repository",  // then git's words, and "recorded as given"
         ""},
        {"nightly-42", repo.string(), 0, "revision nightly-42 is not a commit hash: recorded as given\n", ""},
    };
    for (const auto& c : cases) {
        const std::string db = (dir.path() / ("r-" + c.revision + c.repository.substr(c.repository.size() - 4) + ".db")).string();
        const RunResult r = suite_command({"history", "add", (dir.path() / "a.json").string(), "--db", db,
                                           "--revision", c.revision, "--repository", c.repository});
        ASSERT_TRUE(r.exited) << c.revision;
        EXPECT_EQ(r.status, c.status) << c.revision << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.revision << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.revision << "\n" << r.err;
        EXPECT_EQ(std::filesystem::exists(db), c.status == 0) << "a refused revision records nothing";
    }
}

// `history report -o DIR` on a store of hostile names: a file per series,
// each directly inside DIR whatever its names ("../", "</script>"), every
// name escaped, nothing fetched from elsewhere, every chart and table there
// with the script taken out; and the single page still written for a name
// ending in .html.
TEST_P(History, DashboardIsAFolderOfPagesWhateverTheNames) {
    const auto d = dir_.path();
    const std::string hostile = "</script><script>alert(1)</script>";
    for (int n = 0; n < 8; ++n) {
        const double level = n < 5 ? 1.0 : 1.2;
        write_result(d / ("n" + std::to_string(n) + ".json"), "../host", "2026-12-1" + std::to_string(n) + "T02:30:00Z",
                     {{hostile, "../../escape", "../up", {level, level * 1.01, level * 0.99}},
                      {hostile, "../../escape", "control", {1.0, 1.01, 0.99}},
                      {"dendra", "depth", "../up", {1.0, 1.01, 0.99}},
                      {"dendra", "depth", "control", {1.0, 1.01, 0.99}}});
        expect_commands({{{"history", "add", "{dir}/n" + std::to_string(n) + ".json", "--db", "{db}", "--revision",
                           "r" + std::to_string(n), "--as-given"},
                          0, "recorded", ""}},
                        url_, d.string());
    }
    const auto names = [&d] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(d)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".db-") == std::string::npos) {  // SQLite's own files beside the store
                found.insert(name);
            }
        }
        return found;
    };
    std::set<std::string> expected = names();
    expect_commands({{{"history", "report", "--db", "{db}", "--control", "control", "--metric", "cpu", "-o",
                       "{dir}/dash"},
                      0, "wrote the dashboard " + (d / "dash" / "index.html").string() + " and 2 pages (2 series)\n", ""},
                     {{"history", "report", "--db", "{db}", "-o", "{dir}/n0.json"}, 2, "", "cannot write"},
                     {{"history", "report", "--db", "{db}", "-o", "{dir}/single.html"}, 0, "single.html (4 series)", ""},
                     {{"history", "report", "--db", "{db}", "-o", "-"}, 0, "<!DOCTYPE html>", ""}},
                    url_, d.string());
    // Only the folder and the single page are new beside the test's files.
    expected.insert({"dash", "single.html"});
    EXPECT_EQ(names(), expected);
    const std::regex safe_name("(index|s-[a-z0-9-]+)\\.html");
    std::size_t pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(d / "dash")) {
        const std::string name = entry.path().filename().string();
        ASSERT_TRUE(entry.is_regular_file() && std::regex_match(name, safe_name)) << name;
        std::string text = file_text(entry.path());
        EXPECT_EQ(text.find("://"), std::string::npos) << name << ": nothing from elsewhere";
        EXPECT_EQ(text.find(hostile), std::string::npos) << name;
        EXPECT_EQ(text.find("<script>alert"), std::string::npos) << name;
        for (auto at = text.find("<script>"); at != std::string::npos; at = text.find("<script>")) {
            text.erase(at, text.find("</script>", at) + 9 - at);
        }
        EXPECT_EQ(text.find("<script"), std::string::npos) << name << ": one script, ours";
        if (name == "index.html") {
            EXPECT_NE(text.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;/../../escape"), std::string::npos);
            EXPECT_NE(text.find("../up on ../host"), std::string::npos);
            // The changed series first: 20% slower from r5.
            EXPECT_LT(text.find("Changed: slower"), text.find("No change"));
            EXPECT_LT(text.find("escape</a>"), text.find("dendra/depth</a>"));
            continue;
        }
        ++pages;
        EXPECT_NE(text.find("<svg class=\"plot\""), std::string::npos) << name;
        EXPECT_NE(text.find("<table class=\"points\">"), std::string::npos) << name;
        EXPECT_NE(text.find("<td>3<td>"), std::string::npos) << name << ": the runs of a point";
        EXPECT_NE(file_text(d / "dash" / "index.html").find("href=\"" + name + "\""), std::string::npos) << name;
    }
    EXPECT_EQ(pages, 2u);
}

// A store written before runs had an identity, holding one file recorded
// twice (as a copy of it was): readers read it as it is, and the first
// writer migrates it, keeping each run once.
TEST_P(History, StoreOfTheFirstSchemaIsMigratedAndKeepsEachRunOnce) {
    const auto d = dir_.path();
    write_result(d / "a.json", "node1", "2026-12-17T02:30:00Z", {{"dendra", "depth", "base", {1.0, 1.02}}});
    std::ofstream(d / "newline.json") << file_text(d / "a.json") << "\n";
    expect_commands({{{"history", "add", "{dir}/a.json", "--db", "{db}", "--revision", "r1"}, 0, "2 runs", ""}}, url_,
                    d.string());
    {
        const auto db = connect(url_);
        for (const char* sql :
             {"DROP INDEX runs_identity", "ALTER TABLE runs DROP COLUMN run_key",
              "DELETE FROM schema_version WHERE version = 2",
              "INSERT INTO files (content_hash, path, revision_id, recorded_utc, labels, metadata) SELECT "
              "content_hash || 'copy', path, revision_id, recorded_utc, labels, metadata FROM files",
              "INSERT INTO points (file_id, run_index, revision_id, machine, program, case_name, configuration, build, "
              "within_tolerance) SELECT (SELECT MAX(id) FROM files), run_index, revision_id, machine, program, "
              "case_name, configuration, build, within_tolerance FROM points",
              "INSERT INTO runs (point_id, round, wall_s, user_s, sys_s, max_rss_kb, instructions) SELECT (SELECT "
              "MAX(id) FROM points), round, wall_s, user_s, sys_s, max_rss_kb, instructions FROM runs"}) {
            db->query(sql, {});
        }
    }
    const std::string row = "node1,dendra,depth,base,r1,cpu_s,2,1.01,1,1.02,2026-12-17T02:30:00Z," + (d / "a.json").string() + "\n";
    const std::vector<CommandCase> cases{
        // Read as it is: the file and its copy, each its own point.
        {{"history", "export", "--db", "{db}", "--format", "csv"}, 0, row + row, ""},
        {{"history", "add", "{dir}/newline.json", "--db", "{db}"}, 0, "newline.json: already recorded (2 runs)", ""},
        {{"history", "export", "--db", "{db}", "--format", "csv"}, 0, "highest,started,file\n" + row, ""},
    };
    expect_commands(cases, url_, d.string());
    EXPECT_EQ(open_history(url_)->schema_version(), history_schema_version);
    EXPECT_EQ(counts(url_).points, 1);
}

// The commands that only read never create a store, and `check` never
// passes on what it could not judge: 3, with the reason, apart from 1
// (changed) and 2 (unusable store or option).
TEST_P(History, ReadersNeedAStoreAndCheckSaysWhatItCouldNotJudge) {
    const auto d = dir_.path();
    const std::string missing = "sqlite:" + (d / "mistyped.db").string();
    for (const std::string action : {"show", "check", "report", "export"}) {
        std::vector<std::string> args{"history", action, "--db", missing};
        if (action == "report" || action == "export") {
            args.insert(args.end(), {action == "report" ? "-o" : "--format", action == "report" ? "{dir}/t.html" : "csv"});
        }
        expect_commands({{args, 2, "", "does not exist"}}, url_, d.string());
    }
    EXPECT_FALSE(std::filesystem::exists(d / "mistyped.db"));
    if (GetParam() == SqlDialect::postgresql) {
        expect_commands({{{"history", "check", "--db", "{db}"}, 2, "", "no history store there"}}, url_, d.string());
    }
    for (int n = 0; n < 6; ++n) {
        write_result(d / ("n" + std::to_string(n) + ".json"), "node1", "2026-12-1" + std::to_string(n) + "T02:30:00Z",
                     {{"dendra", "depth", "base", {1.0, 1.02}}, {"dendra", "depth", "control", {1.0, 1.0}}});
        expect_commands({{{"history", "add", "{dir}/n" + std::to_string(n) + ".json", "--db", "{db}", "--revision",
                           "n" + std::to_string(n)},
                          0, "recorded", ""}},
                        url_, d.string());
    }
    const std::vector<CommandCase> cases{
        {{"history", "check", "--db", "{db}"}, 0, "no change beyond 2.0% at the newest revisions of 2 series\n", ""},
        {{"history", "check", "--db", "{db}", "--program", "nosuch"}, 3, "", "no series matches the selection"},
        {{"history", "check", "--db", "{db}", "--control", "nosuch"}, 3,
         "2 series could not be judged:\n  dendra/depth base on node1: no run of the control nosuch in the same rounds\n",
         "nothing could be judged"},
        {{"history", "check", "--db", "{db}", "--metric", "instructions"}, 3,
         "dendra/depth control on node1: no instructions figures recorded\n", "nothing could be judged"},
        {{"history", "check", "--db", "{db}", "--last", "5"}, 3, "too few points: 5 of the 6", "nothing could be judged"},
        {{"history", "check", "--db", "{db}", "--control", "control"}, 0, "of 1 series\n", ""},
        {{"history", "check", "--help"}, 0, "3 nothing could be judged", ""},
    };
    expect_commands(cases, url_, d.string());
}

// Names and figures from a file as `show` and `check` print them: Markdown
// escaped once (as compare does), a NUL refused rather than cut, a series
// whose control has no CPU time kept and said why, a ratio to a control of
// 1e-300 s in bounded width; and a revision's order is never changed behind
// the user's back.
TEST_P(History, NamesOrdersAndControlFiguresAreKeptExact) {
    const auto d = dir_.path();
    write_result(d / "odd.json", "node1", "2026-12-17T02:30:00Z", {{"a<b|c", "x&y", "base", {1.0}}});
    std::ofstream(d / "nul.json")
        << std::regex_replace(file_text(d / "odd.json"), std::regex("a<b\\|c"), "de\\u0000ndra");
    write_result(d / "zero.json", "node1", "2026-12-18T02:30:00Z",
                 {{"ropeknit", "z", "base", {1.0}}, {"ropeknit", "z", "control", {0.0}}});
    write_result(d / "tiny.json", "node1", "2026-12-19T02:30:00Z",
                 {{"spectral", "t", "base", {1.0}}, {"spectral", "t", "control", {1e-300}}});
    const std::vector<CommandCase> cases{
        {{"history", "add", "{dir}/odd.json", "--db", "{db}", "--revision", "r1", "--order", "1"}, 0, "recorded", ""},
        {{"history", "add", "{dir}/zero.json", "--db", "{db}", "--revision", "r1", "--order", "2"}, 2, "",
         "revision r1 is recorded with order 1, not --order 2"},
        {{"history", "add", "{dir}/zero.json", "--db", "{db}", "--revision", "r1"}, 0, "recorded at revision r1", ""},
        {{"history", "add", "{dir}/tiny.json", "--db", "{db}", "--revision", "r1", "--order", "1"}, 0, "recorded", ""},
        {{"history", "add", "{dir}/nul.json", "--db", "{db}"}, 2, "",
         "nul.json: the program 'de\\u0000ndra' holds a NUL character"},
        {{"history", "show", "--db", "{db}", "--program", "a<b|c", "--markdown"}, 0, "| a&lt;b\\|c | x&amp;y | base |", ""},
        {{"history", "check", "--db", "{db}", "--program", "ropeknit", "--control", "control"}, 3,
         "ropeknit/z base on node1: the control's cpu figure is 0 in its rounds: no ratio to it", ""},
        {{"history", "show", "--db", "{db}", "--program", "ropeknit", "--control", "control"}, 0,
         "not judged (below)", ""},
        {{"history", "show", "--db", "{db}", "--program", "spectral", "--control", "control"}, 0, "1e+300x", ""},
    };
    expect_commands(cases, url_, d.string());
    const RunResult markdown = suite_command({"history", "show", "--db", url_, "--markdown"});
    EXPECT_EQ(markdown.out.find("&amp;lt;"), std::string::npos) << markdown.out;
    EXPECT_EQ(markdown.out.find("\\\\"), std::string::npos) << markdown.out;
    for (const auto& line : lines_of(suite_command({"history", "show", "--db", url_, "--control", "control"}).out)) {
        EXPECT_LE(line.size(), 100u) << line;
    }
    EXPECT_EQ(counts(url_).points, 5);  // odd's, zero's two and tiny's two; nothing of nul.json
}

// Readers of an SQLite store neither write it nor wait for a writer: `show`
// answers while another connection holds the write lock, and reads a 0444
// store in a folder it cannot write (as an unprivileged user when the test
// runs as root, whom permissions do not stop).
TEST(HistorySqlite, ReadersAnswerWhileAWriterHoldsTheLockAndReadAReadOnlyStore) {
    TempDir dir;
    const std::string store = (dir.path() / "history.db").string();
    write_result(dir.path() / "a.json", "node1", "2026-12-17T02:30:00Z", {{"dendra", "depth", "base", {1.0, 1.02}}});
    ASSERT_EQ(suite_command({"history", "add", (dir.path() / "a.json").string(), "--db", store}).status, 0);
    {
        const auto writer = open_sqlite(store);
        SqlTransaction held(*writer);  // BEGIN IMMEDIATE: the write lock, until the end of the block
        writer->query("INSERT INTO revisions (name) VALUES ('being written')", {});
        const RunResult show = suite_command({"history", "show", "--db", store});
        ASSERT_TRUE(show.exited) << "killed by signal " << show.signal;
        EXPECT_EQ(show.status, 0) << show.err;
        EXPECT_NE(show.out.find("dendra"), std::string::npos) << show.out;
    }
    // The unprivileged user runs a copy beside the store: the build folder
    // may lie in a folder only its owner can enter (a clone in a private
    // temporary folder).
    const auto reader_binary = dir.path() / "suite";
    std::filesystem::copy_file(suite_binary, reader_binary);
    using std::filesystem::perms;
    const perms enterable_by_all = perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
    std::filesystem::permissions(reader_binary, perms::owner_all | enterable_by_all);
    std::filesystem::remove(dir.path() / "a.json");
    std::filesystem::permissions(store, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
    std::filesystem::permissions(dir.path(), perms::owner_read | perms::owner_exec | enterable_by_all);
    RunRequest read;
    read.program = geteuid() == 0 ? "/usr/sbin/runuser" : suite_binary;
    read.args = geteuid() == 0 ? std::vector<std::string>{"-u", "nobody", "--", reader_binary.string()}
                               : std::vector<std::string>{};
    read.args.insert(read.args.end(), {"history", "show", "--db", store});
    read.timeout_s = 600;
    const RunResult r = run_process(read);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("dendra"), std::string::npos) << r.out;
}

// A server that goes away while files are recorded: one line, with the
// reason libpq gives, its own line breaks made spaces, and no further file tried.
TEST(HistoryPostgres, ALostServerIsOneLineWithItsReason) {
    if (!postgres().running()) {
        GTEST_SKIP() << "PostgreSQL: " << postgres().reason();
    }
    TempDir dir;
    const std::string url = postgres().fresh_database();
    std::vector<std::string> args{"history", "add", "--db", url};
    for (int n = 0; n < 300; ++n) {
        const auto path = dir.path() / ("n" + std::to_string(n) + ".json");
        write_night(path, 1.0, std::to_string(n));
        args.push_back(path.string());
    }
    suite_command({"history", "add", "--db", url, args[4]});  // the schema exists before the writer starts
    const pid_t writer = spawn_suite(args, dir.path() / "lost.out", dir.path() / "lost.err");
    ASSERT_GT(writer, 0);
    while (counts(url).files < 5) {
        usleep(2000);
    }
    connect(url)->query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                        "AND pid <> pg_backend_pid()",
                        {});
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string err = file_text(dir.path() / "lost.err");
    ASSERT_EQ(lines_of(err).size(), 1u) << err;
    const std::string lost = "suite history add: history server: the connection was lost: ";
    ASSERT_EQ(err.rfind(lost, 0), 0u) << err;
    EXPECT_GT(err.size(), lost.size() + 10) << "no reason given: " << err;
    EXPECT_EQ(err.find("\\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("\\t"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Stores, History, ::testing::Values(SqlDialect::sqlite, SqlDialect::postgresql),
                         [](const ::testing::TestParamInfo<SqlDialect>& store) {
                             return store.param == SqlDialect::sqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace suite::testing
