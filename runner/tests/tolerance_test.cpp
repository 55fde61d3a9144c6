// Output compared with a relative tolerance for its numbers: a table of
// (expected, actual, tolerance) and the outcome, each fed whole and one byte
// at a time (the runner compares while the output arrives), and the same
// check end to end through `suite`.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "measure/output_check.hpp"
#include "measure/tolerant_match.hpp"
#include "model/json_fields.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

// Exercises a number-aware comparison of program output at three levels. Rows of the first table
// go through compare(), which feeds the actual text to an OutputCheck in pieces and returns what
// it reports once finished, so the outcome can be shown not to depend on where the text is cut.
// Two further tables call number_distance and scan_number directly. The last test writes case
// tables and a manifest to a scratch folder, runs the suite binary on them, and reuses the
// resulting JSON file and the tables afterwards, so its blocks depend on their order.
enum class Outcome { exact, within, fails };

// One row of the table: the tolerance is a relative difference, so 1e-9 allows one part in a
// billion of the larger number.
struct ToleranceCase {
    std::string what;
    std::string expected;
    std::string actual;
    double tolerance;
    // The value within means accepted although the text differs; exact means no number needed the
    // tolerance.
    Outcome outcome;
    // Rows that leave this out still pass the search for it, because an empty string is found at
    // position 0 of any text.
    std::string message = {};  // part of the difference, when it fails
};

// What the check reports after finish(). An empty difference means the output was accepted, and
// only then does the test look at the other two fields.
struct Seen {
    std::string difference;
    bool inexact = false;
    double largest = 0;
};

// The piece must be at least 1, or the loop would never advance. An empty actual text adds nothing
// and goes straight to finish().
Seen compare(const ToleranceCase& c, std::size_t piece) {
    // The check is handed the address of the expected text, so the row has to outlive it; here the
    // caller's table does.
    suite::OutputCheck check(&c.expected, c.tolerance);
    for (std::size_t at = 0; at < c.actual.size(); at += piece) {
        check.add(c.actual.data() + at, std::min(piece, c.actual.size() - at));
    }
    // Some outcomes are only known at the end: output that stops early, or a last number that more
    // digits could still have extended. The results are therefore read after this call.
    check.finish();
    return {check.difference(), check.inexact(), check.largest_distance()};
}

