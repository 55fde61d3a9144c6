// Result files: written, read back and compared.
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/compare.hpp"
#include "results/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::CaseResult;
using suite::RunReport;
using suite::testing::TempDir;

suite::Sample sample(double wall, double user, double sys, long rss) {
    suite::Sample s;
    s.wall_s = wall;
    s.user_s = user;
    s.sys_s = sys;
    s.max_rss_kb = rss;
    return s;
}

CaseResult result(const std::string& program, std::vector<double> walls, bool verified = true) {
    CaseResult r;
    r.program = program;
    r.case_name = "main";
    r.args = {"10"};
    r.verified = verified;
    r.failure = verified ? "" : "run 1 of 5: exit status 1, expected 0";
    r.configuration = "base";
    for (double w : walls) {
        suite::Sample s = sample(w, w * 0.75, w * 0.25, 2048);  // CPU time = wall time
        s.round = static_cast<int>(r.samples.size());
        r.samples.push_back(s);
    }
    r.warmups.push_back(sample(1.0, 0, 0, 2000));
    return r;
}

RunReport report(double scale) {
    RunReport r;
    r.metadata = {{"size", "default"}, {"runs", 5}, {"date_utc", "2026-01-01T00:00:00Z"}};
    r.configurations.push_back({"base", "/b/release", {"LD_PRELOAD=/x.so"}, {{"compiler", "GNU 12"}}});
    r.results.push_back(result("alpha", {1.0 * scale, 1.01 * scale, 0.99 * scale, 1.0 * scale, 1.02 * scale}));
    r.results.push_back(result("beta", {2.0, 2.02, 1.98, 2.0, 2.01}));
    r.elapsed_s = 42;
    return r;
}

TEST(Report, RoundTripKeepsEverySample) {
    TempDir dir;
    const RunReport original = report(1.0);
    const auto path = dir.path() / "a.json";
    suite::write_report(original, path);
    const RunReport back = suite::read_report(path);
    EXPECT_EQ(back.metadata, original.metadata);
    EXPECT_EQ(back.elapsed_s, 42);
    ASSERT_EQ(back.configurations.size(), 1u);
    EXPECT_EQ(back.configurations[0].name, "base");
    EXPECT_EQ(back.configurations[0].build_dir, "/b/release");
    EXPECT_EQ(back.configurations[0].env, original.configurations[0].env);
    EXPECT_EQ(back.configurations[0].build, original.configurations[0].build);
    ASSERT_EQ(back.results.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& a = original.results[i];
        const auto& b = back.results[i];
        EXPECT_EQ(b.program, a.program);
        EXPECT_EQ(b.configuration, "base");
        EXPECT_EQ(b.args, a.args);
        EXPECT_EQ(b.verified, a.verified);
        ASSERT_EQ(b.samples.size(), a.samples.size());
        for (std::size_t s = 0; s < a.samples.size(); ++s) {
            EXPECT_EQ(b.samples[s].wall_s, a.samples[s].wall_s);
            EXPECT_EQ(b.samples[s].user_s, a.samples[s].user_s);
            EXPECT_EQ(b.samples[s].max_rss_kb, a.samples[s].max_rss_kb);
            EXPECT_EQ(b.samples[s].round, static_cast<int>(s));
        }
        EXPECT_EQ(b.warmups.size(), 1u);
    }
    const auto doc = suite::to_json(original);
    EXPECT_EQ(doc["format_version"], 2);
    EXPECT_EQ(doc["results"][0]["summary"]["median_wall_s"], 1.0);
    EXPECT_EQ(doc["results"][0]["summary"]["mad_wall_s"], doc["results"][0]["summary"]["mad_wall_s"]);
    EXPECT_EQ(doc["summary"]["verified"], 2);
}

