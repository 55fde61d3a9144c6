// The search of `suite bisect` on tables of judgements made by hand: where
// it probes, what it does with uncertain and failed probes, non-monotone
// lists, and when it stops without a culprit.
#include <deque>
#include <map>

#include <gtest/gtest.h>

#include "analysis/bisect.hpp"

namespace {

using suite::BisectEnd;
using suite::StepVerdict;

constexpr StepVerdict S = StepVerdict::same;
constexpr StepVerdict D = StepVerdict::differs;
constexpr StepVerdict U = StepVerdict::uncertain;
constexpr StepVerdict F = StepVerdict::failed;

// Each configuration's judgements in the order they are asked for; the
// last one repeats once the list is used up. Records every probe.
class TableJudge : public suite::BisectJudge {
public:
    TableJudge(std::map<std::size_t, std::deque<StepVerdict>> table, bool exact) : table_(std::move(table)), exact_(exact) {}

    suite::StepJudgement judge(std::size_t index, int attempt) override {
        auto& left = table_.at(index);
        suite::StepJudgement j;
        j.verdict = left.front();
        if (left.size() > 1) {
            left.pop_front();
        }
        j.machine_seconds = 1.5;
        j.rounds = 10 << attempt;
        probes.emplace_back(index, attempt);
        return j;
    }
    bool exact() const override { return exact_; }

