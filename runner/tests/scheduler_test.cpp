// The scheduler driven by a scripted executor, without starting a program:
// the order of the runs, when the rounds stop, what a failed run or a stop
// ends, and the draws a continued run skips.
#include <csignal>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "measure/interrupt.hpp"
#include "measure/scheduler.hpp"

namespace {

using suite::CaseEnd;
using suite::CaseResult;
using suite::RunOutcome;
using suite::RunSlot;
using suite::ScheduleOptions;
using suite::ScheduledCase;
using suite::Scheduler;

struct Script {
    std::vector<double> wall_s;  // of every run, per configuration
    std::vector<int> fails_at;   // per configuration: its n-th run fails (1-based; 0: never)
    int throws_at = 0;           // the n-th run of the case stops the whole run (1-based; 0: never)
};

struct Call {
    std::size_t configuration;
    bool warmup;
    int round;
    int count;
    bool operator==(const Call& o) const {
        return configuration == o.configuration && warmup == o.warmup && round == o.round && count == o.count;
    }
};

void PrintTo(const Call& c, std::ostream* os) {
    *os << "{" << c.configuration << (c.warmup ? " warm-up " : " run ") << c.round << " of " << c.count << "}";
}

// Records every run asked of it and answers as its script says.
class FakeExecutor : public suite::Executor {
public:
    explicit FakeExecutor(Script script) : script_(std::move(script)) {}

    std::size_t configurations() const override { return script_.wall_s.size(); }
    CaseResult named(std::size_t configuration) const override {
        CaseResult r;
        r.program = "prog";
        r.case_name = "case";
        r.configuration = "c" + std::to_string(configuration);
        r.args = {"--n", "3"};
        return r;
    }
    RunOutcome run(std::size_t configuration, const RunSlot& slot) override {
        calls.push_back({configuration, slot.warmup, slot.round, slot.count});
        if (static_cast<int>(calls.size()) == script_.throws_at) {
            throw suite::interrupt::Interrupted(SIGINT);
        }
        const int nth = ++runs_of_[configuration];
        RunOutcome outcome;
        outcome.run.wall_s = outcome.sample.wall_s = script_.wall_s[configuration];
        outcome.verdict.ok = nth != script_.fails_at[configuration];
        outcome.verdict.reason = outcome.verdict.ok ? "" : "scripted failure";
        return outcome;
    }

    std::vector<Call> calls;

private:
    Script script_;
    std::map<std::size_t, int> runs_of_;
};

ScheduleOptions options_of(int warmups, int runs, double min_time_s, int max_runs) {
    ScheduleOptions o;
    o.warmups = warmups;
    o.runs = runs;
    o.min_time_s = min_time_s;
    o.max_runs = max_runs;
    return o;
}

Script plain(std::size_t configurations, double wall_s = 0.5) {
    return {std::vector<double>(configurations, wall_s), std::vector<int>(configurations, 0), 0};
}

// The shuffle as it is meant to be, written out again: Fisher-Yates from the
// top, each index drawn from the raw 64-bit output of mt19937_64 (whose
// sequence the C++ standard fixes) modulo the count of indices left. The
// rejection that keeps the draw uniform would need a draw within 2^64 mod n
// of the top, which for a handful of configurations never comes here.
std::vector<std::size_t> model_order(std::mt19937_64& rng, std::size_t n) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i) {
        order.push_back(i);
    }
    for (std::size_t i = n; i > 1; --i) {
        const std::uint64_t x = rng();
        std::swap(order[i - 1], order[static_cast<std::size_t>(x % i)]);
    }
    return order;
}

TEST(Scheduler, WarmUpsThenCountedRoundsEachInTheSeedsShuffledOrder) {
    const std::uint64_t seed = 42;
    Scheduler scheduler(options_of(2, 4, 0, 50), seed);
    FakeExecutor executor(plain(3));
    std::vector<Call> shown;
    const ScheduledCase done = scheduler.run_case(executor, [&](std::size_t i, const RunSlot& s, const suite::RunResult&) {
        shown.push_back({i, s.warmup, s.round, s.count});
    });

    std::mt19937_64 rng(seed);
    std::vector<Call> expected;
    for (int w = 0; w < 2; ++w) {
        for (std::size_t i : model_order(rng, 3)) {
            expected.push_back({i, true, w, 2});
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (std::size_t i : model_order(rng, 3)) {
            expected.push_back({i, false, r, 4});
        }
    }
    EXPECT_EQ(executor.calls, expected);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(done.draws, 6);
    EXPECT_EQ(done.end, CaseEnd::finished);
    ASSERT_EQ(done.results.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const CaseResult& r = done.results[i];
        EXPECT_EQ(r.configuration, "c" + std::to_string(i));
        EXPECT_EQ(r.args, (std::vector<std::string>{"--n", "3"}));
        EXPECT_TRUE(r.verified) << r.failure;
        ASSERT_EQ(r.warmups.size(), 2u);
        ASSERT_EQ(r.samples.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.samples[static_cast<std::size_t>(k)].round, k);
        }
        EXPECT_EQ(r.warmups[1].round, 1);
    }
}

