// Verdicts on counts: instructions under cachegrind repeat exactly, so one
// run a side gives a verdict, resting on the threshold alone; cycles are read
// from the counters (scaled when multiplexed); files without the count are
// refused, naming the runs.
#include <cmath>

#include <gtest/gtest.h>

#include "analysis/compare.hpp"
#include "result_fixture.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::Metric;

// Builds a sample whose instruction count is set; the other figures are the same in every sample,
// so a difference between two counted samples can only come from the count or the round. The round
// defaults to 0, and a case given several samples needs a different one for each.
suite::Sample counted(std::uint64_t instructions, int round = 0) {
    suite::Sample s = suite::testing::sample(1.0, 0.5, 0.0, 1024);
    s.instructions = instructions;
    s.round = round;
    return s;
}

// Every case is named "main", so the program name alone tells the cases apart. The result is
// marked verified, as a run that passed would be.
suite::CaseResult case_of(const std::string& program, const std::string& configuration,
                          std::vector<suite::Sample> samples) {
    suite::CaseResult r;
    r.program = program;
    r.case_name = "main";
    r.configuration = configuration;
    r.verified = true;
    r.samples = std::move(samples);
    return r;
}

// Two configurations, interleaved, one round each: alpha 2% more
// instructions, gamma 0.5% more, delta 10% fewer.
suite::RunReport counted_run() {
    // The second configuration is a renamed copy of the fixture's first; push_back of a vector's
    // own element is well defined even when the vector reallocates. The fixture's own results are
    // dropped, so that only counted ones are compared.
    suite::RunReport r = suite::testing::fixture_report();
    r.configurations.push_back(r.configurations[0]);
    r.configurations[1].name = "other";
    r.results.clear();
    const std::pair<const char*, std::uint64_t> cases[] = {{"alpha", 1020000}, {"gamma", 1005000}, {"delta", 900000}};
    // The baseline is 1000000 in each case, so the ratios can be read off the table: 1.02, 1.005
    // and 0.9. For each program gcc's result comes before other's, and the tests below rely on
    // this order.
    for (const auto& [program, other] : cases) {
        r.results.push_back(case_of(program, "gcc", {counted(1000000)}));
        r.results.push_back(case_of(program, "other", {counted(other)}));
    }
    return r;
}

TEST(CountMetric, FiguresComeFromTheirMeasurement) {
    suite::Sample s = suite::testing::sample(1.0, 0.5, 0.25, 1024);
    // A sample that was never counted gives no figure at all, rather than a zero that could pass
    // for a measurement.
    EXPECT_FALSE(suite::metric_figure(s, Metric::instructions).has_value());
    EXPECT_FALSE(suite::metric_figure(s, Metric::cycles).has_value());
    s.instructions = 1721807;
    EXPECT_EQ(*suite::metric_figure(s, Metric::instructions), 1721807.0);
    // A reading that is present but marked unavailable counts as missing too; its zeros must not
    // become a figure.
    suite::CounterReading unavailable{"cycles", false, 0, 0, 0, "errno 2 (No such file or directory)"};
    s.counters = {unavailable};
    EXPECT_FALSE(suite::metric_figure(s, Metric::cycles).has_value());
    // Counted for half the time it was enabled: scaled to the whole of it.
    s.counters = {{"instructions", true, 7, 10, 10, ""}, {"cycles", true, 1000, 200, 100, ""}};
    // 1000 counted in 100 of 200 gives 1000 * 200 / 100 = 2000. The cycles reading stands second,
    // behind one for instructions, so it has to be found by its name.
    EXPECT_EQ(*suite::metric_figure(s, Metric::cycles), 2000.0);
    EXPECT_EQ(suite::parse_metric("instructions"), Metric::instructions);
    EXPECT_EQ(suite::parse_metric("cycles"), Metric::cycles);
}

