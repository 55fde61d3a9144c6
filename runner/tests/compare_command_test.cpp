// `suite compare` on result files: what it takes (plain files, the runs of a
// merged file), what it refuses and why, and its warnings, said once per
// cause and only about a comparison it makes.
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/warnings.hpp"
#include "cli/result_commands.hpp"
#include "store/file_output.hpp"
#include "store/merge.hpp"
#include "store/report_text.hpp"
#include "store/result_file.hpp"
#include "result_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using suite::RunReport;

// Without the failed cases, so that it can be compared.
RunReport verified(RunReport r) {
    r.results.erase(std::remove_if(r.results.begin(), r.results.end(),
                                   [](const suite::CaseResult& c) { return !c.verified; }),
                    r.results.end());
    return r;
}

// The same cases at half the time, from another compiler.
RunReport clang_build() {
    return suite::testing::scaled(verified(suite::testing::fixture_report("vm", "Clang 14.0.6")), 0.5);
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
    std::string both;  // out and err as one terminal shows them, in order
};

class CompareCommand : public ::testing::Test {
protected:
    suite::testing::TempDir dir;

    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    std::string write(const std::string& name, const RunReport& r) const {
        suite::write_report(r, path(name));
        return path(name);
    }

    std::string merge(const std::string& name, const std::vector<std::string>& files, suite::MergePolicy policy) const {
        const auto merged = suite::merge_runs(suite::read_runs(files), policy);
        suite::write_output(path(name), suite::merged_text(merged), std::cout);
        return path(name);
    }

    static Outcome compare(const std::vector<std::string>& paths) {
        suite::CompareCommandOptions o;
        o.paths = paths;
        std::ostringstream out, err, both;
        Outcome r;
        r.status = suite::compare_command(o, out, err);
        suite::compare_command(o, both, both);
        r.out = out.str();
        r.err = err.str();
        r.both = both.str();
        return r;
    }
};

// From the line that names the metric on: the table and what follows it.
std::string table_of(const std::string& out) { return out.substr(out.find("ratio: ")); }

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A merged file compares as its files would, each run a side labelled by
// the file it was written to; its runs are named inside the merged file.
TEST_F(CompareCommand, AMergedFileComparesAsTheFilesItHolds) {
    const std::string gcc = write("gcc.json", verified(suite::testing::fixture_report()));
    const std::string clang = write("clang.json", clang_build());
    const std::string all = merge("all.json", {gcc, clang}, suite::MergePolicy::reject);
    const Outcome apart = compare({gcc, clang});
    const Outcome merged = compare({all});
    ASSERT_EQ(apart.status, 0) << apart.err;
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(table_of(merged.out), table_of(apart.out));
    EXPECT_NE(merged.out.find(all + ": " + gcc + ": 2026-12-16T15:00:00Z"), std::string::npos) << merged.out;
    // alpha/main: cpu medians 0.3125 against 0.625.
    EXPECT_NE(merged.out.find("  clang"), std::string::npos) << merged.out;
    EXPECT_NE(merged.out.find("0.500"), std::string::npos) << merged.out;
}