struct Stopping {
    const char* what;
    ScheduleOptions options;
    Script script;
    std::vector<std::size_t> samples;   // counted runs kept, per configuration
    std::vector<std::string> failures;  // per configuration; empty: verified
    int draws;                          // rounds drawn, warm-ups included
};

void PrintTo(const Stopping& s, std::ostream* os) { *os << s.what; }

class SchedulerStopping : public ::testing::TestWithParam<Stopping> {};

TEST_P(SchedulerStopping, RunsAsManyRoundsAsPlannedAndEndsOnlyTheFailedConfiguration) {
    const Stopping& s = GetParam();
    Scheduler scheduler(s.options, 5);
    FakeExecutor executor(s.script);
    const ScheduledCase done = scheduler.run_case(executor);
    EXPECT_EQ(done.end, CaseEnd::finished);
    EXPECT_EQ(done.draws, s.draws);
    EXPECT_FALSE(scheduler.stopped());
    ASSERT_EQ(done.results.size(), s.samples.size());
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const CaseResult& r = done.results[i];
        EXPECT_EQ(r.samples.size(), s.samples[i]) << "configuration " << i;
        EXPECT_EQ(r.failure, s.failures[i]) << "configuration " << i;
        EXPECT_EQ(r.verified, s.failures[i].empty()) << "configuration " << i;
        EXPECT_FALSE(r.not_run);
    }
    // A configuration that failed was not asked for another run.
    std::map<std::size_t, std::size_t> calls;
    for (const auto& c : executor.calls) {
        ++calls[c.configuration];
    }
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const std::size_t warmups = done.results[i].warmups.size();
        EXPECT_EQ(calls[i], warmups + s.samples[i] + (s.failures[i].empty() ? 0 : 1)) << "configuration " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runner, SchedulerStopping,
    ::testing::Values(
        Stopping{"exact_runs_without_a_minimum_time", options_of(1, 3, 0, 50), plain(2), {3, 3}, {"", ""}, 4},
        // 8 x 0.125 s reach 1 s; the 0.25 s configuration runs in those rounds too.
        Stopping{"minimum_time_adds_rounds_until_every_configuration_has_it",
                 options_of(0, 2, 1.0, 50), {{0.125, 0.25}, {0, 0}, 0}, {8, 8}, {"", ""}, 8},
        Stopping{"the_maximum_caps_the_added_rounds", options_of(0, 2, 1.0, 5), {{0.125, 0.25}, {0, 0}, 0}, {5, 5}, {"", ""}, 5},
        Stopping{"runs_above_the_maximum_are_all_made", options_of(0, 3, 10.0, 1), plain(2), {3, 3}, {"", ""}, 3},
        // Its warm-up, its first run, then its second run fails.
        Stopping{"a_failed_run_ends_only_its_configurations_runs", options_of(1, 4, 0, 50), {{0.5, 0.5}, {0, 3}, 0}, {4, 1},
                 {"", "run 2 of 4: scripted failure"}, 5},
        Stopping{"a_configuration_failed_in_its_warm_up_needs_no_more_time",
                 options_of(1, 2, 1.0, 50), {{0.25, 0.25}, {1, 0}, 0}, {0, 4}, {"warm-up 1 of 1: scripted failure", ""}, 5},
        Stopping{"a_failure_in_an_added_round_counts_to_the_maximum",
                 options_of(0, 2, 1.0, 6), {{0.125, 0.125}, {3, 0}, 0}, {2, 6}, {"run 3 of 6: scripted failure", ""}, 6},
        // Later cases draw the same orders whatever failed before them.
        Stopping{"rounds_are_drawn_even_when_every_configuration_failed", options_of(0, 3, 1.0, 50), {{0.5, 0.5}, {1, 1}, 0},
                 {0, 0}, {"run 1 of 3: scripted failure", "run 1 of 3: scripted failure"}, 3}),
    [](const ::testing::TestParamInfo<Stopping>& param) { return std::string(param.param.what); });