// Two files recorded separately: not paired, intervals widened by the
// allowance. A halved program is faster, the unchanged one is not
// significantly different, and the geometric mean is sqrt(0.5 * 1).
TEST(Report, CompareSeparateFiles) {
    TempDir dir;
    suite::write_report(report(1.0), dir.path() / "a.json");
    suite::write_report(report(0.5), dir.path() / "b.json");
    const RunReport a = suite::read_report(dir.path() / "a.json");
    const RunReport b = suite::read_report(dir.path() / "b.json");
    const std::vector<suite::NamedReport> files{{&a, "a.json"}, {&b, "b.json"}};
    const suite::Comparison c = suite::compare_reports(files);
    ASSERT_EQ(c.sides.size(), 2u);
    EXPECT_EQ(c.sides[1].label, "b");  // both configurations are called "base"
    EXPECT_FALSE(c.sides[1].interleaved);
    ASSERT_EQ(c.rows.size(), 4u);  // per case: the baseline, then b
    EXPECT_TRUE(c.rows[0].baseline);
    EXPECT_EQ(c.rows[1].program, "alpha");
    EXPECT_DOUBLE_EQ(c.rows[1].ratio.ratio, 0.5);
    EXPECT_EQ(c.rows[1].verdict, "faster");
    // Resampled medians stay within each sample's range; then the 5% widening.
    EXPECT_GE(c.rows[1].ratio.low, 0.5 * 0.99 / 1.02 / 1.05);
    EXPECT_LE(c.rows[1].ratio.high, 0.5 * 1.02 / 0.99 * 1.05);
    EXPECT_DOUBLE_EQ(c.rows[3].ratio.ratio, 1.0);
    EXPECT_EQ(c.rows[3].verdict, "no significant change");
    ASSERT_EQ(c.geometric.size(), 1u);
    EXPECT_NEAR(c.geometric[0].ratio.ratio, std::sqrt(0.5), 1e-12);
    EXPECT_EQ(c.geometric[0].verdict, "faster");
    EXPECT_TRUE(c.unmatched.empty());

    std::ostringstream md;
    suite::print_comparison(c, files, true, md);
    // One unit per column: the shortest time is 0.5 s, so milliseconds.
    EXPECT_NE(md.str().find("| program | case | configuration | wall ms | cpu ms | RSS MiB | ratio |"),
              std::string::npos)
        << md.str();
    EXPECT_NE(md.str().find("| alpha | main | a | 1000 | 1000 | 2.0 |"), std::string::npos) << md.str();
    EXPECT_NE(md.str().find("|  |  | b | 500.0 | 500.0 | 2.0 |"), std::string::npos) << md.str();
    EXPECT_NE(md.str().find("| 0.500 | ["), std::string::npos) << md.str();
    EXPECT_NE(md.str().find("env LD_PRELOAD=/x.so"), std::string::npos) << md.str();
    EXPECT_NE(md.str().find("warning: not interleaved"), std::string::npos) << md.str();
}

// One file with several configurations run round by round: ratios per
// round, the median of them, and the verdict rule.
TEST(Report, CompareInterleavedConfigurations) {
    struct Config {
        const char* name;
        double factor;   // on every round's baseline figure
        int rounds;
        const char* verdict;
    };
    const std::vector<Config> configs{
        {"slower30", 1.3, 10, "slower"},
        {"faster20", 0.8, 10, "faster"},
        {"same", 1.0, 10, "no significant change"},
        {"within_threshold", 1.005, 10, "no significant change"},  // certain, but only 0.5%
        {"few", 1.3, 5, "too few runs"},
    };
    RunReport r;
    r.configurations.push_back({"base", "", {}, {}});
    CaseResult base = result("alpha", {});
    for (int round = 0; round < 10; ++round) {
        suite::Sample s{1.0 + 0.1 * (round % 3), 1.0 + 0.1 * (round % 3), 0, 1000};
        s.round = round;
        base.samples.push_back(s);
    }
    r.results.push_back(base);
    for (const auto& config : configs) {
        r.configurations.push_back({config.name, "", {}, {}});
        CaseResult other = base;
        other.configuration = config.name;
        other.samples.resize(static_cast<std::size_t>(config.rounds));
        // Per-round noise of -0.2% .. +0.2%, symmetric, so the median ratio is the factor.
        for (auto& s : other.samples) {
            const double noise = 1 + 0.001 * ((s.round * 7) % 5 - 2);
            s.user_s *= config.factor * noise;
            s.wall_s = s.user_s;
        }
        r.results.push_back(other);
    }
    const std::vector<suite::NamedReport> files{{&r, "run.json"}};
    const suite::Comparison c = suite::compare_reports(files);
    ASSERT_EQ(c.rows.size(), 1 + configs.size());
    for (std::size_t i = 0; i < configs.size(); ++i) {
        SCOPED_TRACE(configs[i].name);
        const auto& row = c.rows[i + 1];
        EXPECT_TRUE(c.sides[row.side].interleaved);
        EXPECT_EQ(row.pairs, static_cast<std::size_t>(configs[i].rounds));
        EXPECT_NEAR(row.ratio.ratio, configs[i].factor, 1e-12);
        EXPECT_GE(row.ratio.low, configs[i].factor * 0.998 - 1e-12);
        EXPECT_LE(row.ratio.high, configs[i].factor * 1.002 + 1e-12);
        EXPECT_EQ(row.verdict, configs[i].verdict);
    }
    std::ostringstream plain;
    suite::print_comparison(c, files, false, plain);
    EXPECT_EQ(plain.str().find("warning: not interleaved"), std::string::npos) << plain.str();
    EXPECT_NE(plain.str().find("slower30"), std::string::npos) << plain.str();
}

