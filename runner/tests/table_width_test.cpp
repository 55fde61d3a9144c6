// Every line the runner prints fits in 100 columns, with the figures still
// there: the real runner on real programs whose test cases have the longest
// names and arguments, under four configurations, and the comparison of four
// separately recorded files.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "measure/process.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::testing::TempDir;

using suite::testing::suite_command;
using suite::testing::lines_of;

// Terminal columns: UTF-8 continuation bytes take none.
std::size_t columns(const std::string& line) {
    std::size_t n = 0;
    for (unsigned char ch : line) {
        n += (ch & 0xC0) == 0x80 ? 0 : 1;
    }
    return n;
}

void expect_narrow(const std::string& out, const std::string& what) {
    for (const auto& line : lines_of(out)) {
        EXPECT_LE(columns(line), 100u) << what << ": " << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << what << ": " << line;
    }
}

// How many lines match the pattern in full.
int matching(const std::string& out, const std::string& pattern) {
    const std::regex re(pattern);
    int n = 0;
    for (const auto& line : lines_of(out)) {
        n += std::regex_match(line, re) ? 1 : 0;
    }
    return n;
}

const std::string number = R"([0-9]+(\.[0-9]+)?)";
const std::string interval = R"(\[[0-9]+\.[0-9]{3,9}, [0-9]+\.[0-9]{3,9}\])";  // more digits where a bound rounds to 1

class TableWidth : public ::testing::Test {
protected:
    // The two programs whose test cases have the longest names (52
    // characters) and arguments (20 characters), and page faults worth showing.
    const std::vector<std::string> programs{"--program", "eratos-bits-fmt", "--program", "dendra"};
    TempDir dir;

    std::vector<std::string> run_args(const std::string& json, const std::string& runs,
                                      std::vector<std::string> extra) const {
        std::vector<std::string> args{"run", "--size", "test", "--runs", runs, "--warmups", "0", "--quiet", "--faults",
                                      "--json", (dir.path() / json).string()};
        args.insert(args.end(), programs.begin(), programs.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // The cases the run measured, from its result file.
    std::size_t cases_in(const std::string& json) const {
        const auto report = suite::read_report(dir.path() / json);
        return report.results.size() / report.configurations.size();
    }
};

TEST_F(TableWidth, FourConfigurationsFitWithEveryFigure) {
#ifdef SUITE_SANITIZED_BUILD
    // The longest case names belong to cases under a memory limit, which a
    // sanitized build leaves out; the layout pinned down here is then not reached.
    GTEST_SKIP() << "the cases with the longest names do not run in sanitized builds";
#endif
    const auto r = suite_command(run_args(
        "four.json", "2", {"--config", "baseline", "--config", "perturbed-one: MALLOC_PERTURB_=1", "--config",
                      "perturbed-two: MALLOC_PERTURB_=2", "--config", "checked: MALLOC_CHECK_=3"}));
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_narrow(r.out, "run, four configurations");
    const int cases = static_cast<int>(cases_in("four.json"));
    ASSERT_GT(cases, 30);

    // A line per case, then a row per configuration: wall, cpu, RSS, and for
    // all but the baseline the ratio, its interval, the rounds and the verdict.
    EXPECT_EQ(matching(r.out, "eratos-bits-fmt  no_argument_20000_halved_and_quartered"), 2);  // and faults
    EXPECT_EQ(matching(r.out, "dendra  out_of_memory_reported"), 2);
    EXPECT_EQ(matching(r.out, "  baseline +(" + number + " +){3}baseline"), cases);
    for (const std::string name : {"perturbed-one", "perturbed-two", "checked"}) {
        EXPECT_EQ(matching(r.out, "  " + name + " +(" + number + " +){4}" + interval + " +2 +too few runs"), cases)
            << name << "\n" << r.out;
        // The geometric mean over the cases, and the faults and switches.
        EXPECT_EQ(matching(r.out, "  " + name + " +[0-9.]+ +" + interval + " +too few runs"), 1) << name;
        EXPECT_EQ(matching(r.out, "  " + name + R"( +[0-9.]+k?/[0-9]+ +[0-9]+/[0-9]+)"), cases) << name;
    }
    EXPECT_NE(r.out.find("ratio: the configuration's cpu time (user + sys) over the baseline's"), std::string::npos);
    // The unit of the times follows the figures (ms, or us on an idle machine).
    EXPECT_EQ(matching(r.out, "  configuration +wall (ms|us) +cpu (ms|us) +RSS MiB +ratio +95% interval +n +verdict"), 1);
    EXPECT_EQ(matching(r.out, "  configuration +faults min/maj +switches vol/inv"), 1);
    EXPECT_NE(r.out.find("2 programs, " + std::to_string(cases) + " cases x 4 configurations at size test"),
              std::string::npos);
}

TEST_F(TableWidth, OneConfigurationAndComparedFilesFit) {
    // Three runs: enough for verdicts between files, the widest of them.
    const auto r = suite_command(run_args("one.json", "3", {}));
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_narrow(r.out, "run, one configuration");
    const int cases = static_cast<int>(cases_in("one.json"));
    // Each case on a line, then its arguments and figures: wall, MAD,
    // min..max, cpu, user, sys and RSS.
    const std::string figures =
        " +(" + number + " +){2}" + number + R"(\.\.)" + number + " +(" + number + " +){3}" + number;
    EXPECT_EQ(matching(r.out, "  .*" + figures), cases) << r.out;
    EXPECT_EQ(matching(r.out, "  99999999999999999999" + figures), 1) << r.out;
    EXPECT_EQ(matching(r.out, ".*wall (ms|us) +MAD (ms|us) +.*"), 1) << r.out;

    // Four files recorded separately, each named after itself in the table
    // (names of up to 22 characters fit).
    std::vector<std::string> compare{"compare", "--faults"};
    for (const std::string name : {"the-baseline-recording", "second-file", "third-file", "fourth-file"}) {
        std::filesystem::copy_file(dir.path() / "one.json", dir.path() / (name + ".json"));
        compare.push_back((dir.path() / (name + ".json")).string());
    }
    const auto c = suite_command(compare);
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    expect_narrow(c.out, "compare of four files");
    EXPECT_EQ(matching(c.out, "  the-baseline-recording +(" + number + " +){3}baseline"), cases) << c.out;
    for (const std::string name : {"second-file", "third-file", "fourth-file"}) {
        EXPECT_EQ(
            matching(c.out, "  " + name + " +(" + number + " +){3}1\\.000 +not interleaved +3 +no verdict"),
            cases)
            << name << "\n" << c.out;
    }
    EXPECT_NE(c.out.find("warning: not interleaved"), std::string::npos);
    EXPECT_NE(c.out.find("faults min/maj  switches vol/inv"), std::string::npos);
}

}  // namespace