// A stop (here a caught signal) ends the case in progress after the run that
// saw it: a configuration with a counted run keeps it, one without is "not
// finished"; the cases after it are not run, and the cases before stay as
// they were.
TEST(Scheduler, AStopEndsTheCaseInProgressAndLeavesTheRestNotRun) {
    Scheduler scheduler(options_of(0, 2, 0, 50), 3);
    FakeExecutor first(plain(2)), stopped({{0.5, 0.5}, {0, 0}, 2}), later(plain(2));
    const ScheduledCase a = scheduler.run_case(first);
    const ScheduledCase b = scheduler.run_case(stopped);
    const ScheduledCase c = scheduler.run_case(later);

    EXPECT_EQ(a.end, CaseEnd::finished);
    EXPECT_TRUE(a.results[0].verified && a.results[1].verified);

    const std::string why = suite::interrupt::Interrupted(SIGINT).what();
    ASSERT_TRUE(scheduler.stopped());
    EXPECT_EQ(scheduler.stop_reason(), why);
    EXPECT_THROW(std::rethrow_exception(scheduler.stop_cause()), suite::interrupt::Interrupted);
    EXPECT_EQ(b.end, CaseEnd::cut_short);
    ASSERT_EQ(stopped.calls.size(), 2u);  // nothing after the run that was stopped
    const CaseResult& ran = b.results[stopped.calls[0].configuration];
    const CaseResult& cut = b.results[stopped.calls[1].configuration];
    EXPECT_TRUE(ran.verified);
    EXPECT_EQ(ran.samples.size(), 1u);
    EXPECT_FALSE(cut.verified);
    EXPECT_FALSE(cut.not_run);
    EXPECT_EQ(cut.failure, "not finished: " + why);

    EXPECT_EQ(c.end, CaseEnd::not_run);
    EXPECT_TRUE(later.calls.empty());
    ASSERT_EQ(c.results.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(c.results[i].not_run);
        EXPECT_FALSE(c.results[i].verified);
        EXPECT_EQ(c.results[i].configuration, "c" + std::to_string(i));
        EXPECT_EQ(c.results[i].failure, "not run: " + why);
    }
}

// A continued run skips the orders its finished cases drew, failures and
// all, and then runs the next case in the order the whole run would have.
TEST(Scheduler, AContinuedRunDrawsTheOrdersTheWholeRunWould) {
    const ScheduleOptions options = options_of(1, 3, 1.0, 8);
    const Script failing{{0.25, 0.125, 0.5}, {0, 2, 0}, 0};
    Scheduler whole(options, 77);
    FakeExecutor first(plain(3)), second(failing), third(plain(3, 0.125));
    const int first_draws = whole.run_case(first).draws;
    const int second_draws = whole.run_case(second).draws;
    whole.run_case(third);

    Scheduler continued(options, 77);
    continued.skip_finished(first_draws, 3);
    continued.skip_finished(second_draws, 3);
    FakeExecutor again(plain(3, 0.125));
    continued.run_case(again);
    EXPECT_EQ(again.calls, third.calls);
    EXPECT_EQ(first_draws, 1 + 3);
    // The 0.125 s configuration failed in its first counted run; 0.25 s needs 4 rounds to reach 1 s.
    EXPECT_EQ(second_draws, 1 + 4);
}

// Precision-driven stopping: the rule is asked only at the planned looks,
// the case stops at the first look it calls settled, and otherwise at the
// maximum of runs or once its time is spent, whichever comes first.
TEST(Scheduler, PrecisionStopsOnlyAtPlannedLooks) {
    struct Case {
        const char* what;
        int settled_from;   // rounds from which the rule says settled (0: never)
        double max_time_s;  // of both configurations' runs together (0.5 s each)
        std::size_t rounds;
        std::vector<std::size_t> asked_at;
    };
    const Case cases[] = {
        {"settled_between_looks_waits_for_the_next", 7, 0, 9, {4, 6, 9}},
        {"settled_at_the_first_look", 1, 0, 4, {4}},
        {"never_settled_runs_to_the_maximum", 0, 0, 20, {4, 6, 9, 14}},
        {"the_time_limit_ends_it_between_looks", 0, 5.0, 5, {4}},
    };
    for (const auto& c : cases) {
        ScheduleOptions options = options_of(0, 4, 0, 20);
        options.looks = {4, 6, 9, 14, 20};
        options.max_time_s = c.max_time_s;
        std::vector<std::size_t> asked;
        options.settled = [&](const std::vector<CaseResult>& results) {
            asked.push_back(results[0].samples.size());
            return c.settled_from > 0 && static_cast<int>(results[0].samples.size()) >= c.settled_from;
        };
        Scheduler scheduler(options, 9);
        FakeExecutor executor(plain(2));
        const ScheduledCase done = scheduler.run_case(executor);
        EXPECT_EQ(done.results[0].samples.size(), c.rounds) << c.what;
        EXPECT_EQ(done.results[1].samples.size(), c.rounds) << c.what;
        EXPECT_EQ(asked, c.asked_at) << c.what;
    }
}

// A case's block: its samples carry the block, and its rounds are numbered
// on from the first round given, so that they pair up across blocks. Its
// counted runs count against the case's over all blocks: the 6 rounds
// before, its own 3 and the 2 runs planned after it, 11.
TEST(Scheduler, ABlockNumbersItsRoundsOnAndMarksItsSamples) {
    ScheduleOptions options = options_of(1, 3, 0, 50);
    options.runs_after = 2;
    Scheduler scheduler(options, 4);
    FakeExecutor executor(plain(2));
    const ScheduledCase done = scheduler.run_case(executor, {}, {2, 6});
    for (const auto& r : done.results) {
        ASSERT_EQ(r.samples.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.samples[static_cast<std::size_t>(k)].round, 6 + k);
            EXPECT_EQ(r.samples[static_cast<std::size_t>(k)].block, 2);
        }
        EXPECT_EQ(r.warmups.at(0).block, 2);
    }
    for (const auto& call : executor.calls) {
        EXPECT_EQ(call.count, call.warmup ? 1 : 11);
    }
}

}  // namespace
