// Verdicts that must hold beyond one run: the digits of an interval's
// bounds, the t intervals over blocks, comparisons of separately recorded
// files (drift measured by their blocks, or cancelled by a control
// configuration), and precision-driven stopping with its planned looks.
// Samples are recorded in code or synthetic from fixed seeds; expected
// figures are worked out by hand from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/compare.hpp"
#include "analysis/drift.hpp"
#include "measure/scheduler.hpp"
#include "model/number_format.hpp"
#include "output/comparison_text.hpp"

namespace {

using suite::CaseResult;
using suite::Comparison;
using suite::RunReport;
using suite::Sample;

// A bound that rounds to 1 at three decimals gets the digits that show on
// which side of 1 it lies; 1 itself and the other bounds keep three.
TEST(Drift, BoundsNeverShowOneBesideAVerdict) {
    const struct {
        double value;
        const char* shown;
    } cases[] = {{1.0, "1.000"},   {1.0004, "1.0004"}, {0.9996, "0.9996"},         {0.99996, "0.99996"},
                 {1.055, "1.055"}, {0.9994, "0.999"},  {1.00000001, "1.00000001"}, {1.0016, "1.002"}};
    for (const auto& c : cases) {
        EXPECT_EQ(suite::ratio_bound(c.value), c.shown) << c.value;
    }
    EXPECT_EQ(suite::interval_text(1.0004, 1.104), "[1.0004, 1.104]");
}

// Student's t against its closed forms (df 1: tan(pi (p - 1/2)); df 2:
// (2p - 1) / sqrt(2 p (1 - p))) and the printed tables (df 4, 10, 30).
TEST(Drift, StudentQuantiles) {
    const double pi = std::acos(-1.0);
    EXPECT_NEAR(suite::student_t_quantile(0.975, 1), std::tan(pi * 0.475), 1e-6);
    EXPECT_NEAR(suite::student_t_quantile(0.975, 2), 0.95 / std::sqrt(2 * 0.975 * 0.025), 1e-6);
    EXPECT_NEAR(suite::student_t_quantile(0.975, 4), 2.7764, 1e-4);
    EXPECT_NEAR(suite::student_t_quantile(0.975, 10), 2.2281, 1e-4);
    EXPECT_NEAR(suite::student_t_quantile(0.975, 30), 2.0423, 1e-4);
    EXPECT_NEAR(suite::student_t_quantile(0.025, 4), -2.7764, 1e-4);
    EXPECT_THROW(suite::student_t_quantile(1.0, 4), std::invalid_argument);
}

// Over blocks, by hand: logs {0, 0.02, 0.04} have mean 0.02 and standard
// deviation 0.02, so the half width is t(0.975, 2) 0.02 / sqrt(3). Two
// groups of equal spread, 0.0001 each over 2 values: Welch's degrees of
// freedom are 2, the half width t(0.975, 2) sqrt(0.0002). A group without
// spread (a control against itself) leaves the other's n - 1.
TEST(Drift, IntervalsOverBlocks) {
    const double t2 = 0.95 / std::sqrt(2 * 0.975 * 0.025);
    const suite::RatioEstimate one = suite::mean_log_interval({0, 0.02, 0.04});
    EXPECT_NEAR(one.ratio, std::exp(0.02), 1e-12);
    EXPECT_NEAR(one.low, std::exp(0.02 - t2 * 0.02 / std::sqrt(3.0)), 1e-9);
    EXPECT_NEAR(one.high, std::exp(0.02 + t2 * 0.02 / std::sqrt(3.0)), 1e-9);

    const suite::RatioEstimate two = suite::difference_interval({0, 0.02}, {0.1, 0.12});
    EXPECT_NEAR(two.ratio, std::exp(0.1), 1e-12);
    EXPECT_NEAR(two.low, std::exp(0.1 - t2 * std::sqrt(0.0002)), 1e-9);
    EXPECT_NEAR(two.high, std::exp(0.1 + t2 * std::sqrt(0.0002)), 1e-9);

    const suite::RatioEstimate against_one = suite::difference_interval({0, 0}, {0, 0.02, 0.04});
    EXPECT_NEAR(against_one.low, one.low, 1e-9);
    EXPECT_NEAR(against_one.high, one.high, 1e-9);

    EXPECT_THROW(suite::mean_log_interval({0.1}), std::invalid_argument);
    EXPECT_THROW(suite::difference_interval({0.1}, {0.2}), std::invalid_argument);
    EXPECT_NEAR(suite::log_block_medians({{1, 3, 2}, {4, 4}})[1], std::log(4.0), 1e-12);
}

// Looks from 10 rounds growing by half up to 50: 10, 15, 22.5 -> 23,
// 33.75 -> 34, then the maximum; five looks at 1 - 0.05 / 5 each.
TEST(Drift, LookPlanAndSettling) {
    const suite::LookPlan plan = suite::look_plan(10, 50);
    EXPECT_EQ(plan.looks, (std::vector<int>{10, 15, 23, 34, 50}));
    EXPECT_NEAR(plan.confidence_per_look, 0.99, 1e-12);
    EXPECT_EQ(suite::look_plan(10, 10).looks, std::vector<int>{10});
    EXPECT_THROW(suite::look_plan(10, 5), std::invalid_argument);

    const struct {
        suite::RatioEstimate r;
        bool settled;
    } cases[] = {
        {{1.0, 0.991, 1.009}, true},    // within +-1%
        {{1.0, 0.985, 1.009}, false},   // 1.5% below
        {{1.08, 1.02, 1.15}, true},     // wide, but wholly beyond 1 + 1%
        {{1.08, 1.005, 1.15}, false},   // could still fall within the threshold
        {{0.9, 0.85, 0.985}, true},     // wholly below 1 / (1 + 1%)
    };
    for (const auto& c : cases) {
        EXPECT_EQ(suite::settled(c.r, 0.01, 0.01), c.settled) << c.r.ratio << " [" << c.r.low << ", " << c.r.high << "]";
    }
    EXPECT_FALSE(suite::settled({1.08, 1.02, 1.15}, 0.01, 0));  // no threshold: only precision settles
}

// A recording made in code: cases of one program each, under configurations
// whose cpu time in a round is base x factor x block factor x jitter. The
// jitter repeats a pattern whose median is 1 (offset per configuration, so
// the ratios of a round vary too).
struct Recording {
    std::vector<std::string> configurations;
    std::string control;
    std::vector<double> factors;        // per configuration
    std::vector<double> block_factors;  // per block, on every configuration (the machine's state)
    std::vector<double> ratio_drift;    // per block, on every configuration but the first (empty: none)
    int rounds_per_block = 10;
    int cases = 1;
};

const double jitter[] = {1.0, 1.01, 0.99, 1.005, 0.995, 1.008, 0.992, 1.002, 0.998, 1.0};

RunReport recorded(const Recording& rec) {
    RunReport r;
    r.metadata = suite::settings_from_json({{"host", "vm"}, {"size", "default"}, {"runs", rec.rounds_per_block}});
    r.control = rec.control;
    for (const auto& name : rec.configurations) {
        r.configurations.push_back({name, "/b/" + name, {}, nlohmann::json::object()});
    }
    for (int k = 0; k < rec.cases; ++k) {
        for (std::size_t c = 0; c < rec.configurations.size(); ++c) {
            CaseResult result;
            result.program = "p" + std::to_string(k);
            result.case_name = "main";
            result.configuration = rec.configurations[c];
            result.verified = true;
            int round = 0;
            for (std::size_t b = 0; b < rec.block_factors.size(); ++b) {
                const double drift = c > 0 && !rec.ratio_drift.empty() ? rec.ratio_drift[b] : 1.0;
                for (int i = 0; i < rec.rounds_per_block; ++i, ++round) {
                    const double cpu = (1.0 + 0.1 * k) * rec.factors[c] * rec.block_factors[b] * drift *
                                       jitter[(static_cast<std::size_t>(i) + 3 * c) % 10];
                    Sample s{cpu, cpu, 0, 1000};
                    s.round = round;
                    s.block = static_cast<int>(b);
                    result.samples.push_back(s);
                }
            }
            r.results.push_back(result);
        }
    }
    return r;
}

Comparison compared(const RunReport& a, const RunReport& b, std::optional<double> drift = std::nullopt) {
    suite::CompareOptions options;
    options.drift = drift;
    return suite::compare_reports({{&a, "a.json"}, {&b, "b.json"}}, options);
}

// The row of a side's first case, by the side's label.
const suite::CaseRow& row_of(const Comparison& c, const std::string& label) {
    for (const auto& row : c.rows) {
        if (!row.baseline && c.sides[row.side].label == label) {
            return row;
        }
    }
    throw std::logic_error("no row of " + label);
}

// The same build recorded twice, the machine 1.8x slower the second time:
// with nothing to bound that, no verdict (a fixed allowance gives the false
// "slower" that separately recorded files used to give). Blocks alone do
// not bound it either (the machine moved more between files than between
// blocks when measured); blocks with a control in each file do, over the
// blocks of the ratios to the control: no change for the same build, and a
// real doubling found.
TEST(Drift, SeparateFilesNeedSomethingToBoundTheDrift) {
    const RunReport a = recorded({{"gcc"}, "", {1.0}, {1.0}, {}});
    const RunReport b = recorded({{"gcc"}, "", {1.0}, {1.8}, {}});
    const Comparison bare = compared(a, b);
    EXPECT_EQ(bare.sides[1].bound, suite::DriftBound::unbounded);
    EXPECT_NEAR(bare.rows[1].ratio.ratio, 1.8, 1e-12);
    EXPECT_EQ(bare.rows[1].verdict, "not interleaved: no verdict");
    EXPECT_EQ(bare.geometric[0].verdict, "not interleaved: no verdict");
    EXPECT_EQ(compared(a, b, 0.05).rows[1].verdict, "slower");

    const RunReport a3 = recorded({{"gcc"}, "", {1.0}, {1.0, 1.25, 0.9}, {}});
    const RunReport b3 = recorded({{"gcc"}, "", {1.0}, {1.3, 1.0, 1.15}, {}});
    EXPECT_EQ(compared(a3, b3).rows[1].verdict, "not interleaved: no verdict");

    // With a control (here second, and the ratio of the control to the build moving from block to
    // block, on top of the machine): the build's ratios to its control have block medians in the
    // proportions 1, 1.25, 0.9 in the first file and 1.3, 1, 1.15 in the second; their logs have means
    // 0.0393 and 0.1340, a ratio of exp(0.0948) = 1.0994 whose Welch interval (3.8 degrees of freedom)
    // spans about [0.78, 1.56].
    const std::vector<double> moves_a{1.0, 1 / 1.25, 1 / 0.9}, moves_b{1 / 1.3, 1.0, 1 / 1.15};
    const RunReport ac = recorded({{"gcc", "ref"}, "ref", {1.0, 1.0}, {1.0, 1.1, 0.95}, moves_a});
    const RunReport bc = recorded({{"gcc", "ref"}, "ref", {1.0, 1.0}, {1.6, 1.7, 1.5}, moves_b});
    const Comparison blocks = compared(ac, bc);
    const suite::CaseRow& row = row_of(blocks, "b:gcc");
    EXPECT_EQ(blocks.sides[2].bound, suite::DriftBound::blocks);
    EXPECT_NEAR(row.ratio.ratio, std::exp((std::log(1.3) + std::log(1.15) - std::log(1.25) - std::log(0.9)) / 3), 1e-9);
    EXPECT_LT(row.ratio.low, 0.8);
    EXPECT_GT(row.ratio.high, 1.5);
    EXPECT_EQ(row.verdict, "no significant change");

    const RunReport doubled = recorded({{"gcc", "ref"}, "ref", {2.0, 1.0}, {1.6, 1.7, 1.5}, moves_b});
    EXPECT_EQ(row_of(compared(ac, doubled), "b:gcc").verdict, "slower");
}

// Each file runs the reference and a build doing 5% more work, the
// reference as control; the second file on a machine 1.6x slower. On
// ratios to each file's control the drift cancels: the 5% build is found
// slower by 1.05 (the ratios of its rounds are 1.05 x jitter(i + 3) /
// jitter(i), whose median is 1.05). The control itself, recorded apart
// without blocks, has nothing to bound its drift.
TEST(Drift, AControlCancelsTheMachinesDrift) {
    const Recording base{{"ref", "five"}, "ref", {1.0, 1.05}, {1.0}, {}};
    Recording slow = base;
    slow.block_factors = {1.6};
    const RunReport a = recorded(base), b = recorded(slow);
    const Comparison c = compared(a, b);
    const suite::CaseRow& five = row_of(c, "b:five");
    EXPECT_EQ(c.sides[3].bound, suite::DriftBound::control);
    EXPECT_NEAR(five.ratio.ratio, 1.05, 0.002);
    EXPECT_LT(five.ratio.high, 1.07);
    EXPECT_EQ(five.verdict, "slower");
    EXPECT_EQ(row_of(c, "b:ref").verdict, "not interleaved: no verdict");
    std::ostringstream text;
    suite::print_comparison(c, {{&a, "a.json"}, {&b, "b.json"}}, false, text);
    EXPECT_NE(text.str().find("b:five: recorded apart from the baseline; compared on ratios to each file's control"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("b:ref: warning: not interleaved"), std::string::npos) << text.str();

    // Without the control the same files cannot tell the build from the machine.
    RunReport a_bare = a, b_bare = b;
    a_bare.control.clear();
    b_bare.control.clear();
    EXPECT_EQ(row_of(compared(a_bare, b_bare), "b:five").verdict, "not interleaved: no verdict");
}

// One run whose ratio moves with the machine's state from block to block
// (1.04, 1.03, 0.99), each block tight: over the rounds alone the median
// ratio is 1.03 and "slower"; over the blocks, whose logs spread by 0.026,
// the interval is about [0.957, 1.087] and there is no verdict.
TEST(Drift, AVerdictMustHoldAcrossBlocks) {
    Recording rec{{"gcc", "clang"}, "", {1.0, 1.0}, {1.0, 1.0, 1.0}, {1.04, 1.03, 0.99}};
    const RunReport blocks = recorded(rec);
    const Comparison c = suite::compare_reports({{&blocks, "r.json"}});
    EXPECT_EQ(c.rows[1].verdict, "no significant change");
    EXPECT_LT(c.rows[1].ratio.low, 0.96);
    EXPECT_GT(c.rows[1].ratio.high, 1.08);

    RunReport one_block = blocks;
    for (auto& r : one_block.results) {
        for (auto& s : r.samples) {
            s.block = 0;
        }
    }
    EXPECT_EQ(suite::compare_reports({{&one_block, "r.json"}}).rows[1].verdict, "slower");
}

// Instructions counted beside the time: when they point the other way
// than the verdict by more than the interval's half width (12.3% fewer
// against "slower"), the row carries their ratio as a note and the table
// marks the verdict [i]; when they agree, or differ by less, nothing.
TEST(Drift, InstructionsPointingTheOtherWayAreNoted) {
    const struct {
        double instructions;  // of the second configuration's, over the baseline's
        bool noted;
    } cases[] = {{0.877, true}, {1.05, false}, {0.995, false}};
    for (const auto& k : cases) {
        RunReport r = recorded({{"gcc", "clang"}, "", {1.0, 1.05}, {1.0}, {}});
        for (auto& result : r.results) {
            for (auto& s : result.samples) {
                s.instructions = static_cast<std::uint64_t>(1e9 * (result.configuration == "gcc" ? 1.0 : k.instructions));
            }
        }
        const std::vector<suite::NamedReport> files{{&r, "r.json"}};
        const Comparison c = suite::compare_reports(files);
        EXPECT_EQ(c.rows[1].verdict, "slower");
        EXPECT_EQ(c.rows[1].instructions_against.has_value(), k.noted) << k.instructions;
        std::ostringstream text;
        suite::print_comparison(c, files, false, text);
        EXPECT_EQ(text.str().find("slower [i]") != std::string::npos, k.noted) << text.str();
        if (k.noted) {
            EXPECT_NEAR(*c.rows[1].instructions_against, k.instructions, 1e-9);
            EXPECT_NE(text.str().find("p0/main [clang] 0.877"), std::string::npos) << text.str();
        }
    }
}

// The sampling of a synthetic pair of configurations: per round, the
// second's ratio to the first is factor x block effect x exp(sigma N(0,1)).
struct SyntheticPair : suite::Executor {
    std::mt19937_64& rng;
    double factor, sigma, block_effect = 1;
    std::normal_distribution<double> normal{0, 1};

    SyntheticPair(std::mt19937_64& g, double f, double s) : rng(g), factor(f), sigma(s) {}
    std::size_t configurations() const override { return 2; }
    CaseResult named(std::size_t configuration) const override {
        CaseResult r;
        r.program = "p";
        r.case_name = "main";
        r.configuration = configuration == 0 ? "a" : "b";
        return r;
    }
    suite::RunOutcome run(std::size_t configuration, const suite::RunSlot&) override {
        suite::RunOutcome o;
        const double cpu = configuration == 0 ? 1.0 : factor * block_effect * std::exp(sigma * normal(rng));
        o.sample = Sample{cpu, cpu, 0, 1000};
        o.run.wall_s = cpu;
        o.verdict.ok = true;
        return o;
    }
};

// One more block of a case's runs into the report: its first block gives
// the results, later ones add their samples to them.
void append_block(RunReport& report, const suite::ScheduledCase& done) {
    if (report.results.empty()) {
        report.results = done.results;
        return;
    }
    for (std::size_t i = 0; i < report.results.size(); ++i) {
        auto& kept = report.results[i].samples;
        kept.insert(kept.end(), done.results[i].samples.begin(), done.results[i].samples.end());
    }
}

// One synthetic case through the scheduler, in `blocks` blocks whose
// effects on the ratio are exp(tau N(0,1)); its comparison as a report.
struct Measured {
    suite::RatioVerdict verdict;
    std::size_t rounds;
};

Measured measure(std::mt19937_64& rng, double factor, double sigma, double tau, int blocks,
                 const suite::ScheduleOptions& options, double confidence) {
    SyntheticPair pair(rng, factor, sigma);
    std::normal_distribution<double> normal(0, 1);
    suite::Scheduler scheduler(options, rng());
    RunReport report;
    report.configurations = {{"a", "/a", {}, nlohmann::json::object()}, {"b", "/b", {}, nlohmann::json::object()}};
    report.metadata = suite::settings_from_json({{"precision", {{"confidence_per_look", confidence}}}});
    int next = 0;
    for (int b = 0; b < blocks; ++b) {
        pair.block_effect = std::exp(tau * normal(rng));
        const suite::ScheduledCase done = scheduler.run_case(pair, {}, {b, next});
        append_block(report, done);
        next = static_cast<int>(report.results[0].samples.size());
    }
    const Comparison c = suite::compare_reports({{&report, "synthetic"}});
    return {c.rows[1].verdict, report.results[0].samples.size()};
}

// The synthetic false-verdict test of the statistics, carried over to
// verdicts that must hold beyond one stretch of the machine: A/A cases whose
// ratio moves between blocks (tau 3%, as the same two builds did between
// runs here) keep at most 5% false verdicts when the interval is taken over
// blocks, where the rounds alone give many; precision-driven stopping with
// its planned looks keeps A/A false verdicts at most 5%, finds a 5% change
// as a fixed count of 30 rounds does, and uses fewer rounds for it. Fixed
// seeds: the same figures on every run.
TEST(Drift, SyntheticFalseVerdictsUnderDriftAndSequentialStopping) {
    std::mt19937_64 rng(20261217);
    constexpr int cases = 200;
    int of = cases;  // cases measured by count() (fewer for the costlier sequential runs)
    auto count = [&](double factor, double sigma, double tau, int blocks, const suite::ScheduleOptions& options,
                     double confidence, const char* verdict, std::size_t& rounds) {
        int n = 0;
        rounds = 0;
        for (int k = 0; k < of; ++k) {
            const Measured m = measure(rng, factor, sigma, tau, blocks, options, confidence);
            n += m.verdict == verdict ? 1 : 0;
            rounds += m.rounds;
        }
        return n;
    };
    suite::ScheduleOptions fixed;
    fixed.warmups = 0;
    fixed.runs = 10;
    std::size_t rounds = 0;
    const int drift_blocks = cases - count(1.0, 0.005, 0.03, 3, fixed, 0.95, "no significant change", rounds);
    // The same drift, with every block marked as one: the rounds alone.
    int drift_rounds = 0;
    {
        std::mt19937_64 again(20261217);
        for (int k = 0; k < cases; ++k) {
            SyntheticPair pair(again, 1.0, 0.005);
            std::normal_distribution<double> normal(0, 1);
            suite::Scheduler scheduler(fixed, again());
            RunReport report;
            report.configurations = {{"a", "/a", {}, nlohmann::json::object()},
                                     {"b", "/b", {}, nlohmann::json::object()}};
            for (int b = 0; b < 3; ++b) {
                pair.block_effect = std::exp(0.03 * normal(again));
                const auto done = scheduler.run_case(pair, {}, {0, 10 * b});
                append_block(report, done);
            }
            drift_rounds += suite::compare_reports({{&report, "synthetic"}}).rows[1].verdict != "no significant change";
        }
    }
    EXPECT_LE(drift_blocks, cases * 5 / 100);
    EXPECT_GT(drift_rounds, cases * 20 / 100);

    const suite::LookPlan plan = suite::look_plan(10, 50);
    suite::ScheduleOptions sequential;
    sequential.warmups = 0;
    sequential.runs = plan.looks.front();
    sequential.max_runs = plan.looks.back();
    sequential.looks = plan.looks;
    sequential.settled = [&](const std::vector<CaseResult>& results) {
        return suite::ratios_settled(results, suite::Metric::cpu, 0.01, 0.01, plan.confidence_per_look);
    };
    std::size_t aa_rounds = 0, five_rounds = 0, fixed_rounds = 0;
    of = 100;
    const int aa = of - count(1.0, 0.02, 0, 1, sequential, plan.confidence_per_look, "no significant change",
                                 aa_rounds);
    const int five = count(1.05, 0.02, 0, 1, sequential, plan.confidence_per_look, "slower", five_rounds);
    suite::ScheduleOptions thirty = fixed;
    thirty.runs = 30;
    const int five_fixed = count(1.05, 0.02, 0, 1, thirty, 0.95, "slower", fixed_rounds);
    EXPECT_LE(aa, of * 5 / 100);
    EXPECT_GE(five, five_fixed - of * 2 / 100);
    EXPECT_LT(five_rounds, fixed_rounds * 7 / 10);
    std::printf("drift between blocks: %d of %d A/A false verdicts over blocks, %d over rounds alone\n"
                "precision 1%%: %d of %d A/A false verdicts in %.1f rounds a case; 5%% found in %d "
                "(%.1f rounds a case), %d with 30 rounds\n",
                drift_blocks, cases, drift_rounds, aa, of, static_cast<double>(aa_rounds) / of, five,
                static_cast<double>(five_rounds) / of, five_fixed);
}

}  // namespace