TEST(Tolerance, NumbersWithinItPassEverythingElseMatchesExactly) {
    // With 2000 digits it is well past the 1024 characters that the last row's message names as
    // the limit for a number.
    const std::string long_number(2000, '7');
    // The 7.9e-07 in the fourth row is worked out as follows: the numbers are 1e-06 apart, half a
    // unit of the last digit on each side takes off 1e-09, and 9.99e-07 / 1.271845019 is about
    // 7.85e-07. Integers get no such allowance, so 131071 and 131072 are 7.6e-06 apart and fail at
    // 1e-9, while 100 and 101 are 0.0099 apart and pass at 0.02.
    const std::vector<ToleranceCase> cases{
        {"same text", "-0.169075164\n-0.169087605\n", "-0.169075164\n-0.169087605\n", 1e-9, Outcome::exact},
        // One unit in the last printed digit: both could round from one value.
        {"last digit flips", "1.271844019\n", "1.271844020\n", 1e-9, Outcome::within},
        {"last digit flips, tiny tolerance", "1.271844019\n", "1.271844020\n", 1e-15, Outcome::within},
        {"beyond the tolerance", "1.271844019\n", "1.271845019\n", 1e-9, Outcome::fails,
         "line 1: 1.271844019 and 1.271845019 differ by 7.9e-07 relative, more than the tolerance 1e-09: expected "
         "\"1.271844019\\n\" but got \"1.271845019\\n\""},
        {"a larger tolerance takes it", "1.271844019\n", "1.271845019\n", 1e-6, Outcome::within},
        {"sign", "-0.169075164\n", "0.169075164\n", 1e-9, Outcome::fails, "differ by 2 relative"},
        {"zero and minus zero", "0.000000000\n", "-0.000000000\n", 1e-9, Outcome::within},
        {"zero against a tiny number", "0\n", "1e-300\n", 1e-9, Outcome::fails},
        {"nan of either sign", "-nan\n", "nan\n", 1e-9, Outcome::within},
        {"nan against a number", "-nan\n", "1.0\n", 0.5, Outcome::fails, "more than any tolerance"},
        {"infinities", "inf -inf\n", "infinity -INF\n", 1e-9, Outcome::within},
        {"infinity of the other sign", "inf\n", "-inf\n", 1e-9, Outcome::fails},
        {"beyond a double", "1e999\n", "2e999\n", 0.5, Outcome::fails},
        {"more digits", "1.5\n", "1.500000\n", 1e-9, Outcome::within},
        {"integer printed from a double", "1\n", "0.9999999999\n", 1e-9, Outcome::within},
        {"integers are exact", "131071\n", "131072\n", 1e-9, Outcome::fails},
        {"integers within a loose tolerance", "100\n", "101\n", 0.02, Outcome::within},
        {"exponents", "1e-05 2.5E+10\n", "1.0000000001e-05 2.5e+10\n", 1e-9, Outcome::within},
        {"exponent changes", "1e-05\n", "1e-06\n", 1e-9, Outcome::fails},
        {"glued to text", "took 12ms, x86\n", "took 12.0000000001ms, x86\n", 1e-9, Outcome::within},
        {"glued to text, differs", "x86\n", "x87\n", 1e-9, Outcome::fails},
        {"sign glued to a word", "a-5\n", "a+5\n", 1e-9, Outcome::fails},
        {"words are not numbers", "information nano\n", "information nano\n", 1e-9, Outcome::exact},
        {"a word that differs", "energy 1.0\n", "Energy 1.0\n", 1e-9, Outcome::fails,
         "line 1: expected \"energy 1.0\\n\" but got \"Energy 1.0\\n\""},
        {"blanks must match", "  -0.169\n", " -0.169\n", 1e-9, Outcome::fails},
        {"line breaks must match", "1.0\n2.0\n", "1.0 2.0\n", 1e-9, Outcome::fails},
        {"missing last line break", "1.0\n", "1.0", 1e-9, Outcome::fails,
         "line 1: expected \"1.0\\n\" but got \"1.0\""},
        {"more output", "1.0\n", "1.0\n2.0\n", 1e-9, Outcome::fails,
         "line 2: expected end of output but got \"2.0\\n\""},
        {"less output", "1.0\n2.0\n", "1.0\n", 1e-9, Outcome::fails,
         "line 2: expected \"2.0\\n\" but got end of output"},
        {"second line", "1.0\n2.0\n", "1.0\n2.5\n", 1e-9, Outcome::fails, "line 2: 2.0 and 2.5 differ"},
        {"a number where text was", "n/a\n", "1.0\n", 1e-9, Outcome::fails},
        {"an overlong number is compared as text", long_number + "\n", long_number + "\n", 1e-9, Outcome::exact},
        {"an overlong number that differs", long_number + "\n", long_number.substr(1) + "8\n", 0.5, Outcome::fails},
        {"an overlong number in the output", "7\n", long_number + "\n", 0.5, Outcome::fails,
         "a number longer than 1024 characters"},
    };
    for (const auto& c : cases) {
        // The first size delivers the whole text in one call, and its + 1 keeps it above zero even
        // for an empty text. Sizes 1 and 3 split numbers, signs and exponents across calls, which
        // must not change the result.
        for (const std::size_t piece : {c.actual.size() + 1, std::size_t{1}, std::size_t{3}}) {
            const Seen seen = compare(c, piece);
            const std::string label = c.what + " (pieces of " + std::to_string(piece) + ")";
            EXPECT_EQ(seen.difference.empty(), c.outcome != Outcome::fails) << label << ": " << seen.difference;
            // After a failure the flag and the largest distance are left unchecked, since the
            // table makes no promise about them.
            if (c.outcome != Outcome::fails) {
                EXPECT_EQ(seen.inexact, c.outcome == Outcome::within) << label;
                EXPECT_LE(seen.largest, c.tolerance) << label;
            }
            EXPECT_NE(seen.difference.find(c.message), std::string::npos) << label << ": " << seen.difference;
        }
    }
}

