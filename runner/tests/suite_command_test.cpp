// The `suite` command end to end, on a build of fake programs: a failed
// program is never reported as verified, the exit status says so, and a
// result file with a failure cannot be compared.
#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "result_fixture.hpp"
#include "store/result_file.hpp"
#include "model/json_fields.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using suite::testing::TempDir;

using suite::testing::suite_command;

// A manifest of two "programs", both the fake: "good" prints what its table
// expects (only when the runner passes the --env value on), "bad" does not.
class SuiteCommand : public ::testing::Test {
protected:
    void SetUp() override {
        auto table = [&](const std::string& name, const std::string& printed, const std::string& tag) {
            const json t = {{"program", name},
                            {"tags", {tag}},
                            {"cases",
                             {{{"name", "main"},
                               {"args", {"getenv", "SUITE_FAKE_VALUE", "print", printed}},
                               {"stdout", "from-env\nwanted\n"},
                               {"sizes", {"test", "default"}},
                               {"checked", "fixed text"}}}}};
            return dir.write(name + ".json", t.dump()).string();
        };
        const json manifest = {
            {"manifest_version", 1},
            {"source_dir", ""},
            {"build_dir", dir.path().string()},
            {"compiler", "fake 1.0"},
            {"compiler_path", "/bin/false"},
            {"build_type", "Release"},
            {"flags", "-O2"},
            {"sanitized", false},
            {"programs",
             {{{"name", "good"}, {"path", suite::testing::fake_program}, {"table", table("good", "wanted\n", "text")}},
              {{"name", "bad"}, {"path", suite::testing::fake_program}, {"table", table("bad", "unwanted\n", "float")}}}}};
        dir.write("suite-manifest.json", manifest.dump());
    }