// Runs pooled by `merge --policy append` are one side: the run whose cases
// all went into the earlier one is no side of its own.
TEST_F(CompareCommand, PooledRunsAreOneSide) {
    const std::string gcc = write("gcc.json", verified(suite::testing::fixture_report()));
    const std::string pooled = merge("pooled.json", {gcc, gcc}, suite::MergePolicy::append);
    const std::string clang = write("clang.json", clang_build());
    const Outcome r = compare({pooled, clang});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  gcc: GNU 12.2.0 -O2 (baseline)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  clang: Clang 14.0.6 -O2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("gcc (2)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("gcc'"), std::string::npos) << r.out;
}

// alpha/main with `runs` counted runs, round i taking 1 + (i mod 7) / 100 s
// of CPU time times `factor`, under the configuration `name`.
suite::CaseResult many_runs(int runs, double factor, const std::string& name) {
    suite::CaseResult c = verified(suite::testing::fixture_report()).results.front();
    c.configuration = name;
    c.samples.clear();
    for (int i = 0; i < runs; ++i) {
        const double cpu = (1 + (i % 7) / 100.0) * factor;
        c.samples.push_back(suite::testing::sample(cpu, cpu, 0, 1024));
        c.samples.back().round = i;
    }
    return c;
}

// Above 200 runs or rounds a side, a bootstrap draws its medians as order
// statistics instead of resampling every run, and the legend says so for
// the rows it did that for; at 200 it stays silent (the method of every
// comparison on record). Through the suite binary, files recorded apart
// and one interleaved file. The ratio is of the medians: 0.5 exactly.
TEST_F(CompareCommand, SaysWhenMediansAreDrawnAsOrderStatistics) {
    const std::string drawn = " here), the bootstrap draws each resampled median at once, as the order statistic";
    const struct {
        const char* name;
        int baseline_runs, other_runs;
        bool interleaved;
        std::string expected;  // empty: no such sentence
    } cases[] = {
        {"apart, 200 runs a side", 200, 200, false, ""},
        {"apart, 201 runs on one side", 200, 201, false, "With more than 200 runs or rounds a side (1 row" + drawn},
        {"interleaved, 200 rounds", 200, 200, true, ""},
        {"interleaved, 201 rounds", 201, 201, true, "With more than 200 runs or rounds a side (1 row" + drawn},
    };
    for (const auto& c : cases) {
        RunReport base = verified(suite::testing::fixture_report());
        base.results = {many_runs(c.baseline_runs, 1.0, "gcc")};
        RunReport other = base;
        other.configurations.front().name = "clang";
        other.results = {many_runs(c.other_runs, 0.5, "clang")};
        if (c.interleaved) {
            base.configurations.push_back(other.configurations.front());
            base.results.push_back(other.results.front());
        }
        std::vector<std::string> args{"compare", "--drift", "0.05", write("base.json", base)};
        if (!c.interleaved) {
            args.push_back(write("other.json", other));
        }
        const auto r = suite::testing::suite_command(args);
        ASSERT_TRUE(r.exited) << c.name;
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_NE(r.out.find("0.500"), std::string::npos) << c.name << "\n" << r.out;
        const std::string legend = suite::testing::words_of(r.out.substr(r.out.find("wall and cpu")));
        EXPECT_EQ(legend.find("order statistic") != std::string::npos, !c.expected.empty()) << c.name << "\n" << legend;
        if (!c.expected.empty()) {
            EXPECT_NE(legend.find(c.expected), std::string::npos) << c.name << "\n" << legend;
        }
    }
}

// Refusals: status 2, the reason and what to do instead, and no warning
// about figures that are not shown.
TEST_F(CompareCommand, RefusalsSayWhyAndWhatToDo) {
    const std::string gcc = write("gcc.json", verified(suite::testing::fixture_report()));
    const std::string two = write("two.json", verified(suite::testing::four_configurations()));
    const std::string pooled = merge("pooled.json", {gcc, gcc}, suite::MergePolicy::append);
    RunReport shard = verified(suite::testing::fixture_report());
    suite::ShardSetting half;
    half.index = 1;
    half.count = 2;
    shard.metadata.shard = half;
    const std::string shard1 = write("shard1.json", shard);
    shard.metadata.shard.value.index = 2;
    shard.results.clear();
    const std::string shard2 = write("shard2.json", shard);
    const std::string shards = merge("shards.json", {shard1, shard2}, suite::MergePolicy::reject);
    const std::string fix = "; give a second result file to compare with, or a run of several configurations "
                            "(suite run --config A --config B)";
    const struct {
        const char* what;
        std::vector<std::string> paths;
        std::string message;  // empty: compared
    } cases[] = {
        {"one configuration", {gcc},
         "suite compare: nothing to compare: " + gcc + " holds one configuration (gcc)" + fix},
        {"pooled runs of one configuration", {pooled},
         "suite compare: nothing to compare: " + pooled + ": " + gcc + " holds one configuration (gcc)" + fix},
        {"several configurations in one file", {two}, ""},
        {"shards", {shards}, "suite compare: " + shards + ": " + shard1 + " is a shard, and each shard holds other "
                             "cases: compare the whole runs' files (before merging), or show the shards together "
                             "with suite report " + shards},
    };
    for (const auto& c : cases) {
        const Outcome r = compare(c.paths);
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.what << "\n" << r.err;
    }
}

// A failed case is left out and listed with its reason, the others are
// compared, and the status says which happened: 1 for a failure, 3 when
// nothing at all could be compared (no case both sides verified).
TEST_F(CompareCommand, KeepsGoingPastFailedCasesAndSaysSoInItsStatus) {
    const RunReport fixture = suite::testing::fixture_report();  // beta/main failed, alpha and gamma verified
    const std::string gcc = write("gcc.json", verified(fixture));
    const std::string failed = write("failed.json", fixture);
    RunReport other_cases = verified(fixture);
    for (auto& r : other_cases.results) {
        r.case_name = "other";
    }
    const std::string disjoint = write("disjoint.json", other_cases);
    RunReport only_beta = fixture;
    only_beta.results = {fixture.results[1]};
    const std::string beta = write("beta.json", only_beta);
    const std::string listed = "\nfailed, not compared:\n  " + failed + ": beta/main: run 2 of 3: exit status 1, "
                               "expected 0\n";
    const struct {
        const char* what;
        std::vector<std::string> paths;
        int status;
        std::string out;  // in the output; empty: no list of failures
        std::string err;  // the last line of standard error
    } cases[] = {
        {"failed in the baseline", {failed, gcc}, 1, listed, "suite compare: 1 case failed, left out\n"},
        {"failed in the other", {gcc, failed}, 1, listed, "suite compare: 1 case failed, left out\n"},
        {"no case in common", {gcc, disjoint}, 3, "", "suite compare: nothing compared: no case was verified in the "
                                                      "baseline and another side\n"},
        {"the one common case failed", {beta, gcc}, 3, "", "suite compare: nothing compared: no case was verified in "
                                                          "the baseline and another side\n"},
        {"all verified", {gcc, gcc}, 0, "", ""},
    };
    for (const auto& c : cases) {
        const Outcome r = compare(c.paths);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out.find("failed, not compared:") != std::string::npos, c.status == 1 || c.paths[0] == beta)
            << c.what << "\n" << r.out;
        if (!c.out.empty()) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << "\n" << r.out;
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err.find("left out"), std::string::npos) << c.what << "\n" << r.err;
            EXPECT_EQ(r.err.find("nothing compared"), std::string::npos) << c.what << "\n" << r.err;
            continue;
        }
        const std::size_t last = r.err.rfind('\n', r.err.size() - 2);
        EXPECT_EQ(r.err.substr(last == std::string::npos ? 0 : last + 1), c.err) << c.what << "\n" << r.err;
    }
    // alpha/main compared past the failure: cpu medians 0.3125 against 0.3125.
    const Outcome past = compare({failed, gcc});
    EXPECT_NE(past.out.find("alpha"), std::string::npos) << past.out;
    EXPECT_NE(past.out.find("FAILED"), std::string::npos) << past.out;
    EXPECT_NE(past.out.find("1.000"), std::string::npos) << past.out;
}

