// The list of usage figures: every figure a run has is on it, and every
// record, copy, writer and reader that walks it carries each figure whole,
// under its own name, into its own place.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/compare.hpp"
#include "analysis/summary.hpp"
#include "measure/launch_protocol.hpp"
#include "model/usage.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using suite::UsageField;

// Three runs whose figures all differ, and whose medians come from
// different runs, so that a figure read, copied or summarised into its
// neighbour's place shows. By hand, sorted per figure:
//   wall 1.0 1.5 2.0 -> 1.5; user 0.25 0.5 0.75 -> 0.5; sys 0.125 0.25 0.375 -> 0.25;
//   peak of 3000 5000 4000 -> 5000; minor 10 20 30 -> 20; major 1 2 3 -> 2;
//   voluntary 100 200 300 -> 200; involuntary 5 7 9 -> 7;
//   user + sys 0.625 0.625 1.0 -> 0.625; wall over it 1.6 3.2 1.5 -> 1.6, at most 3.2;
//   wall's distances from its median 0.5 0.5 0 -> 0.5.
std::vector<suite::Sample> three_runs() {
    struct Row {
        double wall, user, sys;
        long rss, minor, major, voluntary, involuntary;
    };
    const Row rows[] = {{1.0, 0.5, 0.125, 3000, 10, 1, 100, 7},
                        {2.0, 0.25, 0.375, 5000, 30, 3, 300, 5},
                        {1.5, 0.75, 0.25, 4000, 20, 2, 200, 9}};
    std::vector<suite::Sample> samples;
    for (const Row& r : rows) {
        suite::Sample s(r.wall, r.user, r.sys, r.rss);
        s.minor_faults = r.minor;
        s.major_faults = r.major;
        s.voluntary_switches = r.voluntary;
        s.involuntary_switches = r.involuntary;
        s.round = static_cast<int>(samples.size());
        samples.push_back(s);
    }
    return samples;
}

suite::RunReport report_of(const std::vector<suite::Sample>& samples) {
    suite::RunReport report;
    report.configurations.push_back({"base", "/b", {}, json::object()});
    suite::CaseResult r;
    r.program = "alpha";
    r.case_name = "main";
    r.configuration = "base";
    r.verified = true;
    r.samples = samples;
    report.results.push_back(r);
    return report;
}

// The names are those result files have always used, in the order they list
// them; and the figures visited fill Usage exactly, so a member left off the
// list (whose bytes no visit covers) fails here.
TEST(UsageFields, ListNamesEveryMemberOfUsage) {
    std::vector<std::string> names;
    std::size_t bytes = 0;
    suite::Usage usage;
    suite::for_each_usage_field(
        [&](const UsageField& field, const auto& figure) {
            names.push_back(field.name);
            bytes += sizeof figure;
        },
        usage);
    EXPECT_EQ(names, (std::vector<std::string>{"wall_s", "user_s", "sys_s", "max_rss_kb", "minor_faults",
                                               "major_faults", "voluntary_switches", "involuntary_switches"}));
    EXPECT_EQ(bytes, sizeof usage);
}

// The same of a case's summary: every member of CaseSummary is on its list,
// and each reduces a figure every run has (the wall over the CPU time: each
// run with CPU time), so that a misspelt figure fails here, not in a run.
TEST(SummaryFields, ListNamesEveryMemberOfTheSummary) {
    const auto samples = three_runs();
    std::size_t bytes = 0;
    suite::CaseSummary summary;
    suite::for_each_summary_field(
        [&](const suite::SummaryField& field, const auto& figure) {
            bytes += sizeof figure;
            EXPECT_EQ(suite::run_figure_values(samples, field.of).size(), samples.size()) << field.name;
        },
        summary);
    EXPECT_EQ(bytes, sizeof summary);
    for (const auto& measure : suite::exported_measures) {
        EXPECT_EQ(suite::run_figure_values(samples, measure.of).size(), samples.size()) << measure.name;
    }
}