    std::vector<std::string> run_args(std::vector<std::string> extra) const {
        std::vector<std::string> args{"run", "--build-dir", dir.path().string(), "--size", "test",
                                      "--env", "SUITE_FAKE_VALUE=from-env"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    TempDir dir;
};

TEST_F(SuiteCommand, AFailedProgramFailsTheRunAndIsNeverVerified) {
    const auto json_path = (dir.path() / "result.json").string();
    const auto r = suite_command(run_args({"--runs", "2", "--warmups", "1", "--json", json_path}));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("\ngood  main  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nbad  main  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad/main: warm-up 1 of 1: standard output differs at line 2: expected \"wanted\\n\" but got "
                         "\"unwanted\\n\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("2 cases at size test: 1 verified, 1 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("good/main run 2/2"), std::string::npos) << r.err;

    const suite::RunReport report = suite::read_report(json_path);
    ASSERT_EQ(report.results.size(), 2u);
    EXPECT_TRUE(report.results[0].verified);
    EXPECT_EQ(report.results[0].samples.size(), 2u);
    EXPECT_EQ(report.results[0].warmups.size(), 1u);
    EXPECT_FALSE(report.results[1].verified);
    ASSERT_EQ(report.configurations.size(), 1u);
    EXPECT_EQ(report.configurations[0].env, std::vector<std::string>{"SUITE_FAKE_VALUE=from-env"});
    EXPECT_EQ(report.configurations[0].build["compiler"], "fake 1.0");
    EXPECT_EQ(report.configurations[0].name, dir.path().filename().string());
    EXPECT_EQ(report.results[0].configuration, report.configurations[0].name);
    EXPECT_EQ(suite::settings_json(report.metadata)["runs"], 2);
    EXPECT_EQ(suite::settings_json(report.metadata)["warmups"], 1);
    EXPECT_EQ(suite::settings_json(report.metadata)["size"], "test");

    const auto cmp = suite_command({"compare", json_path, json_path});
    EXPECT_EQ(cmp.status, 1) << cmp.err;
    EXPECT_NE(cmp.out.find("failed, not compared:\n  " + json_path + ": bad/main: warm-up 1 of 1"), std::string::npos)
        << cmp.out;
}

TEST_F(SuiteCommand, AVerifiedRunExitsZeroAndComparesWithItself) {
    const auto json_path = (dir.path() / "good.json").string();
    const auto r = suite_command(run_args({"--program", "good", "--runs", "3", "--warmups", "0", "--json", json_path}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("1 program, 1 case at size test: 1 verified, 0 failed; 3 runs in "), std::string::npos) << r.out;
    // Compared as two files recorded apart: nothing bounds the drift
    // between them unless --drift says how much to allow.
    const auto cmp = suite_command({"compare", json_path, json_path, "--markdown"});
    EXPECT_EQ(cmp.status, 0) << cmp.err;
    EXPECT_NE(cmp.out.find("| good | main | good |"), std::string::npos) << cmp.out;
    EXPECT_NE(cmp.out.find(" | 1.000 | not interleaved | 3 | no verdict |"), std::string::npos) << cmp.out;
    const auto allowed = suite_command({"compare", json_path, json_path, "--markdown", "--drift", "0.05"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_NE(allowed.out.find(" | 1.000 | ["), std::string::npos) << allowed.out;
    EXPECT_NE(allowed.out.find(" | 3 | no significant change |"), std::string::npos) << allowed.out;
}

// Without the variable the good program prints the wrong text: the override
// really reaches the program.
TEST_F(SuiteCommand, EnvironmentOverrideReachesThePrograms) {
    const auto r = suite_command({"run", "--build-dir", dir.path().string(), "--size", "test", "--program", "good",
                                  "--runs", "1", "--warmups", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("expected \"from-env\\n\" but got \"(unset)\\n\""), std::string::npos) << r.out;
}

// The order in which the configurations ran, from the progress lines
// "... good/main [NAME] run 2/6: ...".
std::vector<std::string> run_order(const std::string& progress) {
    std::vector<std::string> order;
    std::istringstream lines(progress);
    std::string line;
    while (std::getline(lines, line)) {
        const auto open = line.find("good/main [");
        const auto close = line.find("] ", open);
        if (open != std::string::npos && close != std::string::npos &&
            (line.compare(close, 6, "] run ") == 0 || line.compare(close, 10, "] warm-up ") == 0)) {
            order.push_back(line.substr(open + 11, close - open - 11));
        }
    }
    return order;
}

// Two configurations of one case run round by round into one file; one of
// them fails (its environment lacks the variable) without stopping the other.
TEST_F(SuiteCommand, ConfigurationsRunInterleavedIntoOneFile) {
    const auto json_path = (dir.path() / "both.json").string();
    const std::vector<std::string> args{"run", "--build-dir", dir.path().string(), "--size", "test", "--program",
                                        "good", "--runs", "6", "--warmups", "1", "--seed", "11",
                                        "--config", "with: SUITE_FAKE_VALUE=from-env", "--config", "bare",
                                        "--config", "again: SUITE_FAKE_VALUE=from-env", "--json", json_path};
    const auto r = suite_command(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("1 program, 1 case x 3 configurations at size test: 2 verified, 1 failed"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("good/main [bare]: warm-up 1 of 1: standard output differs"), std::string::npos) << r.out;

    const suite::RunReport report = suite::read_report(json_path);
    EXPECT_EQ(suite::settings_json(report.metadata)["shuffle_seed"], 11);
    ASSERT_EQ(report.configurations.size(), 3u);
    EXPECT_EQ(report.configurations[0].name, "with");
    EXPECT_EQ(report.configurations[0].env, std::vector<std::string>{"SUITE_FAKE_VALUE=from-env"});
    EXPECT_TRUE(report.configurations[1].env.empty());
    ASSERT_EQ(report.results.size(), 3u);
    for (std::size_t i : {0, 2}) {
        const auto& result = report.results[i];
        EXPECT_EQ(result.configuration, report.configurations[i].name);
        EXPECT_TRUE(result.verified);
        ASSERT_EQ(result.samples.size(), 6u);
        for (int round = 0; round < 6; ++round) {
            EXPECT_EQ(result.samples[static_cast<std::size_t>(round)].round, round);
        }
    }
    EXPECT_FALSE(report.results[1].verified);

    // A warm-up round of all three, then six rounds of the two that still
    // stand, in an order that changes from round to round and comes back
    // with the seed.
    const auto order = run_order(r.err);
    ASSERT_EQ(order.size(), 3u + 2u * 6u) << r.err;
    EXPECT_EQ(std::count(order.begin(), order.end(), "bare"), 1);
    std::set<std::string> leaders;
    for (std::size_t i = 3; i < order.size(); i += 2) {
        EXPECT_NE(order[i], order[i + 1]);
        leaders.insert(order[i]);
    }
    EXPECT_EQ(leaders.size(), 2u) << r.err;
    EXPECT_EQ(run_order(suite_command(args).err), order);
}

// Without --runs, a short case gets rounds added until it has run for the
// minimum time (1 s by default), up to --max-runs; with --runs the count is exact.
TEST_F(SuiteCommand, MinimumTimeAddsRoundsUpToTheMaximum) {
    struct Row {
        std::vector<std::string> options;
        std::size_t samples;
    };
    const std::vector<Row> table{{{"--max-runs", "7"}, 7},
                                 {{"--runs", "3", "--max-runs", "7"}, 3},
                                 {{"--min-time", "0", "--max-runs", "7"}, 5},
                                 {{"--runs", "3", "--min-time", "1000", "--max-runs", "4"}, 4}};
    for (const auto& row : table) {
        const auto json_path = (dir.path() / "min-time.json").string();
        auto options = row.options;
        options.insert(options.end(), {"--program", "good", "--warmups", "0", "--cpu", "0", "--json", json_path});
        const auto r = suite_command(run_args(options));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const suite::RunReport report = suite::read_report(json_path);
        EXPECT_EQ(report.results.at(0).samples.size(), row.samples) << row.options[1];
        EXPECT_EQ(suite::settings_json(report.metadata)["cpu_pin"], 0);
    }
}

// --repeat K shares a case's counted runs among its K blocks (block_share:
// the first runs mod K blocks make one more), so that the blocks together
// make exactly --runs, and at most --max-runs where --min-time asks for more;
// the progress counts the case's runs over all its blocks. More blocks than
// runs are refused, naming the count, whether given or defaulted.
TEST_F(SuiteCommand, BlocksShareTheCountedRunsAsTheFileSays) {
    struct Row {
        std::vector<std::string> options;
        int status;
        std::string err;                    // status 2: the whole of standard error
        std::vector<int> blocks = {};            // of the case's samples, in order
        std::vector<std::string> progress = {};  // "run i/n" of its counted runs
        int runs_per_block = 0;
    };
    const std::string refused = "suite run: --repeat ";
    const std::vector<Row> table{
        // 5 in 2 blocks: 3 then 2.
        {{"--runs", "5", "--repeat", "2"}, 0, "", {0, 0, 0, 1, 1}, {"1/5", "2/5", "3/5", "4/5", "5/5"}, 3},
        // 4 in 4 blocks of 1, each raised by --min-time to its share of 6:
        // 2, 2, 1, 1. The count is the rounds made, the block's (its share,
        // then its most) and the runs of the blocks after: 0+1+3, 0+2+3,
        // 2+1+2, 2+2+2, 4+1+1, 5+1+0.
        {{"--runs", "4", "--repeat", "4", "--max-runs", "6", "--min-time", "1000"},
         0, "", {0, 0, 1, 1, 2, 3}, {"1/4", "2/5", "3/5", "4/6", "5/6", "6/6"}, 1},
        {{"--runs", "1", "--repeat", "1000"}, 2,
         refused + "1000 needs 1000 counted runs at least (one in each block), but --runs is 1; give --runs 1000 or "
                   "more, or fewer blocks\n"},
        {{"--runs", "2", "--repeat", "5", "--precision", "0.01", "--max-runs", "6", "--config", "a", "--config", "b"},
         2, refused + "5 needs 5 counted runs at least (one in each block), but --runs is 2; give --runs 5 or more, "
                      "or fewer blocks\n"},
        {{"--repeat", "7"}, 2,
         refused + "7 needs 7 counted runs at least (one in each block), but the run makes 5 by default; give --runs 7 "
                   "or more, or fewer blocks\n"},
        {{"--repeat", "11", "--config", "a", "--config", "b"}, 2,
         refused + "11 needs 11 counted runs at least (one in each block), but the run makes 10 by default when "
                   "comparing configurations; give --runs 11 or more, or fewer blocks\n"},
    };
    const auto json_path = (dir.path() / "blocks.json").string();
    for (const auto& row : table) {
        auto options = row.options;
        options.insert(options.end(), {"--program", "good", "--warmups", "0", "--json", json_path});
        const auto r = suite_command(run_args(options));
        std::string what;
        for (const auto& o : row.options) {
            what += o + " ";
        }
        ASSERT_EQ(r.status, row.status) << what << "\n" << r.out << r.err;
        if (row.status == 2) {
            EXPECT_EQ(r.err, row.err);
            continue;
        }
        const suite::RunReport report = suite::read_report(json_path);
        std::vector<int> blocks;
        for (const auto& sample : report.results.at(0).samples) {
            blocks.push_back(sample.block);
        }
        EXPECT_EQ(blocks, row.blocks) << what;
        std::vector<std::string> progress;
        for (const auto& line : suite::testing::lines_of(r.err)) {
            const auto at = line.find("good/main run ");
            if (at != std::string::npos) {
                progress.push_back(line.substr(at + 14, line.find(':', at) - at - 14));
            }
        }
        EXPECT_EQ(progress, row.progress) << what;
        EXPECT_EQ(suite::settings_json(report.metadata)["runs"], std::stoi(row.options[1])) << what;
        EXPECT_EQ(suite::settings_json(report.metadata)["blocks"], std::stoi(row.options[3])) << what;
        EXPECT_EQ(suite::settings_json(report.metadata)["runs_per_block"], row.runs_per_block) << what;
    }
}

TEST_F(SuiteCommand, UnusableOptionsExitWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases{
        run_args({"--program", "nosuch"}),
        run_args({"--runs", "0"}),
        run_args({"--env", "NOEQUALS"}),
        run_args({"--config", "a", "--config", "a"}),
        run_args({"--metric", "speed"}),
        run_args({"--cpu", "-1"}),
        run_args({"--config", "a b"}),
        run_args({"--config", "x: one two"}),
        run_args({"--configs", (dir.path() / "missing.json").string()}),
        run_args({"--shard", "2/2"}),
        {"run", "--build-dir", (dir.path() / "missing").string()},
        {"compare", (dir.path() / "missing.json").string(), (dir.path() / "missing.json").string()},
        {"compare", (dir.path() / "suite-manifest.json").string(), (dir.path() / "suite-manifest.json").string()},
    };
    for (const auto& args : cases) {
        const auto r = suite_command(args);
        EXPECT_NE(r.status, 0) << args.back();
        EXPECT_NE(r.status, 1) << args.back();
        EXPECT_FALSE(r.err.empty()) << args.back();
    }
}

// Two shards split the two cases between them, each recording its shard and
// the build's binaries; the index may come from the workload manager.
TEST_F(SuiteCommand, ShardsSplitTheCases) {
    const auto first = (dir.path() / "shard-0.json").string();
    const auto second = (dir.path() / "shard-1.json").string();
    const auto r0 = suite_command(run_args({"--runs", "1", "--warmups", "0", "--shard", "0/2", "--json", first}));
    EXPECT_EQ(r0.status, 0) << r0.out << r0.err;
    EXPECT_NE(r0.out.find("1 case at size test in shard 0 of 2: 1 verified"), std::string::npos) << r0.out;
    const auto r1 = suite_command(run_args({"--runs", "1", "--warmups", "0", "--shard", "2", "--json", second}),
                                  {"SLURM_ARRAY_TASK_ID=1", "SLURM_ARRAY_JOB_ID=77"});
    EXPECT_EQ(r1.status, 1) << r1.out << r1.err;

    const suite::RunReport a = suite::read_report(first);
    const suite::RunReport b = suite::read_report(second);
    ASSERT_EQ(a.results.size(), 1u);
    ASSERT_EQ(b.results.size(), 1u);
    EXPECT_EQ(a.results[0].program, "good");
    EXPECT_EQ(b.results[0].program, "bad");
    EXPECT_EQ(suite::settings_json(a.metadata)["shard"], json({{"index", 0}, {"count", 2}, {"index_from", "--shard"}, {"job", json::object()}}));
    EXPECT_EQ(suite::settings_json(b.metadata)["shard"]["index"], 1);
    EXPECT_EQ(suite::settings_json(b.metadata)["shard"]["index_from"], "SLURM_ARRAY_TASK_ID");
    EXPECT_EQ(suite::settings_json(b.metadata)["shard"]["job"]["SLURM_ARRAY_JOB_ID"], "77");
    const std::string id = a.configurations.at(0).build["binaries_id"];
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(b.configurations.at(0).build["binaries_id"], id);
}

TEST_F(SuiteCommand, AProgramWithoutACaseOfTheSizeFails) {
    const auto r = suite_command({"run", "--build-dir", dir.path().string(), "--size", "large", "--program", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no case of size 'large'"), std::string::npos) << r.out;
}

// A size that only some programs have skips the others, naming them in
// the summary; when none of those selected has it, nothing runs and the
// run is refused, naming those that have one.
TEST(OptionalSize, SkipsTheProgramsWithoutItAndRefusesWhenNothingIsLeft) {
    TempDir dir;
    suite::testing::write_fake_build(dir, {{"plain", {"print", "ok\n"}, "ok\n"},
                                           {"big", {"print", "ok\n"}, "ok\n", suite::testing::fake_program, {"heavy"}},
                                           {"small", {"print", "ok\n"}, "ok\n"}});
    const std::string d = dir.path().string();
    const struct {
        std::vector<std::string> options;
        int status;
        std::string out_has;
        std::string err_has;
    } cases[] = {
        {{}, 0, "3 programs, 1 case at size heavy: 1 verified, 0 failed; 1 run in ",
         "suite: [3/3] small: no heavy case, skipped"},
        {{"--quiet"}, 0, "; no heavy case, skipped: plain, small ", ""},
        {{"--program", "plain", "--program", "small"}, 2, "",
         "suite run: no heavy case in the programs selected (plain, small), so nothing to run; programs with "
         "one: big\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"run", "--build-dir", d, "--size", "heavy", "--runs", "1", "--warmups", "0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = suite_command(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The summary line is wrapped to the table's width.
        std::string out = r.out;
        std::replace(out.begin(), out.end(), '\n', ' ');
        EXPECT_NE(out.find(c.out_has), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
        }
    }
}

// The baseline is the first configuration given, whether --config or
// --configs gave it; the file's configurations keep their own order.
TEST_F(SuiteCommand, ConfigurationsRunInTheOrderGiven) {
    const std::string file =
        dir.write("configs.json", R"({"configurations": [{"name": "filed"}, {"name": "filed2"}]})").string();
    const auto json_path = (dir.path() / "order.json").string();
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> order;
    } cases[] = {
        {{"--configs", file, "--config", "given"}, {"filed", "filed2", "given"}},
        {{"--config", "given", "--configs", file}, {"given", "filed", "filed2"}},
        {{"--config", "first", "--configs=" + file, "--config=last"}, {"first", "filed", "filed2", "last"}},
        {{"--config", "first", "second", "--configs", file}, {"first", "second", "filed", "filed2"}},
    };
    for (const auto& c : cases) {
        auto options = c.options;
        options.insert(options.end(), {"--program", "good", "--runs", "1", "--warmups", "0", "--json", json_path});
        const auto r = suite_command(run_args(options));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> names;
        for (const auto& configuration : suite::read_report(json_path).configurations) {
            names.push_back(configuration.name);
        }
        EXPECT_EQ(names, c.order) << c.options[1];
        EXPECT_NE(r.out.find("\n  " + c.order[0] + ": fake 1.0 -O2, env SUITE_FAKE_VALUE=from-env (baseline)\n"),
                  std::string::npos)
            << r.out;
    }
}

// Every configuration's programs are there to run before the first run: a
// build configured but not built is refused at once, with how to build it.
TEST_F(SuiteCommand, AnUnbuiltConfigurationIsRefusedBeforeAnyRun) {
    const auto source = dir.path() / "source";
    const auto preset_build = source / "build" / "clang";
    const auto other_build = dir.path() / "elsewhere";
    for (const auto& build : {preset_build, other_build}) {
        suite::testing::write_fake_build(build, {{"good", {}, "", (build / "bin" / "good").string()},
                                                 {"bad", {}, "", (build / "bin" / "bad").string()}},
                                         source.string());
    }
    // A binary that is there but cannot be run.
    std::filesystem::create_directories(other_build / "bin");
    std::ofstream(other_build / "bin" / "good") << "#!/bin/sh\n";
    const struct {
        std::string config;
        std::string says;
    } cases[] = {
        {"clang: " + preset_build.string(),
         "suite run: configuration 'clang': cannot run " + (preset_build / "bin" / "good").string() +
             " (No such file or directory) nor 1 other program; build it first: cmake --build --preset clang\n"},
        {"other: " + other_build.string(),
         "suite run: configuration 'other': cannot run " + (other_build / "bin" / "good").string() +
             " (Permission denied) nor 1 other program; build it first\n"},
    };
    for (const auto& c : cases) {
        const auto r = suite_command(run_args({"--runs", "1", "--warmups", "0", "--config", "base", "--config", c.config}));
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(r.err, c.says);
        EXPECT_EQ(r.out, "");
    }
}

// Each friction point of the command line, as data: the arguments, the exit
// status, and texts that standard output and standard error must (or must
// not) hold. "@" stands for the fixture's folder.
struct CommandCase {
    std::string what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out_has;
    std::vector<std::string> err_has;
    std::vector<std::string> err_lacks = {};
};

TEST_F(SuiteCommand, CommandLineTable) {
    const std::string d = dir.path().string();
    // The fixture without its failed case, from two machines.
    auto verified_only = [](suite::RunReport r) {
        r.results.erase(r.results.begin() + 1);
        return r;
    };
    suite::write_report(verified_only(suite::testing::fixture_report("vm")), dir.path() / "vm.json");
    suite::write_report(verified_only(suite::testing::fixture_report("other-host")), dir.path() / "other.json");
    const std::string good_table = (dir.path() / "good.json").string();
    const json hanging = {{"program", "slow"},
                          {"cases", {{{"name", "hangs"}, {"args", {"hang"}}, {"checked", "never ends"}}}}};
    const std::string slow_table = dir.write("slow.json", hanging.dump()).string();
    const std::vector<std::string> run_good{"run", "--build-dir", d, "--size", "test", "--runs", "1", "--warmups", "0",
                                            "--env", "SUITE_FAKE_VALUE=from-env"};
    auto with = [](std::vector<std::string> base, std::vector<std::string> extra) {
        base.insert(base.end(), extra.begin(), extra.end());
        return base;
    };
    const std::vector<CommandCase> cases{
        {"version", {"--version"}, 0, {"suite 1."}, {}},
        {"no command", {}, 2, {}, {"suite: a command is required: check, run, compare, report, export, merge"}},
        {"unknown command", {"frobnicate"}, 2, {}, {"suite: unknown command 'frobnicate'; commands: check, run, "}},
        {"command typo", {"rnu"}, 2, {}, {"unknown command 'rnu' (did you mean 'run'?)"}},
        {"option typo", {"run", "--sise", "test"}, 2, {}, {"suite run: unknown option '--sise' (did you mean '--size'?)"}},
        {"missing file says why", {"compare", d + "/nope1.json", d + "/nope2.json"}, 2, {},
         {"cannot read " + d + "/nope1.json: No such file or directory"}},
        {"unknown case lists the cases",
         {"check", "--table", good_table, "--case", "depth_88", "--program", suite::testing::fake_program}, 2, {},
         {"has no case 'depth_88'; its cases: main"}},
        {"timeout in the one number format",
         {"check", "--table", slow_table, "--case", "hangs", "--program", suite::testing::fake_program, "--timeout",
          "0.05"},
         1, {"slow/hangs: FAILED (timed out after ", " ms, "}, {}},
        {"singular counts", with(run_good, {"--program", "good"}), 0, {"1 program, 1 case at size test", "; 1 run in "},
         {"good/main run 1/1: "}, {"\r"}},
        {"quiet", with(run_good, {"--program", "good", "--quiet"}), 0, {"1 program, 1 case"}, {}, {"suite:"}},
        {"tag selects", with(run_good, {"--tag", "text"}), 0, {"1 program, 1 case"}, {"good/main"}, {"bad/main"}},
        {"unknown tag lists the tags", with(run_good, {"--tag", "nosuch"}), 2, {},
         {"no program has the tag 'nosuch' (tags: float, text)"}},
        {"export format checked", {"export", "--format", "xml", d + "/vm.json"}, 2, {}, {"--format"}},
        {"export", {"export", "--format", "gbench", d + "/vm.json"}, 0, {"\"run_type\": \"iteration\""}, {}},
        {"merge refuses a conflicting pair", {"merge", d + "/vm.json", d + "/vm.json", "-o", d + "/all.json"}, 2, {},
         {"alpha/main [gcc] on vm (Test CPU): in " + d + "/vm.json and " + d + "/vm.json", "--policy"}},
        {"merge keeps machines apart", {"merge", d + "/vm.json", d + "/other.json", "-o", d + "/two.json"}, 0, {}, {}},
        {"compare refuses two machines", {"compare", d + "/vm.json", d + "/other.json"}, 2, {},
         {"different machines (vm (Test CPU); other-host (Test CPU)); --across-machines"}},
        {"compare across machines when asked",
         {"compare", d + "/vm.json", d + "/other.json", "--across-machines"}, 0, {"not interleaved", "no verdict"}, {}},
        {"report", {"report", d + "/two.json", "-o", d + "/report.html"}, 0, {}, {}},
        {"report of a missing file says why", {"report", d + "/nope.json", "-o", d + "/x.html"}, 2, {},
         {"suite report: cannot read " + d + "/nope.json: No such file or directory"}},
        {"report to an unwritable place says why", {"report", d + "/vm.json", "-o", d + "/no/such/dir/r.html"}, 2, {},
         {"cannot write " + d + "/no/such/dir/r.html: No such file or directory"}},
    };
    for (const auto& c : cases) {
        const auto r = suite_command(c.args);
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        for (const auto& text : c.out_has) {
            EXPECT_NE(r.out.find(text), std::string::npos) << c.what << ": " << text << "\n" << r.out;
        }
        for (const auto& text : c.err_has) {
            EXPECT_NE(r.err.find(text), std::string::npos) << c.what << ": " << text << "\n" << r.err;
        }
        for (const auto& text : c.err_lacks) {
            EXPECT_EQ(r.err.find(text), std::string::npos) << c.what << ": " << text << "\n" << r.err;
        }
    }
    const auto report = suite::read_text_file(dir.path() / "report.html");
    EXPECT_EQ(report.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(report.find("<h2>other-host (Test CPU)</h2>"), std::string::npos);
}

// Programs run in the order they are named.
TEST_F(SuiteCommand, ProgramOrderIsKept) {
    const auto r = suite_command(run_args({"--program", "bad", "--program", "good", "--runs", "1", "--warmups", "0"}));
    const auto bad = r.out.find("\nbad "), good = r.out.find("\ngood ");
    ASSERT_NE(bad, std::string::npos) << r.out;
    ASSERT_NE(good, std::string::npos) << r.out;
    EXPECT_LT(bad, good) << r.out;
}

// Output is compared as it arrives: gigabytes of it cost the runner no
// more memory than a few lines do, also when its numbers are compared within
// a tolerance (then the stream is one endless number).
TEST_F(SuiteCommand, TwoGigabytesOfOutputCostTheRunnerBoundedMemory) {
    const struct {
        std::string action;
        std::vector<std::string> extra;
        std::string says;
    } floods[] = {
        {"output", {}, "standard output differs at line 1: expected \"x\\n\" but got \"xx"},
        {"digits", {"--tolerance", "1e-9"},
         "standard output differs at line 1: a number longer than 1024 characters: expected \"1\\n\" but got \"11"},
    };
    for (const auto& flood : floods) {
        const auto check = [&](const std::string& bytes) {
            const json table = {{"program", "flood"},
                                {"tags", {"float"}},
                                {"cases",
                                 {{{"name", "flood"},
                                   {"args", {flood.action, bytes}},
                                   {"stdout", flood.action == "output" ? "x\n" : "1\n"}}}}};
            const auto path = dir.write("flood.json", table.dump()).string();
            std::vector<std::string> args{"check", "--table", path, "--case", "flood", "--program",
                                          suite::testing::fake_program};
            args.insert(args.end(), flood.extra.begin(), flood.extra.end());
            return suite_command(args);
        };
        const auto r = check("2000000000");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(flood.says), std::string::npos) << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find("standard output (2000000000 bytes)"), std::string::npos) << r.out.substr(0, 2000);
        // The figure covers the runner, its launcher and the program. It is
        // held to the same command's figure on a few bytes of output plus a
        // margin far below the output's 2 GB: memory that does not grow with
        // the output, in every build (a sanitizer's shadow memory raises the
        // starting figure, not the growth).
        const auto few = check("2");
        EXPECT_LT(r.max_rss_kb, few.max_rss_kb + 32 * 1024) << flood.action;
        EXPECT_LT(r.max_rss_kb, 128 * 1024) << flood.action;
    }
}

}  // namespace