TEST(CountMetric, InstructionsGiveAVerdictFromOneRunOnTheThresholdAlone) {
    const suite::RunReport run = counted_run();
    suite::CompareOptions options;
    // Only the metric is set, so the default threshold of 1% applies: 1.02 is above 1.01, 1.005
    // lies within it, and 0.9 is below 1/1.01.
    options.metric = Metric::instructions;
    const suite::Comparison c = suite::compare_reports({{&run, "run.json"}}, options);
    // Rows: each case's baseline, then its other side.
    const struct {
        std::size_t row;
        double ratio;
        const char* verdict;
    } expected[] = {{1, 1.02, "slower"}, {3, 1.005, "no significant change"}, {5, 0.9, "faster"}};
    for (const auto& e : expected) {
        const auto& row = c.rows[e.row];
        EXPECT_DOUBLE_EQ(row.ratio.ratio, e.ratio) << row.program;
        EXPECT_DOUBLE_EQ(row.ratio.low, e.ratio) << row.program;  // the same count every run: a point
        EXPECT_DOUBLE_EQ(row.ratio.high, e.ratio) << row.program;
        EXPECT_EQ(row.pairs, 1u) << row.program;
        EXPECT_EQ(row.verdict, e.verdict) << row.program;
    }
    ASSERT_EQ(c.geometric.size(), 1u);
    // The product is 0.92259, and its cube root is about 0.9735.
    EXPECT_NEAR(c.geometric[0].ratio.ratio, std::cbrt(1.02 * 1.005 * 0.9), 1e-12);
    EXPECT_EQ(c.geometric[0].verdict, "faster");  // 0.9756: below 1/1.01

    // Separate files: no allowance for a machine that changed in between,
    // since the counts do not move with it; the range covers every pair.
    suite::RunReport base = run, other = run;
    // Each copy keeps one configuration, and the loop below hands it the results of that
    // configuration, in the order they had in the run.
    base.configurations.pop_back();
    other.configurations.erase(other.configurations.begin());
    base.results.clear();
    other.results.clear();
    for (const auto& r : run.results) {
        (r.configuration == "gcc" ? base : other).results.push_back(r);
    }
    // The first result is alpha's. Its two rounds against the single baseline run give the ratios
    // 1.02 and 1.03: the middle is 1.025, and the low end still clears 1.01, hence "slower".
    other.results[0].samples = {counted(1020000), counted(1030000, 1)};
    const suite::Comparison apart = suite::compare_reports({{&base, "a.json"}, {&other, "b.json"}}, options);
    EXPECT_DOUBLE_EQ(apart.rows[1].ratio.ratio, 1.025);
    EXPECT_DOUBLE_EQ(apart.rows[1].ratio.low, 1.02);
    EXPECT_DOUBLE_EQ(apart.rows[1].ratio.high, 1.03);
    EXPECT_EQ(apart.rows[1].verdict, "slower");
}

TEST(CountMetric, FilesWithoutTheCountAreRefused) {
    suite::testing::TempDir dir;
    suite::RunReport plain = suite::testing::fixture_report();
    // The erased result is the fixture's second, so that the refusal can only be about the absent
    // count.
    plain.results.erase(plain.results.begin() + 1);  // only verified cases
    suite::write_report(plain, dir.path() / "plain.json");
    suite::write_report(counted_run(), dir.path() / "counted.json");
    const std::string d = dir.path().string();
    // The first two entries run the same command and check the start and the end of one message.
    // counted.json holds instructions but no cycles, so the same file is refused for one metric
    // and compared for the other.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"compare", d + "/plain.json", d + "/plain.json", "--metric", "instructions"}, 2,
         "suite compare: --metric instructions needs the count in every run compared; these have none: " + d +
             "/plain.json: alpha/main [plain], " + d + "/plain.json: alpha/main [plain'], "},
        {{"compare", d + "/plain.json", d + "/plain.json", "--metric", "instructions"}, 2,
         "and 1 more (record it with suite run --measure instructions)"},
        {{"compare", d + "/counted.json", "--metric", "cycles"}, 2,
         "--metric cycles needs the count in every run compared"},
        {{"compare", d + "/counted.json", "--metric", "instructions"}, 0, "1.020  [1.020, 1.020]  1  slower"},
        {{"run", "--metric", "instructions"}, 2, "suite run: --metric instructions needs --measure instructions"},
        {{"run", "--metric", "cycles", "--measure", "instructions"}, 2, "--metric cycles needs --measure counters"},
    };
    // Output and errors are searched together, so one check serves both the refusals and the
    // comparison that succeeds.
    for (const auto& c : cases) {
        const suite::RunResult result = suite::testing::suite_command(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.says), std::string::npos) << result.out << result.err;
    }
}

}  // namespace
