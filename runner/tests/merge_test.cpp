// Merging result files: each file's machine and conditions stay its own, and
// the same case of the same build on the same machine is never silently
// mixed.
#include <algorithm>

#include <gtest/gtest.h>

#include "result_fixture.hpp"
#include "store/merge.hpp"
#include "store/result_file.hpp"
#include "store/file_output.hpp"
#include "test_support.hpp"

namespace {

using suite::LoadedRun;
using suite::MergePolicy;
using suite::testing::fixture_report;

std::vector<std::string> cases_of(const LoadedRun& run) {
    std::vector<std::string> keys;
    for (const auto& r : run.report.results) {
        keys.push_back(r.program + "/" + r.case_name);
    }
    return keys;
}

TEST(Merge, RefusesTheSameCaseOfTheSameBuildOnTheSameMachine) {
    try {
        suite::merge_runs({{"a.json", fixture_report()}, {"b.json", fixture_report()}}, MergePolicy::reject);
        FAIL() << "merged a conflicting pair";
    } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("alpha/main [gcc] on vm (Test CPU): in a.json and b.json"), std::string::npos) << what;
        EXPECT_NE(what.find("gamma/x [gcc] on vm (Test CPU): in a.json and b.json"), std::string::npos) << what;
        EXPECT_NE(what.find("--policy"), std::string::npos) << what;
    }
}

// Another machine, or another build on the same machine, is no conflict:
// every run stays whole with its own metadata.
TEST(Merge, KeepsMachinesAndBuildsApart) {
    const std::vector<LoadedRun> runs{{"a.json", fixture_report("vm")},
                                      {"b.json", fixture_report("other-host")},
                                      {"c.json", fixture_report("vm", "Clang 14.0.6")}};
    const auto merged = suite::merge_runs(runs, MergePolicy::reject);
    ASSERT_EQ(merged.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(merged[i].origin, runs[i].origin);
        EXPECT_EQ(merged[i].report.metadata, runs[i].report.metadata);
        EXPECT_EQ(cases_of(merged[i]), cases_of(runs[i]));
    }
}

// Shards of one run on several machines: complementary shards merge whole;
// two shards that both hold a case conflict even on different machines, and
// their runs are never pooled.
TEST(Merge, TwoShardsOfTheSameCaseConflictOnAnyMachine) {
    auto shard = [](const std::string& host, int index, std::vector<std::string> keep) {
        suite::RunReport r = fixture_report(host);
        suite::ShardSetting half;
        half.index = index;
        half.count = 2;
        half.index_from = "SLURM_ARRAY_TASK_ID";
        r.metadata.shard = half;
        std::vector<suite::CaseResult> kept;
        for (auto& c : r.results) {
            if (std::find(keep.begin(), keep.end(), c.program) != keep.end()) {
                kept.push_back(c);
            }
        }
        r.results = kept;
        return r;
    };
    const auto merged = suite::merge_runs(
        {{"shard-0.json", shard("node1", 0, {"alpha", "gamma"})}, {"shard-1.json", shard("node2", 1, {"beta"})}},
        MergePolicy::reject);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(cases_of(merged[0]), (std::vector<std::string>{"alpha/main", "gamma/x"}));
    EXPECT_EQ(cases_of(merged[1]), (std::vector<std::string>{"beta/main"}));

    const std::vector<LoadedRun> overlapping{{"shard-0.json", shard("node1", 0, {"alpha", "gamma"})},
                                             {"again.json", shard("node2", 0, {"alpha"})}};
    for (const auto policy : {MergePolicy::reject, MergePolicy::append}) {
        try {
            suite::merge_runs(overlapping, policy);
            FAIL() << "merged two shards that both hold alpha/main";
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("alpha/main [gcc] on node2 (Test CPU): in shard-0.json (shard 0 of 2) and again.json "
                                "(shard 0 of 2)"),
                      std::string::npos)
                << what;
            EXPECT_EQ(what.find("gamma"), std::string::npos) << what;
        }
    }

    // A shard and an unsharded run of the same case on the same machine.
    try {
        suite::merge_runs({{"all.json", fixture_report("node1")}, {"shard-1.json", shard("node1", 1, {"beta"})}},
                          MergePolicy::reject);
        FAIL() << "merged a shard with an unsharded run of beta/main";
    } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("beta/main [gcc] on node1 (Test CPU): in all.json and shard-1.json (shard 1 of 2)"),
                  std::string::npos)
            << what;
        EXPECT_EQ(what.find("alpha"), std::string::npos) << what;
    }
}

TEST(Merge, ReplaceKeepsTheLaterResult) {
    suite::RunReport later = suite::testing::scaled(fixture_report(), 2.0);
    later.results.erase(later.results.begin() + 1, later.results.end());  // alpha only
    later.metadata.date_utc = "2026-12-17T09:00:00Z";
    const auto merged = suite::merge_runs({{"a.json", fixture_report()}, {"b.json", later}}, MergePolicy::replace);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(cases_of(merged[0]), (std::vector<std::string>{"beta/main", "gamma/x"}));
    EXPECT_EQ(cases_of(merged[1]), (std::vector<std::string>{"alpha/main"}));
    EXPECT_EQ(merged[1].report.results[0].samples[0].wall_s, 1.0);
    EXPECT_EQ(suite::settings_json(merged[1].report.metadata)["date_utc"], "2026-12-17T09:00:00Z");
}

// Appending pools the runs into the earlier result; the later run keeps its
// metadata even when all its results went elsewhere, and a failure on
// either side leaves the pooled case unverified.
TEST(Merge, AppendPoolsTheRuns) {
    const auto merged =
        suite::merge_runs({{"a.json", fixture_report()}, {"b.json", fixture_report()}}, MergePolicy::append);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_TRUE(merged[1].report.results.empty());
    EXPECT_EQ(suite::settings_json(merged[1].report.metadata)["host"], "vm");
    const auto& alpha = merged[0].report.results[0];
    EXPECT_EQ(alpha.samples.size(), 6u);
    EXPECT_EQ(alpha.warmups.size(), 2u);
    EXPECT_TRUE(alpha.verified);
    EXPECT_FALSE(merged[0].report.results[1].verified);

    suite::RunReport other_args = fixture_report();
    other_args.results[0].args = {"11"};
    EXPECT_THROW(suite::merge_runs({{"a.json", fixture_report()}, {"b.json", other_args}}, MergePolicy::append),
                 std::invalid_argument);
}

// A merged file reads back as its runs, each under the file it came from,
// and merges again like any other.
TEST(Merge, MergedFileReadsBackAsItsRuns) {
    suite::testing::TempDir dir;
    const std::vector<LoadedRun> runs{{"a.json", fixture_report("vm")}, {"b.json", fixture_report("other-host")}};
    const auto path = dir.path() / "all.json";
    suite::write_file_atomically(path, suite::merged_to_json(runs).dump(2));
    const auto back = suite::read_runs(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].origin, "b.json");
    EXPECT_EQ(suite::settings_json(back[1].report.metadata)["host"], "other-host");
    EXPECT_EQ(back[1].report.results[0].samples.size(), 3u);
    EXPECT_THROW(suite::merge_runs({back[0], back[1], back[0]}, MergePolicy::reject), std::invalid_argument);
}

}  // namespace
