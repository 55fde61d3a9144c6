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

CaseResult result(const std::string& program, std::vector<double> walls, bool verified = true) {
    CaseResult r;
    r.program = program;
    r.case_name = "main";
    r.args = {"10"};
    r.verified = verified;
    r.failure = verified ? "" : "run 1 of 5: exit status 1, expected 0";
    r.configuration = "base";
    for (double w : walls) {
        suite::Sample s{w, w * 0.9, 0.01, 2048};
        s.round = static_cast<int>(r.samples.size());
        r.samples.push_back(s);
    }
    r.warmups.push_back({1.0, 0, 0, 2000});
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

// A halved program is faster, the unchanged one is not significantly
// different, and the geometric mean is sqrt(0.5 * 1).
TEST(Report, CompareThroughFiles) {
    TempDir dir;
    suite::write_report(report(1.0), dir.path() / "a.json");
    suite::write_report(report(0.5), dir.path() / "b.json");
    const RunReport a = suite::read_report(dir.path() / "a.json");
    const RunReport b = suite::read_report(dir.path() / "b.json");
    const suite::Comparison c = suite::compare_reports(a, "a.json", b, "b.json");
    ASSERT_EQ(c.cases.size(), 2u);
    EXPECT_EQ(c.cases[0].program, "alpha");
    EXPECT_DOUBLE_EQ(c.cases[0].ratio.ratio, 0.5);
    EXPECT_EQ(c.cases[0].verdict, "faster");
    EXPECT_DOUBLE_EQ(c.cases[1].ratio.ratio, 1.0);
    EXPECT_EQ(c.cases[1].verdict, "no significant change");
    EXPECT_NEAR(c.geometric_mean.ratio, std::sqrt(0.5), 1e-12);
    EXPECT_EQ(c.geometric_verdict, "faster");
    EXPECT_TRUE(c.unmatched.empty());

    std::ostringstream md;
    suite::print_comparison(c, a, "a.json", b, "b.json", true, md);
    EXPECT_NE(md.str().find("| alpha | main | 1.000 s | 500.0 ms | 0.500 |"), std::string::npos) << md.str();
    EXPECT_NE(md.str().find("env LD_PRELOAD=/x.so"), std::string::npos) << md.str();
    std::ostringstream plain;
    suite::print_comparison(suite::compare_reports(b, "b.json", a, "a.json"), b, "b.json", a, "a.json", false, plain);
    EXPECT_NE(plain.str().find("2.000  [1.9"), std::string::npos) << plain.str();
    EXPECT_NE(plain.str().find("slower"), std::string::npos) << plain.str();
}

TEST(Report, CompareListsCasesOnlyOneSideHas) {
    RunReport a = report(1.0), b = report(1.0);
    b.results.pop_back();
    b.results.push_back(result("gamma", {1, 1, 1}));
    a.results[0].args = {"11"};
    const suite::Comparison c = suite::compare_reports(a, "A", b, "B");
    EXPECT_TRUE(c.cases.empty());
    const std::vector<std::string> unmatched{"alpha/main: arguments differ", "beta/main: only in A",
                                             "gamma/main: only in B"};
    EXPECT_EQ(c.unmatched, unmatched);
    EXPECT_EQ(c.geometric_verdict, "nothing to compare");
}

TEST(Report, CompareRefusesUnverifiedRunsAndNamesThem) {
    RunReport a = report(1.0), b = report(1.0);
    b.results[1] = result("beta", {}, false);
    try {
        suite::compare_reports(a, "A", b, "B");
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
    doc["format_version"] = 3;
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
