// `suite run --fail-on`: its exit status on a table of runs of the fake
// program, which differ only by the work a configuration's environment asks
// for (counted exactly under cachegrind), by its output, or by the options.
// Statuses are git bisect run's: 0 good, 1 bad, 125 skip, 128 stop.
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using suite::testing::TempDir;

struct GateCase {
    const char* what;
    std::vector<std::string> args;  // after the build folder and the program
    int status;
    const char* out_has;  // in standard output, or standard error for a refusal
};

// The baseline does no extra work; "more" loops a million times, which
// against the fake's start (about a hundred thousand instructions) is many
// times the threshold.
const std::vector<std::string> exact{"--metric", "instructions", "--measure", "instructions"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<GateCase>& gate_cases() {
    static const std::vector<GateCase> cases{
        {"no difference: good", with(exact, {"--config", "a", "--config", "b", "--fail-on", "slower"}), 0,
         "gate --fail-on slower (cases): pass, exit 0"},
        {"more work: bad", with(exact, {"--config", "a", "--config", "more: WORK=1000000", "--fail-on", "slower"}), 1,
         "gate --fail-on slower (cases): fail, exit 1 (fake/main [more]: slower, "},
        {"more work does not fail the faster gate",
         with(exact, {"--config", "a", "--config", "more: WORK=1000000", "--fail-on", "faster"}), 0, "pass, exit 0"},
        {"more work fails the change gate",
         with(exact, {"--config", "a", "--config", "more: WORK=1000000", "--fail-on", "change"}), 1, "fail, exit 1"},
        {"less work fails the faster gate",
         with(exact, {"--config", "more: WORK=1000000", "--config", "a", "--fail-on", "faster"}), 1, "fail, exit 1"},
        {"the geometric mean alone",
         with(exact, {"--config", "a", "--config", "more: WORK=1000000", "--fail-on", "slower", "--fail-on-scope",
                      "geomean"}),
         1, "fail, exit 1 (geometric mean [more]: slower, "},
        {"a threshold above the change passes",
         with(exact, {"--config", "a", "--config", "more: WORK=1000", "--threshold", "0.5", "--fail-on", "slower"}), 0,
         "pass, exit 0"},
        // Two rounds of CPU time are too few for an interval: no verdict
        // either way, so the revision is skipped.
        {"too few rounds: skip", {"--runs", "2", "--warmups", "0", "--config", "a", "--config", "b", "--fail-on", "slower"},
         125, "undecided, exit 125 (fake/main [b]: too few runs)"},
        // The output is wrong under "broken": a failed case decides nothing,
        // whatever the others show.
        {"a failed case: skip",
         with(exact, {"--config", "a", "--config", "broken: WORK=1000000 SAY=wrong", "--fail-on", "slower"}), 125,
         "gate: undecided, exit 125 (the run ended with status 1"},
        {"a build that cannot run: skip",
         with(exact, {"--config", "a", "--config", "gone: /nonexistent/build", "--fail-on", "slower"}), 125,
         "suite run: "},
        {"a recipe that cannot be built: skip",
         with(exact, {"--config", "a", "--config", "x: build.cxx=/nonexistent/c++", "--fail-on", "slower"}), 125,
         "suite run: "},
        // Nothing the command could judge: the bisection must stop.
        {"one configuration: stop", with(exact, {"--fail-on", "slower"}), 128, "--fail-on needs a baseline"},
        {"an unknown direction: stop", {"--config", "a", "--config", "b", "--fail-on", "slow"}, 128, "slow"},
        {"an unknown scope: stop", {"--config", "a", "--config", "b", "--fail-on", "slower", "--fail-on-scope", "all"},
         128, "all"},
        {"a scope without a gate: stop", {"--config", "a", "--config", "b", "--fail-on-scope", "geomean"}, 128,
         "--fail-on"},
        // Without a gate a usage error stays status 2.
        {"no gate: a usage error is 2", {"--config", "a", "--runz", "2"}, 2, "runz"},
    };
    return cases;
}

TEST(GateCommand, ExitStatusesForGitBisectRun) {
    TempDir dir;
    suite::testing::write_fake_build(dir, {{"fake", {"work-env", "WORK", "getenv", "SAY"}, "(unset)\n"}});
    for (const GateCase& c : gate_cases()) {
        std::vector<std::string> args{"run", "--build-dir", dir.path().string(), "--quiet", "--size", "test"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = suite::testing::suite_command(args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.signal, 0) << c.what;
        const std::string& where = c.status >= 128 || c.status == 2 ? r.err : r.out + r.err;
        EXPECT_NE(where.find(c.out_has), std::string::npos) << c.what << "\n" << r.out << r.err;
    }
}

}  // namespace