// The distance allows half a unit of the last printed digit on each side and
// is relative to the larger magnitude; figures computed by hand.
TEST(Tolerance, DistanceOfPrintedNumbers) {
    // The distance is the gap less the allowance, divided by the larger magnitude. For 2.0 and 2.5
    // that is (0.5 - 0.1) / 2.5 = 0.16; for 1e-05 and 3e-05 half of the gap is allowed away, which
    // leaves one third. Where the allowance covers the gap, as with 1.271844019 and 1.271844020,
    // the distance is 0.
    const struct {
        const char* a;
        const char* b;
        double distance;
    } cases[] = {
        {"1.5", "1.5", 0},
        {"1.271844019", "1.271844020", 0},
        {"1.271844019", "1.271844021", 1e-9 / 1.271844021},        // 2e-9 apart, 1e-9 allowed
        {"100", "101", 1.0 / 101},                                  // integers: no allowance
        {"2.0", "2.5", (0.5 - 0.1) / 2.5},                          // 0.05 allowed on each side
        {"1e-05", "3e-05", (2e-5 - 1e-5) / 3e-5},                   // the unit of "1e-05" is 1e-05
        {"-0", "0", 0},
        {"nan", "-nan", 0},
    };
    for (const auto& c : cases) {
        // The margin is absolute and leaves room for the rounding error of subtracting doubles
        // near 1, which is around 1e-16, while staying far below the 1e-9 steps being tested.
        EXPECT_NEAR(suite::number_distance(c.a, c.b), c.distance, 1e-15) << c.a << " " << c.b;
    }
    // An infinite distance is above any finite tolerance, so a nan or an infinity cannot pass for
    // an ordinary number, not even one close to the largest double.
    EXPECT_TRUE(std::isinf(suite::number_distance("nan", "1")));
    EXPECT_TRUE(std::isinf(suite::number_distance("inf", "1e308")));
}

