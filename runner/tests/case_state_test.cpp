// One reading of where a case ended (verified, within tolerance, failed,
// not run), counted the same way by the result file's summary and the
// report; and the verdicts of a comparison, named in one place.
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/verdict.hpp"
#include "model/verification_status.hpp"
#include "output/html_report.hpp"
#include "store/result_file.hpp"

namespace {

using nlohmann::json;
using suite::CaseResult;
using suite::CaseState;
using suite::RatioVerdict;

struct Ending {
    const char* what;
    bool verified;
    bool within_tolerance;
    bool not_run;
    const char* failure;
    CaseState state;
    const char* name;
};

// One case of each way a case can end; a case stopped while it ran failed.
const std::vector<Ending> endings = {
    {"exact", true, false, false, "", CaseState::verified, "yes"},
    {"inexact", true, true, false, "", CaseState::within_tolerance, "within tolerance"},
    {"wrong", false, false, false, "run 2 of 5: exit status 1, expected 0", CaseState::failed, "FAILED"},
    {"stopped", false, false, false, "not finished: interrupted (SIGINT)", CaseState::failed, "FAILED"},
    {"later", false, false, true, "not run: interrupted (SIGINT)", CaseState::not_run, "NOT RUN"},
};

CaseResult result_of(const Ending& e) {
    CaseResult r;
    r.program = e.what;
    r.case_name = "main";
    r.configuration = "base";
    r.verified = e.verified;
    r.within_tolerance = e.within_tolerance;
    r.largest_difference = e.within_tolerance ? 0.25 : 0;
    r.not_run = e.not_run;
    r.failure = e.failure;
    if (e.verified) {
        suite::Sample s;
        s.wall_s = 1;
        s.user_s = 1;
        s.max_rss_kb = 1000;
        r.samples = {s, s, s};
    }
    return r;
}

// The five endings, but those the filter leaves out.
suite::RunReport report_of(bool (*keep)(const Ending&)) {
    suite::RunReport report;
    report.metadata = suite::settings_from_json({{"size", "test"}, {"runs", 3}, {"tolerance", 0.5}});
    report.configurations = {{"base", "/b", {}, json::object()}};
    for (const auto& e : endings) {
        if (keep(e)) {
            report.results.push_back(result_of(e));
        }
    }
    return report;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(CaseState, IsReadFromTheResultAndNamed) {
    for (const auto& e : endings) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(suite::case_state(result_of(e)), e.state);
        EXPECT_EQ(suite::verified_status(result_of(e)), e.name);
    }
}

// By hand: verified 2 (one exactly, one within the tolerance), failed 2
// (the wrong one and the one stopped while it ran), not run 1.
TEST(CaseState, FileSummaryAndReportCountEachCaseOnce) {
    const auto report = report_of([](const Ending&) { return true; });
    const suite::CaseCounts counts = suite::count_cases(report.results);
    EXPECT_EQ(counts.verified, 1);
    EXPECT_EQ(counts.within_tolerance, 1);
    EXPECT_EQ(counts.failed, 2);
    EXPECT_EQ(counts.not_run, 1);
    const json summary = suite::to_json(report)["summary"];
    EXPECT_EQ(summary["cases"], 5);
    EXPECT_EQ(summary["verified"], 2);
    EXPECT_EQ(summary["failed"], 2);
    EXPECT_EQ(summary["not_run"], 1);
    // The report's case tables say the same: a cell for each case without figures.
    const std::string html = suite::html_report({{"r.json", report}});
    EXPECT_EQ(occurrences(html, "\">FAILED</td>"), 2u);
    EXPECT_EQ(occurrences(html, "\">not run</td>"), 1u);
}

// A file is written with the lowest version whose readers read it right:
// 4 only when a case was not run (up to 3, `failed` counted those too).
TEST(CaseState, FileVersionIsTheLowestThatReadsItRight) {
    const struct {
        const char* what;
        bool (*keep)(const Ending&);
        int version;
        int failed;
    } files[] = {
        {"every case ran, all exact or failed", [](const Ending& e) { return !e.not_run && !e.within_tolerance; }, 2, 2},
        {"one within tolerance", [](const Ending& e) { return !e.not_run; }, 3, 2},
        {"one not run", [](const Ending& e) { return !e.within_tolerance; }, 4, 2},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const json doc = suite::to_json(report_of(f.keep));
        EXPECT_EQ(doc["format_version"], f.version);
        EXPECT_EQ(doc["summary"]["failed"], f.failed);
        const suite::RunReport back = suite::report_from_json(doc, "r.json");
        EXPECT_EQ(suite::to_json(back), doc);
    }
}

// A file of version 2 or 3 still reads, its summary counts as they were
// (a case not run among the failed); written again it counts them apart.
TEST(CaseState, OlderFilesStillRead) {
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        json doc = suite::to_json(report_of([](const Ending&) { return true; }));
        doc["format_version"] = version;
        doc["summary"] = {{"cases", 5}, {"verified", 2}, {"failed", 3}, {"counted_runs", 6}, {"elapsed_s", 1}};
        if (version == 2) {  // before tolerances: the inexact case reads as exact
            doc["results"][1].erase("within_tolerance");
            doc["results"][1].erase("largest_relative_difference");
        }
        const suite::RunReport back = suite::report_from_json(doc, "old.json");
        ASSERT_EQ(back.results.size(), 5u);
        EXPECT_TRUE(back.results[4].not_run);
        const json again = suite::to_json(back);
        EXPECT_EQ(again["format_version"], 4);
        EXPECT_EQ(again["summary"]["failed"], 2);
        EXPECT_EQ(again["summary"]["not_run"], 1);
    }
}

// The tables show these names; logic compares the verdicts themselves. A
// comparison with a name no verdict has (one since renamed) throws rather
// than comparing unequal.
TEST(RatioVerdict, NamedOnceAndComparedWithKnownNamesOnly) {
    const std::vector<std::pair<RatioVerdict, std::string>> names = {
        {RatioVerdict::none, ""},
        {RatioVerdict::faster, "faster"},
        {RatioVerdict::slower, "slower"},
        {RatioVerdict::no_significant_change, "no significant change"},
        {RatioVerdict::too_few_runs, "too few runs"},
        {RatioVerdict::no_ratio, "no ratio"},
        {RatioVerdict::nothing_to_compare, "nothing to compare"},
        {RatioVerdict::not_compared, "-"},
    };
    for (const auto& [verdict, name] : names) {
        EXPECT_EQ(suite::verdict_name(verdict), name);
        for (const auto& other : names) {
            EXPECT_EQ(verdict == other.second, verdict == other.first) << name << " against " << other.second;
        }
    }
    EXPECT_THROW(static_cast<void>(RatioVerdict::faster == "too few rounds"), std::logic_error);
}

}  // namespace
