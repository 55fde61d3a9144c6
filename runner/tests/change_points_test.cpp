// Change points on synthetic series whose steps are known: runs spread by
// +-1% and points moved by up to +-0.5% between "nights", from a fixed
// generator, so every case is deterministic.
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "analysis/change_points.hpp"
#include "analysis/history_series.hpp"

namespace suite {
namespace {

// A small linear congruential generator: the same uniform values in [-1, 1)
// on every platform.
class Uniform {
public:
    double next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    std::uint64_t state_ = 20261217;
};

std::vector<SeriesPoint> series(std::size_t points, std::size_t step_at, double step) {
    Uniform u;
    std::vector<SeriesPoint> s;
    for (std::size_t i = 0; i < points; ++i) {
        const double level = (i >= step_at ? step : 1.0) * (1 + 0.005 * u.next());
        SeriesPoint p{"r" + std::to_string(i), {}};
        for (int run = 0; run < 5; ++run) {
            p.values.push_back(level * (1 + 0.01 * u.next()));
        }
        s.push_back(p);
    }
    return s;
}

struct StepCase {
    const char* name;
    std::size_t step_at;  // points: 30
    double step;
    std::optional<std::size_t> found_at;
};

TEST(ChangePoints, StepsAreFoundWhereTheyBeginAndNowhereElse) {
    const StepCase cases[] = {
        {"3% slower from the middle", 15, 1.03, 15},
        {"3% faster from the middle", 15, 0.97, 15},
        {"no step", 30, 1.0, std::nullopt},
        {"3% slower in the newest three points", 27, 1.03, 27},
        {"1% step: below the 2% threshold", 15, 1.01, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = find_change_points(series(30, c.step_at, c.step), DetectionRule{});
        if (!c.found_at) {
            EXPECT_TRUE(found.empty()) << c.name << ": found at " << found.front().index;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].index, *c.found_at) << c.name;
        // The level moved by the step, within the runs' own +-1% noise.
        EXPECT_NEAR(found[0].change.ratio, c.step, 0.01) << c.name;
        EXPECT_TRUE(found[0].change.low <= c.step && c.step <= found[0].change.high) << c.name;
    }
}

TEST(ChangePoints, TwoStepsAreBothFound) {
    auto s = series(40, 12, 1.05);
    for (std::size_t i = 28; i < s.size(); ++i) {
        for (auto& v : s[i].values) {
            v *= 1.05;
        }
    }
    const auto found = find_change_points(s, DetectionRule{});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].index, 12u);
    EXPECT_EQ(found[1].index, 28u);
}

// Two runs a revision, each its own point: a level that moves between the
// two runs of one revision (the same code) is not a change there; the
// change is placed where the revision changes, on either side of that run.
TEST(ChangePoints, ChangesBeginWhereTheRevisionChanges) {
    auto s = series(30, 15, 1.05);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i].revision = "r" + std::to_string(i / 2);  // points 14 and 15 are both r7
    }
    const auto found = find_change_points(s, DetectionRule{});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].index == 14 || found[0].index == 16) << found[0].index;
    // check --within counts revisions, not points: from point 14 to the end
    // are 16 points but 8 revisions (r7 to r14); from 16, 7.
    Series series_of_runs;
    series_of_runs.points = s;
    series_of_runs.changes = found;
    const std::size_t revisions = 15 - found[0].index / 2;
    EXPECT_TRUE(recent_changes(series_of_runs, revisions - 1).empty());
    EXPECT_EQ(recent_changes(series_of_runs, revisions).size(), 1u);
    // With a revision of its own, the same runs change at 15.
    const auto apart = find_change_points(series(30, 15, 1.05), DetectionRule{});
    ASSERT_EQ(apart.size(), 1u);
    EXPECT_EQ(apart[0].index, 15u);
}

TEST(ChangePoints, DriftIsTheMedianMoveBetweenPoints) {
    // Medians 1, 2, 2, 1: moves log 2, 0, log 2; their median is log 2.
    const std::vector<SeriesPoint> s{{"a", {1}}, {"b", {2}}, {"c", {2}}, {"d", {1}}};
    EXPECT_NEAR(series_drift(s), 1.0, 1e-12);
    // A series too short for a point on either side finds nothing.
    EXPECT_TRUE(find_change_points(s, DetectionRule{}).empty());
}

StoredRun run(std::int64_t seq, const std::string& order_key, const std::string& configuration, int round,
              double cpu) {
    StoredRun r;
    r.revision_seq = seq;
    r.revision = "rev" + std::to_string(seq);
    r.order_key = order_key;
    r.file_id = seq;
    r.machine = "node1";
    r.program = "dendra";
    r.case_name = "depth";
    r.configuration = configuration;
    r.round = round;
    r.user_s = cpu;
    return r;
}

TEST(HistorySeries, RatiosToTheControlOfTheSameRoundCancelTheMachinesDrift) {
    // The machine doubles its times from round to round and revision to
    // revision; the new configuration stays 10% slower than the control.
    const std::vector<StoredRun> runs{run(1, "", "control", 0, 1.0), run(1, "", "new", 0, 1.1),
                                      run(1, "", "control", 1, 2.0), run(1, "", "new", 1, 2.2),
                                      run(2, "", "control", 0, 4.0), run(2, "", "new", 0, 4.4),
                                      run(2, "", "new", 1, 9.0)};  // no control in that round: left out
    SeriesOptions o;
    o.control = "control";
    const auto all = build_series(runs, o);
    ASSERT_EQ(all.size(), 1u);  // the control has no series of its own
    EXPECT_EQ(all[0].key.configuration, "new");
    ASSERT_EQ(all[0].points.size(), 2u);
    for (const auto& p : all[0].points) {
        for (double v : p.values) {
            EXPECT_NEAR(v, 1.1, 1e-12);
        }
    }
    EXPECT_EQ(all[0].points[1].values.size(), 1u);
}

TEST(HistorySeries, PointsFollowTheOrderKeyWhenEveryPointHasOneElseTheRecordingOrder) {
    const std::vector<StoredRun> keyed{run(1, "2026-12-03", "base", 0, 1), run(2, "2026-12-01", "base", 0, 2),
                                       run(3, "2026-12-02", "base", 0, 3)};
    const auto by_key = build_series(keyed, SeriesOptions{});
    ASSERT_EQ(by_key[0].points.size(), 3u);
    EXPECT_EQ(by_key[0].points[0].revision, "rev2");
    EXPECT_EQ(by_key[0].points[2].revision, "rev1");
    auto partly = keyed;
    partly[1].order_key.clear();
    EXPECT_EQ(build_series(partly, SeriesOptions{})[0].points[0].revision, "rev1");
    SeriesOptions last;
    last.last = 2;
    const auto newest = build_series(partly, last);
    ASSERT_EQ(newest[0].points.size(), 2u);
    EXPECT_EQ(newest[0].points[0].revision, "rev2");
    // The newest point against the one before: 3 / 2.
    EXPECT_NEAR(*latest_change(newest[0], 5).vs_previous, 1.5, 1e-12);
}

}  // namespace
}  // namespace suite
