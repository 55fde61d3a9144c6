// `suite history` against both stores: an SQLite file, and a PostgreSQL
// server this test starts itself in a temporary folder. The nights recorded
// have figures chosen so that every median, change and interval the
// commands print is known by hand.
#include <cstdlib>
#include <fstream>
#include <memory>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "model/number_format.hpp"
#include "output/history_sql.hpp"
#include "output/history_store.hpp"
#include "output/result_file.hpp"
#include "test_support.hpp"

namespace suite::testing {
namespace {

// One night's result file: dendra/depth under "base", five runs of CPU time
// level x 0.98, 0.99, 1, 1.01, 1.02 (median: the level), and a case that
// failed, which the store leaves out. `tag` makes every file's content unique.
void write_night(const std::filesystem::path& path, double level, const std::string& tag) {
    RunReport r;
    r.metadata = {{"date_utc", "2026-12-16T15:00:00Z"}, {"host", "node1"}, {"cpu_model", "Test CPU"},
                  {"size", "default"}, {"runs", 5}, {"warmups", 0}, {"shuffle_seed", 7}, {"note", tag}};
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
                          bool step) {
    RunReport r;
    r.metadata = {{"date_utc", "2026-12-18T05:00:00Z"}, {"host", host}, {"cpu_model", "Test CPU"},
                  {"size", "default"}, {"runs", 10}, {"warmups", 1}, {"shuffle_seed", 7}, {"control", "control"}};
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
         "night0.json: already recorded (the same content), skipped", ""},
        {{"history", "add", "{dir}/missing.json", "--db", "{db}"}, 2, "", "cannot read"},
        {{"history", "check", "--db", "{db}"}, 0, "no change beyond 2.0% at the newest revisions of 1 series", ""},
        {{"history", "show", "--db", "sqlite:"}, 2, "", "sqlite: needs a path"},
        {{"history", "show", "--db", "{db}", "--metric", "cycles"}, 2, "", "suite history show: --metric"},
        {{"history", "show", "--db", "{db}", "--bogus"}, 2, "", "suite history show: unknown option '--bogus'"},
        {{"history", "show", "--db", "{db}", "--control", "nothing"}, 0, "no series recorded", ""},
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
        {{"history", "check", "--db", "{db}", "--program", "ropeknit"}, 0, "of 0 series", ""},
        {{"history", "show", "--db", "{db}"}, 0, "n10 +10.0%\n", ""},
        {{"history", "show", "--db", "{db}", "--markdown"}, 0, "| dendra | depth | base | node1 | 13 |", ""},
        {{"history", "show", "--db", "{db}", "--last", "4", "--markdown"}, 0, "| dendra | depth | base | node1 | 4 |", ""},
        {{"history", "report", "--db", "{db}", "-o", "{dir}/trends.html"}, 0, "trends.html (1 series)", ""},
        {{"history", "report", "--db", "{db}", "-o", "{dir}/no/such/folder/trends.html"}, 2, "", "cannot write"},
        {{"history", "export", "--db", "{db}", "--format", "csv"}, 0, "node1,dendra,depth,base,n12,cpu_s,5,1.1,1.078,1.122\n", ""},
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
        write_recorded_night(path, nights[n], host, step);
        return CommandCase{{"history", "add", path.string(), "--db", "{db}", "--revision", "n" + std::to_string(n)},
                           0, "recorded", ""};
    };
    const auto check = [](const std::string& host, int status, const std::string& out) {
        return CommandCase{{"history", "check", "--db", "{db}", "--configuration", "base", "--control", "control",
                            "--machine", host},
                           status, out, ""};
    };
    for (std::size_t n = 0; n < nights.size(); ++n) {
        expect_commands({add("node1", n, false), check("node1", 0, "no change beyond 2.0%")}, url_, d);
    }
    for (std::size_t n = 0; n < nights.size(); ++n) {
        expect_commands({add("node2", n, n >= 5)}, url_, d);
        if (n < 5) {
            expect_commands({check("node2", 0, "no change beyond 2.0%")}, url_, d);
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
    suite_command({"history", "show", "--db", url_});  // the schema exists before the clock starts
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

INSTANTIATE_TEST_SUITE_P(Stores, History, ::testing::Values(SqlDialect::sqlite, SqlDialect::postgresql),
                         [](const ::testing::TestParamInfo<SqlDialect>& store) {
                             return store.param == SqlDialect::sqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace suite::testing