    std::vector<std::pair<std::size_t, int>> probes;

private:
    std::map<std::size_t, std::deque<StepVerdict>> table_;
    bool exact_;
};

// A list whose configurations from `first_bad` on differ, every one settled
// at the first attempt.
std::map<std::size_t, std::deque<StepVerdict>> monotone(std::size_t count, std::size_t first_bad) {
    std::map<std::size_t, std::deque<StepVerdict>> table;
    for (std::size_t i = 0; i < count; ++i) {
        table[i] = {i >= first_bad ? D : S};
    }
    return table;
}

TEST(Bisect, FindsTheFirstDifferingConfigurationOfEveryMonotoneList) {
    for (std::size_t count = 2; count <= 9; ++count) {
        for (std::size_t first_bad = 1; first_bad < count; ++first_bad) {
            TableJudge judge(monotone(count, first_bad), true);
            const suite::BisectOutcome out = suite::bisect(count, judge);
            ASSERT_EQ(out.end, BisectEnd::found) << count << " " << first_bad;
            EXPECT_EQ(out.bad, first_bad) << count;
            EXPECT_EQ(out.good, first_bad - 1) << count;
            // The last first, then a binary search: at most 1 + ceil(log2(count - 1)) probes.
            EXPECT_LE(judge.probes.size(), count <= 2 ? 1u : count <= 3 ? 2u : count <= 5 ? 3u : 4u) << count;
            EXPECT_DOUBLE_EQ(out.machine_seconds, 1.5 * static_cast<double>(judge.probes.size()));
        }
    }
}

TEST(Bisect, ProbesTheLastThenTheMiddles) {
    // 8 configurations, #5 the first bad: #7, then #3 (middle of 0..7), #5, #4.
    TableJudge judge(monotone(8, 5), true);
    const suite::BisectOutcome out = suite::bisect(8, judge);
    const std::vector<std::pair<std::size_t, int>> expected{{7, 0}, {3, 0}, {5, 0}, {4, 0}};
    EXPECT_EQ(judge.probes, expected);
    ASSERT_EQ(out.path.size(), 4u);
    EXPECT_EQ(out.path[2].judgement.verdict, D);
}

TEST(Bisect, AnUncertainProbeGetsMoreRoundsBeforeTheSearchMovesOn) {
    auto table = monotone(8, 5);
    table[3] = {U, U, S};  // settled at its third attempt
    TableJudge judge(table, true);
    const suite::BisectOutcome out = suite::bisect(8, judge);
    const std::vector<std::pair<std::size_t, int>> expected{{7, 0}, {3, 0}, {3, 1}, {3, 2}, {5, 0}, {4, 0}};
    EXPECT_EQ(judge.probes, expected);
    EXPECT_EQ(out.end, BisectEnd::found);
    EXPECT_EQ(out.bad, 5u);
}

TEST(Bisect, AProbeThatStaysUncertainOrFailsIsSetAsideForANeighbour) {
    auto table = monotone(8, 5);
    table[3] = {U};  // never settles: three attempts, then set aside
    table[4] = {F};  // its build failed: set aside at once
    TableJudge judge(table, true);
    const suite::BisectOutcome out = suite::bisect(8, judge);
    // After #3 is set aside the nearest to the middle of 0..7 are #2 and
    // #4, the lower first; #2 is the same, so the middle of 2..7, #4, then
    // the nearest left to it, #5.
    const std::vector<std::pair<std::size_t, int>> expected{{7, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 0}, {4, 0},
                                                            {5, 0}};
    EXPECT_EQ(judge.probes, expected);
    // #2 same, #5 differs, and between them only set-aside ones: no culprit.
    EXPECT_EQ(out.end, BisectEnd::unresolved);
    EXPECT_EQ(out.good, 2u);
    EXPECT_EQ(out.bad, 5u);
    EXPECT_EQ(out.set_aside, (std::vector<std::size_t>{3, 4}));
    EXPECT_NE(out.why.find("between #2 and #5 was set aside"), std::string::npos) << out.why;
}

TEST(Bisect, ASetAsideProbeOutsideTheFinalPairDoesNotStopIt) {
    auto table = monotone(8, 6);
    table[3] = {F};
    TableJudge judge(table, true);
    const suite::BisectOutcome out = suite::bisect(8, judge);
    EXPECT_EQ(out.end, BisectEnd::found);
    EXPECT_EQ(out.bad, 6u);
    EXPECT_EQ(out.good, 5u);
}

TEST(Bisect, NonMonotoneListsEndAtAJudgedSameThenDifferentPair) {
    // Every pattern of 7 configurations after a good first: whatever the
    // search finds is an adjacent pair that the table itself calls same,
    // then different (the first itself counts as same).
    for (unsigned pattern = 0; pattern < (1u << 6); ++pattern) {
        std::map<std::size_t, std::deque<StepVerdict>> table{{0, {S}}, {7, {D}}};
        for (std::size_t i = 1; i < 7; ++i) {
            table[i] = {(pattern >> (i - 1)) & 1u ? D : S};
        }
        TableJudge judge(table, true);
        const suite::BisectOutcome out = suite::bisect(8, judge);
        ASSERT_EQ(out.end, BisectEnd::found) << pattern;
        EXPECT_EQ(out.bad, out.good + 1) << pattern;
        EXPECT_EQ(table[out.bad].front(), D) << pattern;
        EXPECT_EQ(table[out.good].front(), S) << pattern;
    }
}

TEST(Bisect, StopsBeforeSearchingWhenTheLastDoesNotDifferOrCannotBeJudged) {
    struct Case {
        std::deque<StepVerdict> last;
        BisectEnd end;
        std::size_t probes;
    };
    for (const Case& c : {Case{{S}, BisectEnd::no_difference, 1}, Case{{U}, BisectEnd::last_unjudged, 3},
                          Case{{F}, BisectEnd::last_unjudged, 1}, Case{{U, U, D, S}, BisectEnd::found, 3}}) {
        TableJudge judge({{0, {S}}, {1, c.last}}, true);
        const suite::BisectOutcome out = suite::bisect(2, judge);
        EXPECT_EQ(out.end, c.end);
        EXPECT_EQ(judge.probes.size(), c.probes);
    }
}

TEST(Bisect, JudgementsThatAreNotExactAreRepeatedForTheCulprit) {
    // Confirmed: #5 differs again, #4 is the same again.
    TableJudge confirmed(monotone(8, 5), false);
    const suite::BisectOutcome out = suite::bisect(8, confirmed);
    EXPECT_EQ(out.end, BisectEnd::found);
    EXPECT_EQ(confirmed.probes.size(), 6u);
    EXPECT_TRUE(out.path[4].confirmation);
    EXPECT_EQ(out.path[4].index, 5u);
    EXPECT_EQ(out.path[5].index, 4u);

    // #4 was judged the same by chance: its repeat differs, so #5 is not named.
    auto table = monotone(8, 4);
    table[4] = {S, D};
    TableJudge unlucky(table, false);
    const suite::BisectOutcome stopped = suite::bisect(8, unlucky);
    EXPECT_EQ(stopped.end, BisectEnd::unconfirmed);
    EXPECT_EQ(stopped.bad, 5u);
    EXPECT_NE(stopped.why.find("#4 was judged same, then differs"), std::string::npos) << stopped.why;

    // The first configuration is the control itself: only the culprit is repeated.
    TableJudge first(monotone(4, 1), false);
    EXPECT_EQ(suite::bisect(4, first).end, BisectEnd::found);
    EXPECT_EQ(first.probes.back(), (std::pair<std::size_t, int>{1, 0}));
}

TEST(Bisect, RefusesFewerThanTwoConfigurations) {
    TableJudge judge(monotone(1, 1), true);
    EXPECT_THROW(suite::bisect(1, judge), std::invalid_argument);
    EXPECT_THROW(suite::bisect(0, judge), std::invalid_argument);
}

}  // namespace