TEST(Tolerance, NumbersAreCutTheSameWayWhateverArrivesNext) {
    // The expected length is -1 when more input could still change the answer, 0 when no number
    // starts here, and otherwise the characters the number takes. So "1.5" is undecided until the
    // text is known to be complete, and then has length 3. An exponent without digits is not part
    // of the number: "1e" gives 1, but "1e+5x" gives 4. The character before matters for words:
    // nan after an 'a' is not a number, and neither is the start of "nano".
    const struct {
        const char* text;
        bool complete;
        char before;
        long length;
    } cases[] = {
        {"-0.169075164\n", true, '\n', 12}, {"1.5", false, ' ', -1},   {"1.5", true, ' ', 3},
        {"1e", false, ' ', -1},             {"1e", true, ' ', 1},      {"1e+5x", true, ' ', 4},
        {"1.5ex", true, ' ', 3},            {".5", true, ' ', 2},      {".x", true, ' ', 0},
        {"3.", true, ' ', 2},               {"-x", true, ' ', 0},      {"-", false, ' ', -1},
        {"nan\n", true, ' ', 3},            {"nano", true, ' ', 0},    {"nan", true, 'a', 0},
        {"-inf ", true, ' ', 4},            {"Infinity", true, ' ', 8}, {"na", false, ' ', -1},
        {"x", true, ' ', 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(suite::scan_number(c.text, std::strlen(c.text), c.complete, c.before), c.length) << c.text;
    }
}

// End to end: `suite run --tolerance` on a program tagged float whose output
// is off in its last digits, and `suite check` with the same table.
TEST(Tolerance, EndToEndWithinPassesAndIsLabelledBeyondFails) {
    suite::testing::TempDir dir;
    // Writes a table with a single case and returns its path. The fake program prints the same
    // text for all three tables, so the outcomes can differ only through the tag and the expected
    // text.
    auto table = [&](const std::string& name, const std::string& tag, const std::string& expected) {
        const nlohmann::json t = {{"program", name},
                                  {"tags", {tag}},
                                  {"cases",
                                   {{{"name", "energy"},
                                     {"args", {"print", "-0.169075164 1.274224153\n"}},
                                     {"stdout", expected},
                                     {"sizes", {"test"}},
                                     {"checked", "fixed text"}}}}};
        return dir.write(name + ".json", t.dump()).string();
    };
    // The order matters: the result file is later indexed by position, with near at 0 and far at
    // 1. The table for counts expects the same text as near, which isolates the effect of the tag.
    const std::vector<std::pair<std::string, std::string>> programs{
        {"near", table("near", "float", "-0.169075164 1.274224152\n")},     // off by one unit in the last place
        {"far", table("far", "float", "-0.169075164 1.274225153\n")},       // off by 1e-6
        {"counts", table("counts", "integer", "-0.169075164 1.274224152\n")}};  // not floating point: exact
    nlohmann::json manifest = {{"manifest_version", 1}, {"source_dir", ""},   {"build_dir", dir.path().string()},
                               {"compiler", "fake 1.0"}, {"compiler_path", "/bin/false"}, {"build_type", "Release"},
                               {"flags", "-O3 -ffast-math"}, {"sanitized", false}, {"programs", nlohmann::json::array()}};
    for (const auto& [name, path] : programs) {
        manifest["programs"].push_back({{"name", name}, {"path", suite::testing::fake_program}, {"table", path}});
    }
    // This has to be on disk before the run below, which is given only the folder.
    dir.write("suite-manifest.json", manifest.dump());

    using suite::testing::suite_command;
    const std::string json_path = (dir.path() / "r.json").string();
    const auto run = suite_command({"run", "--build-dir", dir.path().string(), "--size", "test", "--runs", "1",
                                    "--warmups", "0", "--tolerance", "1e-9", "--json", json_path});
    // Two of the three cases fail, hence status 1, yet the result file must still be written, as
    // the checks below read it.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("\nverified within tolerance, not exactly:\n  near/energy: tolerance 1e-09, largest "
                           "relative difference "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("far/energy: tolerance"), std::string::npos) << run.out;
    // The expected 7.8e-07 is (1e-06 - 1e-09) / 1.274225153, far above the tolerance of 1e-09.
    EXPECT_NE(run.out.find("far/energy: run 1 of 1: standard output differs at line 1: 1.274225153 and 1.274224153 "
                           "differ by 7.8e-07 relative, more than the tolerance 1e-09"),
              std::string::npos)
        << run.out;
    // The message goes straight to the expected text, without a relative difference, because this
    // case is compared exactly.
    EXPECT_NE(run.out.find("counts/energy: run 1 of 1: standard output differs at line 1: expected"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("3 cases at size test: 1 verified (1 only within the tolerance 1e-09), 2 failed"),
              std::string::npos)
        << run.out;

    // The file says so, and a reader of the previous version refuses it.
    const auto doc = nlohmann::json::parse(suite::read_text_file(json_path));
    EXPECT_EQ(doc["format_version"], 3);
    EXPECT_EQ(doc["metadata"]["tolerance"], 1e-9);
    EXPECT_EQ(doc["results"][0]["within_tolerance"], true);
    EXPECT_GT(doc["results"][0]["largest_relative_difference"].get<double>(), 0.0);
    // For a failed case the field is absent rather than false.
    EXPECT_FALSE(doc["results"][1].contains("within_tolerance"));
    const suite::RunReport back = suite::read_report(json_path);
    EXPECT_TRUE(back.results[0].verified);
    EXPECT_TRUE(back.results[0].within_tolerance);

    // compare names it too.
    suite::RunReport near_only = back;
    // Keeps only the near case, so that no failed case takes part in the comparison. Writing the
    // report again also shows that the tolerance details survive being read and written back.
    near_only.results.resize(1);
    suite::write_report(near_only, dir.path() / "near-result.json");
    // The same file stands on both sides; the label in brackets is its name without the extension.
    const auto cmp = suite_command({"compare", (dir.path() / "near-result.json").string(), (dir.path() / "near-result.json").string()});
    EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;
    EXPECT_NE(cmp.out.find("verified within tolerance, not exactly:\n  near/energy [near-result]: tolerance 1e-09"),
              std::string::npos)
        << cmp.out;

    // Status 0 is a match, 1 is output that fails the check, and 2 is a refused option. The far
    // case is 7.8e-07 off, so it passes at 1e-5 but not at 1e-9, whereas counts fails even at
    // 1e-5. The last three rows cover the excluded upper bound 1, a nan, and text that is no
    // number.
    const struct {
        std::string program;
        std::vector<std::string> extra;
        int status;
        std::string says;
    } checks[] = {
        {"near", {"--tolerance", "1e-9"}, 0, "near/energy: ok within tolerance 1e-09 (largest relative difference "},
        {"near", {}, 1, "near/energy: FAILED"},
        {"far", {"--tolerance", "1e-9"}, 1, "far/energy: FAILED"},
        {"far", {"--tolerance", "1e-5"}, 0, "far/energy: ok within tolerance 1e-05"},
        {"counts", {"--tolerance", "1e-5"}, 1, "counts/energy: FAILED"},
        {"near", {"--tolerance", "1"}, 2,
         "suite check: --tolerance needs a relative difference of at least 0 and below 1 (1e-9: one part in a "
         "billion), not '1'"},
        {"near", {"--tolerance", "nan"}, 2, "--tolerance needs a relative difference of at least 0 and below 1"},
        {"near", {"--tolerance", "abc"}, 2, "--tolerance needs a relative difference of at least 0 and below 1"},
    };
    for (const auto& c : checks) {
        // Here the table and the program are named directly, so the manifest plays no part.
        std::vector<std::string> args{"check", "--table", dir.path().string() + "/" + c.program + ".json", "--case",
                                      "energy", "--program", suite::testing::fake_program};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = suite_command(args);
        EXPECT_EQ(r.status, c.status) << c.program << r.out << r.err;
        // Both streams are searched together, so a row need not say which one carries its message.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.program << ": " << r.out << r.err;
    }
}

}  // namespace