// What changed heads the comparison, before the table: each side's
// geometric mean, then the cases with a verdict of change, furthest from 1
// first (by the size of the log of the ratio: 3.320, 2.614, then 0.653 at
// |log| 0.43 before 0.813 at 0.21 and 1.189 at 0.17, ...), in the README's
// worked allocator run.
TEST_F(CompareCommand, WhatChangedComesFirstLargestFirst) {
    const Outcome r = compare({SUITE_WORKED_RUN});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected =
        "what changed:\n"
        "  no-tcache: geometric mean of 4 cases: 0.997 [0.980, 1.014], no significant change\n"
        "  jemalloc: geometric mean of 4 cases: 1.351 [1.328, 1.378], slower\n"
        "  mimalloc: geometric mean of 4 cases: 1.138 [1.115, 1.154], slower\n"
        "  ropeknit-raw/no_arguments [jemalloc]: 3.320 [3.283, 3.447], slower\n"
        "  ropeknit-raw/no_arguments [mimalloc]: 2.614 [2.554, 2.699], slower\n"
        "  dendra/depth_16 [mimalloc]: 0.653 [0.630, 0.672], faster\n"
        "  ropeknit2/no_arguments [jemalloc]: 0.813 [0.707, 0.891], faster\n"
        "  dendra/depth_16 [jemalloc]: 1.189 [1.186, 1.226], slower\n"
        "  dendra/depth_16 [no-tcache]: 1.061 [1.030, 1.086], slower\n"
        "  ropeknit2/no_arguments [no-tcache]: 0.949 [0.847, 0.995], faster\n"
        "  ropeknit/no_arguments [jemalloc]: 1.037 [1.012, 1.090], slower\n\n";
    const auto at = r.out.find(expected);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_LT(at, r.out.find("ratio: the configuration's")) << r.out;
}

