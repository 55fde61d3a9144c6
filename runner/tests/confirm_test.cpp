// `history check --confirm`: the decision on a flagged change from a rerun
// against the control (by hand, on synthetic figures), the reruns of
// changes flagged on recorded nights (a recorded rerun instead of a run),
// and the command end to end on fake programs.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/confirm.hpp"
#include "cli/history_confirm.hpp"
#include "measure/metadata.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace suite::testing {
namespace {

ChangePoint flagged(RatioVerdict verdict) {
    ChangePoint c;
    c.index = 2;
    c.verdict = verdict;
    c.change = verdict == RatioVerdict::slower ? RatioEstimate{1.05, 1.03, 1.07} : RatioEstimate{0.95, 0.93, 0.97};
    return c;
}

// The rerun's ratio to the control over the level before the change must
// be beyond the threshold (2%), its interval clear of 1, on the change's side.
TEST(ConfirmChange, DecidesOnTheRerunAgainstTheLevelBefore) {
    const struct {
        const char* what;
        RatioVerdict verdict;
        double level;
        RatioEstimate rerun;
        Confirmation expected;
        double against;  // rerun / level, by hand
    } cases[] = {
        {"slower, still there", RatioVerdict::slower, 1.0, {1.05, 1.03, 1.07}, Confirmation::confirmed, 1.05},
        {"slower, back to the level", RatioVerdict::slower, 1.0, {1.01, 0.99, 1.03}, Confirmation::refuted, 1.01},
        {"slower, clear of 1 but within the threshold", RatioVerdict::slower, 1.0, {1.015, 1.01, 1.02},
         Confirmation::refuted, 1.015},
        {"slower, from a level below the control", RatioVerdict::slower, 0.5, {1.0, 0.98, 1.02},
         Confirmation::confirmed, 2.0},
        {"slower, but the rerun is below the level", RatioVerdict::slower, 1.5, {1.0, 0.98, 1.02},
         Confirmation::refuted, 2.0 / 3},
        {"faster, still there", RatioVerdict::faster, 1.0, {0.95, 0.93, 0.97}, Confirmation::confirmed, 0.95},
        {"faster, back to the level", RatioVerdict::faster, 1.0, {0.99, 0.97, 1.01}, Confirmation::refuted, 0.99},
        {"faster, the rerun slower", RatioVerdict::faster, 1.0, {1.05, 1.03, 1.07}, Confirmation::refuted, 1.05},
    };
    for (const auto& c : cases) {
        const ConfirmDecision d = confirm_change(flagged(c.verdict), c.level, {c.rerun, 20}, 0.02);
        EXPECT_EQ(d.state, c.expected) << c.what;
        EXPECT_DOUBLE_EQ(d.level_before, c.level) << c.what;
        EXPECT_NEAR(d.against_before.ratio, c.against, 1e-12) << c.what;
        EXPECT_NEAR(d.against_before.low, c.rerun.low / c.level, 1e-12) << c.what;
    }
}

// The level before a change pools the runs of the `window` points before
// it: points 1..3 of {1,1}, {2,2}, {3,3}, {4,4}, {9,9} before index 4 with
// a window of 3 are 2,2,3,3,4,4, median 3; with a window beyond the start, all.
TEST(ConfirmChange, LevelBeforePoolsTheWindowBeforeTheChange) {
    Series s;
    for (double v : {1.0, 2.0, 3.0, 4.0, 9.0}) {
        s.points.push_back({"r", {v, v}});
    }
    ChangePoint c;
    c.index = 4;
    EXPECT_DOUBLE_EQ(level_before(s, c, 3), 3.0);
    EXPECT_DOUBLE_EQ(level_before(s, c, 10), 2.5);
}

// Nights recorded on this machine (runner/tests/recorded/dendra_nights.json):
// base, control (the same binaries) and perturbed (MALLOC_PERTURB_=165,
// slower), 10 interleaved rounds each. `step` nights put perturbed's rounds
// under base.
std::vector<StoredRun> recorded_runs(const nlohmann::json& nights, std::size_t count, std::size_t step_from,
                                     const std::string& host) {
    std::vector<StoredRun> runs;
    for (std::size_t n = 0; n < count; ++n) {
        for (const std::string name : {"base", "control"}) {
            const auto& rounds = nights.at(n).at(name == "base" && n >= step_from ? "perturbed" : name);
            for (std::size_t k = 0; k < rounds.size(); ++k) {
                StoredRun r;
                r.revision_seq = static_cast<std::int64_t>(n);
                r.revision = "n" + std::to_string(n);
                r.file_id = static_cast<std::int64_t>(n);
                r.machine = host;
                r.program = "dendra";
                r.case_name = "depth_16";
                r.configuration = name;
                r.round = static_cast<int>(k);
                r.user_s = rounds[k].get<double>();
                r.wall_s = r.user_s;
                runs.push_back(r);
            }
        }
    }
    return runs;
}

// Recorded nights as the report of one rerun of base against the control,
// their rounds one after the other (as a rerun adds rounds until it is
// precise: one night's 10 rounds here leave an interval of [0.77, 1.96]).
RunReport recorded_rerun(const nlohmann::json& nights, bool step) {
    RunReport r;
    for (const std::string name : {"control", "base"}) {
        Configuration c;
        c.name = name;
        r.configurations.push_back(c);
        CaseResult result;
        result.program = "dendra";
        result.case_name = "depth_16";
        result.configuration = name;
        result.verified = true;
        for (const auto& night : nights) {
            for (const auto& round : night.at(name == "base" && step ? "perturbed" : name)) {
                Sample s(round.get<double>(), round.get<double>(), 0, 15000);
                s.round = static_cast<int>(result.samples.size());
                result.samples.push_back(s);
            }
        }
        r.results.push_back(result);
    }
    r.control = "control";
    return r;
}

// The allocator step recorded from night 5 is flagged at night 8; a rerun
// that measures the perturbed allocator again (the 80 recorded rounds)
// confirms it, a rerun of the same binaries (the step gone) refutes it. The rerun asked for is base
// against the control, of dendra, with the builds given.
TEST(ConfirmFlagged, ARecordedStepStandsOnlyWhenTheRerunHoldsIt) {
    const nlohmann::json nights = nlohmann::json::parse(file_text(HISTORY_NIGHTS_PATH)).at("nights");
    const std::string host = machine_facts().host.value_or("");
    SeriesOptions options;
    options.control = "control";
    const std::vector<Series> series = build_series(recorded_runs(nights, 8, 5, host), options);
    const auto changes = changes_at_newest(series, 3);
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_EQ(changes[0].change.verdict, RatioVerdict::slower);
    ConfirmOptions o;
    o.configs = {"control", "base"};
    o.control = "control";
    for (const bool step : {true, false}) {
        std::vector<RunOptions> asked;
        const Rerunner rerun = [&](const RunOptions& request) {
            asked.push_back(request);
            return recorded_rerun(nights, step);
        };
        std::ostringstream out;
        const ConfirmOutcome r = confirm_flagged(changes, o, rerun, out);
        EXPECT_EQ(r.flagged, 1u);
        EXPECT_EQ(r.confirmed, step ? 1u : 0u) << out.str();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].configs, (std::vector<std::string>{"control", "base"}));
        EXPECT_EQ(asked[0].programs, std::vector<std::string>{"dendra"});
        EXPECT_EQ(asked[0].control, "control");
        EXPECT_GT(asked[0].precision, 0);
        EXPECT_NE(out.str().find("dendra/depth_16 base on " + host + ": flagged slower by +"), std::string::npos)
            << out.str();
        EXPECT_NE(out.str().find(step ? "): confirmed\n" : "): not confirmed\n"), std::string::npos) << out.str();
    }
    // What it needs, refused before any rerun, naming it.
    const Rerunner never = [](const RunOptions&) -> RunReport { throw std::logic_error("rerun started"); };
    const struct {
        std::vector<std::string> configs;
        std::string control;
        std::string message;
    } refusals[] = {
        {{"control", "base"}, "", "--confirm needs --control"},
        {{"control"}, "control", "--confirm needs the build of base: give --config 'base: BUILD_DIR'"},
        {{"base"}, "control", "--confirm needs the build of control"},
        {{"control", "base: /nonexistent/build"}, "control", "the build of base (/nonexistent/build) is not on disk"},
    };
    for (const auto& c : refusals) {
        ConfirmOptions bad = o;
        bad.configs = c.configs;
        bad.control = c.control;
        std::ostringstream out;
        try {
            confirm_flagged(changes, bad, never, out);
            ADD_FAILURE() << c.message << ": not refused";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Nights of the fake program "good" (case main) on this machine: new's CPU
// time is `level` times the control's in every round, `step` from night 5.
void write_nights(const std::filesystem::path& dir, double level, double step) {
    for (int n = 0; n < 8; ++n) {
        RunReport r;
        r.metadata = suite::settings_from_json({{"date_utc", "2026-12-1" + std::to_string(n) + "T05:00:00Z"},
                                                {"host", machine_facts().host.value_or("")},
                                                {"size", "test"},
                                                {"runs", 5},
                                                {"shuffle_seed", 7},
                                                {"control", "control"}});
        for (const std::string name : {"control", "new"}) {
            Configuration c;
            c.name = name;
            r.configurations.push_back(c);
            CaseResult result;
            result.program = "good";
            result.case_name = "main";
            result.configuration = name;
            result.verified = true;
            for (int k = 0; k < 5; ++k) {
                const double cpu = 0.01 * (1 + k / 100.0) * (name == "new" ? level * (n >= 5 ? step : 1) : 1);
                Sample s(cpu, cpu, 0, 1000);
                s.round = k;
                result.samples.push_back(s);
            }
            r.results.push_back(result);
        }
        write_report(r, dir / ("night" + std::to_string(n) + ".json"));
    }
}

// End to end through the suite binary: nights in a store, a change flagged
// at the newest, rerun with the fake build as both configurations (so the
// rerun's ratio is about 1). Where new stood at half the control's time and
// doubled, the rerun's 1 is twice the level before: confirmed, status 1.
// Where it stood at 1.5 and doubled, 1 is below the level: not confirmed,
// status 0. Without what it needs: status 2, naming it.
TEST(ConfirmCommand, RerunsTheFlaggedChangeAndFailsOnlyWhenItHolds) {
    TempDir dir;
    write_fake_build(dir.path() / "build", {{"good", {"print", "ok"}, "ok"}});
    const std::string build = (dir.path() / "build").string();
    const struct {
        double level;
        int status;
        std::string out;
    } cases[] = {
        {0.5, 1, "1 change confirmed of 1 flagged\n"},
        {1.5, 0, "0 changes confirmed of 1 flagged\n"},
    };
    for (const auto& c : cases) {
        const auto nights = dir.path() / ("level" + std::to_string(c.level));
        std::filesystem::create_directories(nights);
        write_nights(nights, c.level, 2.0);
        const std::string db = (nights / "h.db").string();
        for (int n = 0; n < 8; ++n) {
            const auto r = suite_command({"history", "add", (nights / ("night" + std::to_string(n) + ".json")).string(),
                                          "--db", db, "--revision", "n" + std::to_string(n)});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const auto plain = suite_command({"history", "check", "--db", db, "--control", "control"});
        EXPECT_EQ(plain.status, 1) << plain.out << plain.err;
        const auto r = suite_command({"history", "check", "--db", db, "--control", "control", "--confirm", "--size",
                                      "test", "--config", "control: " + build, "--config", "new: " + build});
        ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
        EXPECT_EQ(r.status, c.status) << c.level << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("good/main new on "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(": flagged slower by +100.0%"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    const std::string db = (dir.path() / "level0.500000" / "h.db").string();
    const struct {
        std::vector<std::string> extra;
        std::string message;
    } refusals[] = {
        {{"--confirm"}, "check --confirm needs --control"},
        {{"--confirm", "--control", "control", "--size", "test", "--config", "control: " + build},
         "--confirm needs the build of new: give --config 'new: BUILD_DIR'"},
    };
    for (const auto& c : refusals) {
        std::vector<std::string> args{"history", "check", "--db", db};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = suite_command(args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace suite::testing
