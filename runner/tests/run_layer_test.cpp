// The run layer started as other commands start it: a plain request, an
// observer of its progress, no command line and nothing printed.
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run_suite.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::testing::FakeProgram;

struct Heard : suite::RunObserver {
    std::vector<std::string> updates, notes, warnings;
    int finished = 0;
    void update(const std::string& line) override { updates.push_back(line); }
    void note(const std::string& line) override { notes.push_back(line); }
    void warn(const std::string& line) override { warnings.push_back(line); }
    void finish() override { ++finished; }
};

// Standard output and error caught for the test's length: the layer must
// leave both to its caller.
class Silence {
public:
    Silence() : out_(std::cout.rdbuf(caught_out_.rdbuf())), err_(std::cerr.rdbuf(caught_err_.rdbuf())) {}
    ~Silence() {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    std::string printed() const { return caught_out_.str() + caught_err_.str(); }

private:
    std::ostringstream caught_out_, caught_err_;
    std::streambuf* out_;
    std::streambuf* err_;
};

class RunLayer : public ::testing::Test {
protected:
    void SetUp() override {
        suite::testing::write_fake_build(dir.path() / "build", {{"good", {"print", "ok\n"}, "ok\n"},
                                                                {"wrong", {"print", "no\n"}, "ok\n"}});
        request.build_dir = (dir.path() / "build").string();
        request.launcher_path =
            (std::filesystem::path(suite::testing::suite_binary).parent_path() / "suite-launch").string();
        request.size = "test";
        request.runs = 2;
        request.warmups = 1;
        request.configs = {"a: X=1", "b: X=2"};
        request.seed = 7;
        request.json_path = (dir.path() / "r.json").string();
    }
    suite::testing::TempDir dir;
    suite::RunOptions request;
    Heard heard;
};

TEST_F(RunLayer, RunsARequestAndTellsOnlyItsObserver) {
    Silence silence;
    const suite::SuiteRunOutcome run = suite::run_suite(request, heard);
    EXPECT_EQ(silence.printed(), "");
    EXPECT_EQ(run.status, 1);  // a case failed
    EXPECT_EQ(run.stopped, "");
    ASSERT_EQ(run.report.results.size(), 4u);  // 2 programs x 2 configurations
    for (const auto& r : run.report.results) {
        EXPECT_EQ(r.verified, r.program == "good") << r.program << " " << r.configuration;
        EXPECT_EQ(r.samples.size(), r.program == "good" ? 2u : 0u) << r.program;
    }
    // Each configuration's failure is kept on screen; every run of the good
    // program passes by: 2 configurations x (1 warm-up + 2 runs).
    EXPECT_EQ(heard.notes.size(), 2u);
    for (const auto& n : heard.notes) {
        EXPECT_NE(n.find("wrong/main"), std::string::npos) << n;
        EXPECT_NE(n.find("FAILED"), std::string::npos) << n;
    }
    EXPECT_GE(heard.updates.size(), 6u);
    EXPECT_EQ(heard.finished, 1);
    // The result file is written, and its journal gone: the run ended.
    EXPECT_EQ(suite::read_report(request.json_path).results.size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(request.json_path + ".journal"));
    EXPECT_TRUE(run.notes.empty());
}

TEST_F(RunLayer, RefusesARequestItCannotRunBeforeItsFirstCase) {
    request.programs = {"nosuch"};
    Silence silence;
    EXPECT_THROW(suite::run_suite(request, heard), suite::RunRefused);
    EXPECT_EQ(silence.printed(), "");
    EXPECT_TRUE(heard.updates.empty() && heard.notes.empty() && heard.warnings.empty());
    EXPECT_FALSE(std::filesystem::exists(request.json_path));
}

// A request that does not come through the command line (a command of the
// suite's own, a journal's options) is held to the ranges --help shows.
TEST_F(RunLayer, HoldsARequestToTheRangesTheCommandLineShows) {
    const struct {
        void (*set)(suite::RunOptions&);
        const char* refusal;
    } rows[] = {
        {[](suite::RunOptions& o) { o.precision = 1; }, "--precision must be a number above 0 and below 1, not 1"},
        {[](suite::RunOptions& o) { o.repeat = 0; }, "--repeat must be a whole number from 1 to 1000, not 0"},
        {[](suite::RunOptions& o) { o.runs = 100001; }, "--runs must be a whole number from 1 to 100000, not 100001"},
        {[](suite::RunOptions& o) { o.threshold = 11; }, "--threshold must be a number from 0 to 10, not 11"},
        {[](suite::RunOptions& o) { o.warmups = -1; }, "--warmups must be a whole number from 0 to 100000, not -1"},
    };
    for (const auto& row : rows) {
        suite::RunOptions o = request;
        row.set(o);
        try {
            suite::run_suite(o, heard);
            ADD_FAILURE() << "accepted; expected: " << row.refusal;
        } catch (const suite::RunRefused& e) {
            EXPECT_EQ(std::string(e.what()), row.refusal);
        }
    }
    EXPECT_TRUE(heard.updates.empty());
}

}  // namespace