// Both files busy and untuned: one busy-machine warning per file with every
// sign of it, one untuned-machine warning naming both, all after the table.
// alpha/main's wall over CPU time: 0.5/0.375, 0.75/0.625, 1/0.75, median 1.33.
TEST_F(CompareCommand, WarningsComeOncePerCauseAfterTheTable) {
    RunReport busy = verified(suite::testing::fixture_report());
    suite::MachineConditions untuned;
    untuned.governor = "powersave";
    untuned.load_before = std::vector<double>{9.1, 5, 3};
    untuned.load_after = std::vector<double>{10.5, 6, 3};
    busy.metadata.conditions = untuned;
    const std::string a = write("a.json", busy);
    busy.metadata.conditions.value.load_before = std::vector<double>{0.5, 0.5, 0.5};
    const std::string b = write("b.json", busy);
    const Outcome r = compare({a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string waited = "wall time was 1.33 times the CPU time (median) in alpha/main; programs waited for a "
                               "processor, so wall times are inflated\n";
    EXPECT_NE(r.err.find("suite compare: warning: " + a + ": busy machine: load average 9.10 over the minute before "
                         "the first run and 10.50 over the minute up to the end of the last run (that run included), "
                         "on 2 CPUs; " + waited),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("suite compare: warning: " + b + ": busy machine: load average 10.50 over the minute up to "
                         "the end of the last run (that run included), on 2 CPUs; " + waited),
              std::string::npos)
        << r.err;
    EXPECT_EQ(occurrences(r.err, "busy machine"), 2u) << r.err;
    EXPECT_NE(r.err.find("suite compare: warning: " + a + ", " + b + ": untuned machine: frequency governor "
                         "'powersave' (performance keeps the clock steady)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(occurrences(r.err, "untuned machine"), 1u) << r.err;
    EXPECT_GT(r.both.find("busy machine"), r.both.find("geometric mean")) << r.both;
}

// Which load average counts as busy on 2 CPUs: before the first run one
// processor must be left for the runner's program; after the last, the load
// counts it. Fast cases (wall equal to CPU time), so the load is the only sign.
TEST(RunWarnings, BusyByLoadAverage) {
    const struct {
        double before, after;
        std::string expected;  // empty: no warning
    } cases[] = {
        {1.0, 2.0, ""},
        {1.01, 2.0, "busy machine: load average 1.01 over the minute before the first run, on 2 CPUs; wall times may "
                    "be inflated"},
        {0.5, 2.01, "busy machine: load average 2.01 over the minute up to the end of the last run (that run "
                    "included), on 2 CPUs; wall times may be inflated"},
    };
    for (const auto& c : cases) {
        RunReport r = suite::testing::fixture_report();
        r.results = {r.results[2]};  // gamma: wall 0.125, CPU 0.125
        suite::MachineConditions loads;
        loads.load_before = std::vector<double>{c.before, 0, 0};
        loads.load_after = std::vector<double>{c.after, 0, 0};
        r.metadata.conditions = loads;
        const auto warnings = suite::run_warnings(r);
        EXPECT_EQ(warnings, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected})
            << c.before << " " << c.after;
    }
}

}  // namespace