TEST(Report, CompareListsCasesOnlyOneSideHas) {
    RunReport a = report(1.0), b = report(1.0);
    b.results.pop_back();
    b.results.push_back(result("gamma", {1, 1, 1}));
    a.results[0].args = {"11"};
    const suite::Comparison c = suite::compare_reports({{&a, "A"}, {&b, "B"}});
    EXPECT_EQ(c.rows.size(), 2u);  // the baseline's two cases, with nothing beside them
    const std::vector<std::string> unmatched{"alpha/main: arguments differ in B", "beta/main: not in B",
                                             "gamma/main: only in B"};
    EXPECT_EQ(c.unmatched, unmatched);
    ASSERT_EQ(c.geometric.size(), 1u);
    EXPECT_EQ(c.geometric[0].verdict, "nothing to compare");
}

TEST(Report, CompareRefusesUnverifiedRunsAndNamesThem) {
    RunReport a = report(1.0), b = report(1.0);
    b.results[1] = result("beta", {}, false);
    try {
        suite::compare_reports({{&a, "A"}, {&b, "B"}});
        FAIL() << "compared an unverified run";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("B: beta/main: run 1 of 5: exit status 1"), std::string::npos) << e.what();
    }
}

// A version-1 file held one build and one environment in its metadata: it
// reads as one configuration named after the build folder, each run a round.
TEST(Report, AVersionOneFileReadsAsOneConfiguration) {
    const auto doc = nlohmann::json::parse(R"({
        "format": "suite-run", "format_version": 1,
        "metadata": {"size": "default", "env": ["MALLOC_PERTURB_=1"], "commit": "abc",
                     "build": {"build_dir": "/w/build/clang/", "compiler": "Clang 14"}},
        "results": [{"program": "p", "case": "c", "args": [], "verified": true, "failure": null,
                     "warmups": [], "samples": [{"wall_s": 1, "user_s": 1, "sys_s": 0, "max_rss_kb": 9},
                                                {"wall_s": 2, "user_s": 2, "sys_s": 0, "max_rss_kb": 9}]}],
        "summary": {"elapsed_s": 3}})");
    const RunReport r = suite::report_from_json(doc, "old.json");
    ASSERT_EQ(r.configurations.size(), 1u);
    EXPECT_EQ(r.configurations[0].name, "clang");
    EXPECT_EQ(r.configurations[0].build_dir, "/w/build/clang/");
    EXPECT_EQ(r.configurations[0].env, std::vector<std::string>{"MALLOC_PERTURB_=1"});
    EXPECT_EQ(r.configurations[0].build["compiler"], "Clang 14");
    EXPECT_EQ(r.configurations[0].build["commit"], "abc");
    EXPECT_FALSE(r.metadata.contains("build"));
    EXPECT_FALSE(r.metadata.contains("env"));
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].configuration, "clang");
    EXPECT_EQ(r.results[0].samples[1].round, 1);
}

TEST(Report, ReadingRefusesOtherFormatsAndVersions) {
    auto doc = suite::to_json(report(1.0));
    doc["format_version"] = 4;
    EXPECT_THROW(suite::report_from_json(doc, "x"), std::runtime_error);
    auto stray = suite::to_json(report(1.0));
    stray["results"][0]["configuration"] = "nosuch";
    EXPECT_THROW(suite::report_from_json(stray, "x"), std::runtime_error);
    doc["format"] = "something-else";
    EXPECT_THROW(suite::report_from_json(doc, "x"), std::runtime_error);
    auto broken = suite::to_json(report(1.0));
    broken["results"][0].erase("samples");
    EXPECT_THROW(suite::report_from_json(broken, "x"), std::runtime_error);
}

}  // namespace