// The launcher's reply reaches a run's result figure by figure.
TEST(UsageFields, ReplyCopiesIntoUsage) {
    suite::launch::Reply reply{};
    reply.wall_s = 1.5;
    reply.user_s = 0.5;
    reply.sys_s = 0.25;
    reply.max_rss_kb = 4;
    reply.minor_faults = 5;
    reply.major_faults = 6;
    reply.voluntary_switches = 7;
    reply.involuntary_switches = 8;
    suite::Usage usage;
    suite::copy_usage(usage, reply);
    EXPECT_EQ(usage.wall_s, 1.5);
    EXPECT_EQ(usage.user_s, 0.5);
    EXPECT_EQ(usage.sys_s, 0.25);
    EXPECT_EQ(usage.max_rss_kb, 4);
    EXPECT_EQ(usage.minor_faults, 5);
    EXPECT_EQ(usage.major_faults, 6);
    EXPECT_EQ(usage.voluntary_switches, 7);
    EXPECT_EQ(usage.involuntary_switches, 8);
}

// A run's figures as the file holds them, and read back from a file by the
// streaming reader: each under its name, integers staying integers.
TEST(UsageFields, ResultFileWritesAndReadsEachFigure) {
    const auto samples = three_runs();
    const json written = suite::to_json(samples[1]);
    EXPECT_EQ(written.dump(), R"({"involuntary_switches":5,"major_faults":3,"max_rss_kb":5000,"minor_faults":30,)"
                              R"("round":1,"sys_s":0.375,"user_s":0.25,"voluntary_switches":300,"wall_s":2.0})");
    suite::testing::TempDir dir;
    suite::write_report(report_of(samples), dir.path() / "r.json");
    const suite::Sample back = suite::read_report(dir.path() / "r.json").results.at(0).samples.at(1);
    EXPECT_EQ(back.wall_s, 2.0);
    EXPECT_EQ(back.user_s, 0.25);
    EXPECT_EQ(back.sys_s, 0.375);
    EXPECT_EQ(back.max_rss_kb, 5000);
    EXPECT_EQ(back.minor_faults, 30);
    EXPECT_EQ(back.major_faults, 3);
    EXPECT_EQ(back.voluntary_switches, 300);
    EXPECT_EQ(back.involuntary_switches, 5);
}

// The summaries of the file and of a comparison's row: each figure's median
// (the peak: the highest), worked by hand above, in the types the file has
// always written (a median of counts may fall between two; a peak may not).
TEST(UsageFields, SummariesHoldEachFigure) {
    const auto report = report_of(three_runs());
    const json summary = suite::to_json(report)["results"][0]["summary"];
    EXPECT_EQ(summary.dump(),
              R"({"mad_wall_s":0.5,"max_wall_per_cpu":3.2,"max_wall_s":2.0,"median_cpu_s":0.625,)"
              R"("median_involuntary_switches":7.0,"median_major_faults":2.0,"median_minor_faults":20.0,)"
              R"("median_sys_s":0.25,"median_user_s":0.5,"median_voluntary_switches":200.0,)"
              R"("median_wall_per_cpu":1.6,"median_wall_s":1.5,"min_wall_s":1.0,"peak_rss_kb":5000})");
    const suite::CaseRow row = suite::compare_reports({{&report, "r.json"}}).rows.at(0);
    EXPECT_EQ(row.summary.median_wall_s, 1.5);
    EXPECT_EQ(row.summary.median_user_s, 0.5);
    EXPECT_EQ(row.summary.median_sys_s, 0.25);
    EXPECT_EQ(row.summary.peak_rss_kb, 5000);
    EXPECT_EQ(row.summary.median_minor_faults, 20);
    EXPECT_EQ(row.summary.median_major_faults, 2);
    EXPECT_EQ(row.summary.median_voluntary_switches, 200);
    EXPECT_EQ(row.summary.median_involuntary_switches, 7);
    EXPECT_EQ(row.summary.median_cpu_s, 0.625);
}

}  // namespace
