// Every way a run can fail marks its case failed, with the reason, and stops
// timing it; only runs that match their case in full are counted.
#include <gtest/gtest.h>

#include "measure/benchmark.hpp"
#include "test_support.hpp"

namespace {

using suite::Case;
using suite::CaseResult;
using suite::testing::fake_program;

// Built on the first call and then shared by the tests in this process, so a test that never calls
// it starts no launcher.
suite::Launcher& launcher() {
    static suite::Launcher l(suite::default_launcher_path());
    return l;
}

// The program and case names are just labels here: the path to run goes to benchmark_case
// separately. The 10 s timeout is long enough that rows not about hanging fail for their own
// reason.
Case expecting(const std::string& out, int status = 0) {
    Case c;
    c.program = "runner-fake";
    c.name = "case";
    c.expected_stdout = out;
    c.status = status;
    c.timeout_s = 10;
    return c;
}

struct Failure {
    // Serves as the test's name and also selects the missing path in the test body. If "missing
    // program" were reworded there alone, the row would run fake_program without actions, which
    // exits 0 with no output, matches expecting("") and is verified.
    const char* what;
    std::vector<std::string> actions;
    Case expected;
    std::string reason;  // must appear in the failure text
};

// Names the case in CTest's listing instead of dumping its bytes.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.what; }

class FailurePath : public ::testing::TestWithParam<Failure> {};

// The fault shows in the very first run, the single warm-up, so the three measured runs must not
// start.
TEST_P(FailurePath, IsReportedAndEndsTheCase) {
    const Failure& f = GetParam();
    Case c = f.expected;
    c.args = f.actions;
    suite::BenchmarkOptions options;
    options.runs = 3;
    options.warmups = 1;
    int runs_seen = 0;
    // Comparing through std::string compares the characters; two const char* would compare
    // addresses.
    const CaseResult r = suite::benchmark_case(launcher(), f.what == std::string("missing program") ? "/nonexistent/x"
                                                                                                    : fake_program,
                                               c, options, [&](bool, int, int, const suite::RunResult&) { ++runs_seen; });
    EXPECT_FALSE(r.verified);
    EXPECT_NE(r.failure.find("warm-up 1 of 1: "), std::string::npos) << r.failure;
    EXPECT_NE(r.failure.find(f.reason), std::string::npos) << r.failure;
    EXPECT_TRUE(r.samples.empty());
    // The callback hears of the failed warm-up too, even when the program could not be started,
    // and of nothing after it.
    EXPECT_EQ(runs_seen, 1);
}

Case with_timeout(Case c, double s) {
    c.timeout_s = s;
    return c;
}

// The status stays 0 from expecting(""), yet a run that exits 0 must fail: the flag takes
// precedence over the number.
Case nonzero_expected() {
    Case c = expecting("");
    c.status_nonzero = true;
    return c;
}

Case stderr_expected() {
    Case c = expecting("");
    c.stderr_nonempty = true;
    return c;
}

// Rows that are not about output print exactly what is expected, so the named fault is the sole
// mismatch. In the last row spawn leaves one sleeping child and detach another in a session of its
// own, hence 2 processes.
INSTANTIATE_TEST_SUITE_P(
    Runner, FailurePath,
    ::testing::Values(
        Failure{"wrong output", {"print", "ok\n41\n"}, expecting("ok\n42\n"),
                "standard output differs at line 2: expected \"42\\n\" but got \"41\\n\""},
        Failure{"missing final newline", {"print", "42"}, expecting("42\n"),
                "line 1: expected \"42\\n\" but got \"42\""},
        Failure{"wrong status", {"print", "42\n", "exit", "4"}, expecting("42\n"), "exit status 4, expected 0"},
        Failure{"zero status where a failure is expected", {}, nonzero_expected(), "expected a non-zero status"},
        Failure{"crash by signal", {"print", "42\n", "segv"}, expecting("42\n"), "killed by signal 11"},
        Failure{"crash with the expected status text", {"segv"}, nonzero_expected(), "killed by signal 11"},
        Failure{"hang past the timeout", {"print", "42\n", "hang"}, with_timeout(expecting("42\n"), 0.3), "timed out"},
        Failure{"unexpected standard error", {"print", "42\n", "stderr", "warning: x\n"}, expecting("42\n"),
                "standard error differs at line 1: expected end of output but got \"warning: x\\n\""},
        Failure{"missing standard error", {"exit", "1"},
                [] {
                    Case c = stderr_expected();
                    // Matches the row's "exit 1", so the status passes and the empty standard
                    // error is what fails.
                    c.status = 1;
                    return c;
                }(),
                "standard error is empty"},
        Failure{"missing program", {}, expecting(""), "cannot start /nonexistent/x"},
        Failure{"processes left running", {"print", "42\n", "spawn", "/bin/sleep", "1004", "detach", "1004"},
                expecting("42\n"), "left 2 processes running"}),
    [](const ::testing::TestParamInfo<Failure>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names: "hang past the
        // timeout" becomes hang_past_the_timeout. Two rows must not map to the same name.
        std::string name;
        for (const char* p = param.param.what; *p != '\0'; ++p) {
            // The cast matters because isalnum is undefined for negative char values.
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST(Benchmark, CountsWarmUpsAndRunsSeparatelyWhenEveryRunMatches) {
    Case c = expecting("42\n");
    c.args = {"print", "42\n"};
    suite::BenchmarkOptions options;
    options.runs = 4;
    options.warmups = 2;
    std::vector<std::pair<bool, int>> seen;
    const CaseResult r = suite::benchmark_case(launcher(), fake_program, c, options,
                                               [&](bool warmup, int i, int, const suite::RunResult&) {
                                                   seen.emplace_back(warmup, i);
                                               });
    EXPECT_TRUE(r.verified) << r.failure;
    EXPECT_EQ(r.warmups.size(), 2u);
    EXPECT_EQ(r.samples.size(), 4u);
    // Numbering starts at 1 and restarts after the warm-ups.
    const std::vector<std::pair<bool, int>> order{{true, 1}, {true, 2}, {false, 1}, {false, 2}, {false, 3}, {false, 4}};
    EXPECT_EQ(seen, order);
    for (const auto& s : r.samples) {
        EXPECT_GT(s.wall_s, 0);
        EXPECT_GT(s.max_rss_kb, 0);
    }
}

// The case's own timeout stretches in sanitizer builds, and an explicit
// --timeout replaces it.
TEST(Benchmark, TimeoutOverrideAndFactor) {
    // 0.2 s times the factor 2 gives 0.4 s, so the message starts with 4.
    Case c = with_timeout(expecting(""), 0.2);
    c.args = {"hang"};
    suite::BenchmarkOptions options;
    options.runs = 1;
    options.warmups = 0;
    options.timeout_factor = 2;
    CaseResult r = suite::benchmark_case(launcher(), fake_program, c, options);
    // In the messages' one number format: 0.4 s is "4xx.x ms".
    EXPECT_NE(r.failure.find("timed out after 4"), std::string::npos) << r.failure;
    EXPECT_NE(r.failure.find(" ms"), std::string::npos) << r.failure;
    // The factor is still 2, but the message must start with 1: the override is taken as it is,
    // since scaling would give 0.2 s and a leading 2.
    options.timeout_override_s = 0.1;
    r = suite::benchmark_case(launcher(), fake_program, c, options);
    EXPECT_NE(r.failure.find("timed out after 1"), std::string::npos) << r.failure;
    EXPECT_NE(r.failure.find(" ms"), std::string::npos) << r.failure;
}

}  // namespace
