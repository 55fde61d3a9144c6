// Every unusable input is refused with exit status 2 and a message that
// names the file and the field, before anything runs: case tables,
// manifests, result files and the command line's timeouts.
#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace {

using nlohmann::json;
using suite::testing::TempDir;

using suite::testing::suite_command;

// A two-string list such as {"print", "ok\n"} stays a JSON array. nlohmann::json makes an object
// only when every element is itself a pair that starts with a string, as in the outer list here.
// There is no status, timeout or memory limit, so a row that sets one of those adds the field.
json valid_case() {
    return {{"name", "c"}, {"args", {"print", "ok\n"}}, {"stdout", "ok\n"}, {"sizes", {"test"}}};
}

// These values sit inside the bounds that the sample rows test: wall_s must be above 0 and
// max_rss_kb at least 1, while user_s may be 0.
json valid_sample() { return {{"wall_s", 0.5}, {"user_s", 0.25}, {"sys_s", 0}, {"max_rss_kb", 1000}}; }

// The parts refer to each other. The result's configuration "base" has to match a name under
// configurations, and verified true needs a non-empty samples list. There are two samples, so a
// row can spoil index 0 or index 1 and check that the message gives the right one.
json valid_result_file() {
    return {{"format", "suite-run"},
            {"format_version", 2},
            {"metadata", {{"size", "test"}}},
            {"configurations", {{{"name", "base"}, {"build_dir", "/b"}, {"env", json::array()}, {"build", json::object()}}}},
            {"results",
             {{{"program", "p"},
               {"case", "c"},
               {"configuration", "base"},
               {"args", json::array()},
               {"verified", true},
               {"failure", nullptr},
               {"warmups", json::array()},
               {"samples", {valid_sample(), valid_sample()}}}}},
            {"summary", {{"elapsed_s", 1.0}}}};
}

// One row of the table. A row either spoils one of the three JSON documents through spoil, or has
// an empty file and puts its fault in options.
struct BadInput {
    // Printed when a test fails and also built into the test's name, so it must be unique among
    // rows with the same file.
    const char* what;
    const char* file;                    // "table", "manifest", "result", or "" for the command line
    // Null for the command-line rows, which is why the test checks it before the call.
    std::function<void(json&)> spoil;    // applied to a valid file
    // For a command-line row the first entry is the subcommand, which picks the base command; only
    // the entries after it are appended.
    std::vector<std::string> options;    // extra command-line options
    std::string message;                 // must appear on standard error, after the file name
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as BadInput. Without it, a failing row would be printed as raw bytes.
void PrintTo(const BadInput& b, std::ostream* os) { *os << b.what; }

class Refused : public ::testing::TestWithParam<BadInput> {
protected:
    // GoogleTest builds a new fixture object for every row, so no row sees files written by
    // another.
    TempDir dir;
};

// Builds a valid table, manifest and result file, spoils at most one of them, writes them out and
// runs the subcommand that reads the spoiled one. Because the rest stays valid, status 2 together
// with the expected text ties the refusal to that row's single fault.
TEST_P(Refused, WithStatusTwoNamingFileAndField) {
    const BadInput& b = GetParam();
    json table = {{"program", "p"}, {"cases", {valid_case()}}};
    // The empty table path is a placeholder that is filled in after spoiling. The program's name
    // has to equal the table's "program", or the run is refused for that mismatch instead.
    json manifest = {{"manifest_version", 1},   {"source_dir", ""},  {"build_dir", dir.path().string()},
                     {"compiler", "fake 1.0"},  {"build_type", "Release"}, {"flags", "-O2"},
                     {"sanitized", false},
                     {"programs", {{{"name", "p"}, {"path", suite::testing::fake_program}, {"table", ""}}}}};
    json result = valid_result_file();
    const std::string file = b.file;
    // A reference, so that spoiling changes the document written below. Command-line rows fall
    // through to result, which stays as it is because their spoil is null.
    json& spoiled = file == "table" ? table : file == "manifest" ? manifest : result;
    if (b.spoil) {
        b.spoil(spoiled);
    }
    const auto table_path = dir.path() / "p.json";
    // Must come after spoiling: some rows append a second program, and that entry needs the real
    // table path too. Otherwise the run could fail on the path and not on the fault under test.
    for (auto& program : manifest["programs"]) {
        program["table"] = table_path.string();  // every program on the one table
    }
    dir.write("p.json", table.dump());
    dir.write("suite-manifest.json", manifest.dump());
    const auto result_path = dir.write("result.json", result.dump());
    // An unspoiled first argument for compare, so that a refusal has to come from result.json, the
    // second argument.
    dir.write("good.json", valid_result_file().dump());

    std::vector<std::string> args;
    std::string named;  // the file the message must name
    // The order of the tests matters: options is empty for the rows that spoil a document, and
    // at(0) would throw there. The file.empty() check keeps those rows from reaching it.
    if (file == "table" || (file.empty() && b.options.at(0) == "check")) {
        args = {"check", "--table", table_path.string(), "--case", "c", "--program", suite::testing::fake_program};
        named = table_path.string();
    } else if (file == "manifest" || file.empty()) {
        // Command-line rows for run also come here, with a valid manifest and table, leaving the
        // appended option as the only fault.
        args = {"run", "--build-dir", dir.path().string(), "--size", "test", "--runs", "1", "--warmups", "0"};
        named = (dir.path() / "suite-manifest.json").string();
    } else {
        args = {"compare", (dir.path() / "good.json").string(), result_path.string()};
        named = result_path.string();
    }
    // Skips the subcommand, which args already holds. {"check", "--timeout", "nan"} adds just
    // "--timeout" and "nan".
    for (std::size_t i = file.empty() ? 1 : 0; i < b.options.size(); ++i) {
        args.push_back(b.options[i]);
    }
    const auto r = suite_command(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(r.exited);
    // The row "status 256" expects the path of p.json, then ": cases[0] 'c'.status: must be an
    // integer from 0 to 255, got 256". Faults on the command line have no input file to name, so
    // their message stands alone.
    const std::string expected = file.empty() ? b.message : named + ": " + b.message;
    // A substring search, so a row may give just the start of a message. Several stop at "from 1
    // to" and leave the upper bound out.
    EXPECT_NE(r.err.find(expected), std::string::npos) << "expected: " << expected << "\ngot: " << r.err;
}

// Captures by value, since the returned function runs long after the arguments are gone. Indexing
// with a json_pointer creates a missing object key, so the same helper can overwrite
// "/cases/0/args/0" or add an unknown "/cases/0/stdotu".
auto set(std::string pointer, json value) {
    return [pointer, value](json& j) { j[json::json_pointer(pointer)] = value; };
}

// Rows such as 0.7, false and 1.9 test the JSON type as well as the range: converted to int they
// would become 0, 0 and 1, which are all in range. 256 and -1 lie just outside 0 to 255. The
// longest timeout is 7 * 24 * 3600 = 604800 seconds.
std::vector<BadInput> bad_inputs() {
    // When adding a row, break one thing only, since the message of an earlier check would hide a
    // second fault. "one table for two programs" renames its copy to "p2" for this reason: with
    // the name kept, the row would meet the "listed twice" refusal. The last two rows rely on the
    // machine having a /tmp folder and no /nonexistent-folder.
    return {
        // Case tables.
        {"status as a fraction", "table", set("/cases/0/status", 0.7), {}, "cases[0] 'c'.status: must be an integer from 0 to 255, got 0.7"},
        {"status as false", "table", set("/cases/0/status", false), {}, "cases[0] 'c'.status: must be an integer from 0 to 255, got false"},
        {"status 256", "table", set("/cases/0/status", 256), {}, "cases[0] 'c'.status: must be an integer from 0 to 255, got 256"},
        {"status -1", "table", set("/cases/0/status", -1), {}, "cases[0] 'c'.status: must be an integer from 0 to 255, got -1"},
        {"negative memory limit", "table", set("/cases/0/memory_limit_mb", -5), {}, "cases[0] 'c'.memory_limit_mb: must be an integer from 1 to"},
        {"fractional memory limit", "table", set("/cases/0/memory_limit_mb", 1.5), {}, "cases[0] 'c'.memory_limit_mb: must be an integer from 1 to"},
        {"timeout beyond a week", "table", set("/cases/0/timeout", 1e10), {}, "cases[0] 'c'.timeout: must be a number above 0 and at most 604800, got 10000000000.0"},
        {"timeout zero", "table", set("/cases/0/timeout", 0), {}, "cases[0] 'c'.timeout: must be a number above 0"},
        {"timeout as text", "table", set("/cases/0/timeout", "5"), {}, "cases[0] 'c'.timeout: must be a number above 0"},
        {"argument not a string", "table", set("/cases/0/args/0", 3), {}, "cases[0] 'c'.args[0]: must be a string, got 3"},
        {"stdout not a string", "table", set("/cases/0/stdout", json::array()), {}, "cases[0] 'c'.stdout: must be a string"},
        {"flag not a boolean", "table", set("/cases/0/skip_sanitized", 1), {}, "cases[0] 'c'.skip_sanitized: must be true or false, got 1"},
        {"unknown size", "table", set("/cases/0/sizes/0", "huge"), {}, "cases[0] 'c'.sizes: unknown size 'huge'"},
        {"unknown field", "table", set("/cases/0/stdotu", "x"), {}, "cases[0]: unknown field 'stdotu'"},
        {"case without a name", "table", [](json& j) { j["cases"][0].erase("name"); }, {}, "cases[0].name: missing"},
        {"case twice", "table", [](json& j) { j["cases"].push_back(valid_case()); }, {}, "cases[1]: case name 'c' used twice"},
        {"stdout twice", "table", set("/cases/0/stdout_file", "nosuch.txt"), {}, "cases[0] 'c': give either stdout or stdout_file, not both"},
        // Names that would make "program/case" name two cases.
        {"case name with a slash", "table", set("/cases/0/name", "y/z"), {}, "cases[0].name: must not hold '/', which joins a program's name and a case's, got \"y/z\""},
        {"program name with a slash", "table", set("/program", "x/y"), {}, "program: must not hold '/', which joins a program's name and a case's, got \"x/y\""},
        // Manifests.
        {"manifest version 1.9", "manifest", set("/manifest_version", 1.9), {}, "manifest_version: must be an integer from 1 to 1, got 1.9"},
        {"manifest version as text", "manifest", set("/manifest_version", "1"), {}, "manifest_version: must be an integer from 1 to 1, got \"1\""},
        {"program twice", "manifest", [](json& j) { j["programs"].push_back(j["programs"][0]); }, {}, "programs[1].name: program 'p' listed twice"},
        {"program without a path", "manifest", set("/programs/0/path", ""), {}, "programs[0].path: must not be empty"},
        {"sanitized as a number", "manifest", set("/sanitized", 0), {}, "sanitized: must be true or false, got 0"},
        {"manifest program with a slash", "manifest", set("/programs/0/name", "x/y"), {}, "programs[0].name: must not hold '/', which joins a program's name and a case's, got \"x/y\""},
        {"table of another program", "manifest", set("/programs/0/name", "q"), {}, "program 'q' has the case table "},
        {"one table for two programs", "manifest", [](json& j) { j["programs"].push_back(j["programs"][0]); j["programs"][1]["name"] = "p2"; }, {}, "program 'p2' has the case table "},
        // Result files.
        {"negative sample", "result", set("/results/0/samples/0/wall_s", -1.5), {}, "results[0].samples[0].wall_s: must be a number above 0"},
        {"zero sample", "result", set("/results/0/samples/1/wall_s", 0), {}, "results[0].samples[1].wall_s: must be a number above 0"},
        {"peak of zero", "result", set("/results/0/samples/0/max_rss_kb", 0), {}, "results[0].samples[0].max_rss_kb: must be an integer from 1 to"},
        {"time as text", "result", set("/results/0/samples/0/user_s", "0.1"), {}, "results[0].samples[0].user_s: must be a number from 0 to"},
        {"format version 1.9", "result", set("/format_version", 1.9), {}, "format_version: version 1.9 is not supported"},
        {"format version 5", "result", set("/format_version", 5), {}, "format_version: version 5 is not supported"},
        {"case twice", "result", [](json& j) { j["results"].push_back(j["results"][0]); }, {}, "results[1].case: p/c under base appears twice"},
        {"verified without samples", "result", set("/results/0/samples", json::array()), {}, "results[0].verified: a verified case needs samples"},
        {"program as a number", "result", set("/results/0/program", 7), {}, "results[0].program: must be a string, got 7"},
        {"unknown configuration", "result", set("/results/0/configuration", "other"), {}, "results[0].configuration: names an unknown configuration 'other'"},
        // Timeouts on the command line.
        {"check --timeout nan", "", nullptr, {"check", "--timeout", "nan"}, "suite check: --timeout needs a number of seconds above 0 and at most 604800 (a week), not 'nan'"},
        {"check --timeout 0", "", nullptr, {"check", "--timeout", "0"}, "not '0'"},
        {"check --timeout -1", "", nullptr, {"check", "--timeout", "-1"}, "not '-1'"},
        {"run --timeout 1e10", "", nullptr, {"run", "--timeout", "1e10"}, "not '1e10'"},
        {"run --timeout inf", "", nullptr, {"run", "--timeout", "inf"}, "not 'inf'"},
        // The result file's target, checked before the first run.
        {"result file in a missing folder", "", nullptr, {"run", "--json", "/nonexistent-folder/r.json"},
         "suite run: cannot write /nonexistent-folder/r.json: No such file or directory"},
        {"result file on a folder", "", nullptr, {"run", "--json", "/tmp"}, "suite run: cannot write /tmp: Is a directory"},
    };
}

INSTANTIATE_TEST_SUITE_P(Inputs, Refused, ::testing::ValuesIn(bad_inputs()),
                         [](const ::testing::TestParamInfo<BadInput>& param) {
                             // The file prefix keeps names apart where the description repeats:
                             // "case twice" gives table_case_twice and result_case_twice.
                             // GoogleTest requires unique names.
                             std::string name = std::string(param.param.file) + "_";
                             for (const char* p = param.param.what; *p != '\0'; ++p) {
                                 // GoogleTest names may hold only letters, digits and underscores,
                                 // so "status -1" becomes "status__1". The cast is needed because
                                 // isalnum is undefined for negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Folders where files belong are refused with the system's reason.
TEST(Refused, AFolderWhereAFileBelongs) {
    // TEST uses Refused only as a suite name and does not derive from the fixture, so these tests
    // make their own folder.
    TempDir dir;
    const std::string folder = dir.path().string();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"compare", folder, folder},
             {"check", "--table", folder, "--case", "c", "--program", suite::testing::fake_program}}) {
        const auto r = suite_command(args);
        EXPECT_EQ(r.status, 2) << r.err;
        // On Linux a folder can be opened for reading and fails only at the read, so this reason
        // also shows that errors after a successful open are reported.
        EXPECT_NE(r.err.find("cannot read " + folder + ": Is a directory"), std::string::npos) << r.err;
    }
}

// A file of configurations and a file to record are refused, as every
// other input, with the system's reason why they could not be read.
TEST(Refused, AFileThatCannotBeReadWithTheSystemsReason) {
    TempDir dir;
    const std::string missing = (dir.path() / "missing.json").string();
    const std::string folder = dir.path().string();
    const std::string store = (dir.path() / "h.db").string();
    // Pairs a command with the whole of its expected standard error, including the subcommand
    // prefix and the final newline.
    const std::vector<std::pair<std::vector<std::string>, std::string>> commands{
        {{"run", "--size", "test", "--configs", missing},
         "suite run: cannot read " + missing + ": No such file or directory\n"},
        {{"run", "--size", "test", "--configs", folder}, "suite run: cannot read " + folder + ": Is a directory\n"},
        {{"history", "add", missing, "--db", store},
         "suite history add: cannot read " + missing + ": No such file or directory\n"},
        {{"history", "add", folder, "--db", store},
         "suite history add: cannot read " + folder + ": Is a directory\n"}};
    for (const auto& [args, err] : commands) {
        const auto r = suite_command(args);
        EXPECT_TRUE(r.exited) << args[0];
        EXPECT_EQ(r.status, 2) << args[0];
        // Compares for equality, unlike the substring searches elsewhere, so an extra line of
        // output would fail the test.
        EXPECT_EQ(r.err, err) << args[0];
    }
}

// JSON allows numbers that no double holds; such a file is refused like any
// other unusable one, naming the file, rather than ending the runner with an
// uncaught library exception.
TEST(Refused, ANumberBeyondTheRangeOfADouble) {
    TempDir dir;
    // Written as raw text because a json value could not carry the number: 1e999 is beyond the
    // largest double, about 1.8e308, and would become infinity, which dump() writes as null.
    const std::string table = dir.write("p.json", R"({"program": "p", "cases": [{"name": "c", "timeout": 1e999}]})").string();
    // The other required fields can be left out, since parsing fails before fields are looked at.
    const std::string manifest = dir.write("suite-manifest.json", R"({"manifest_version": 2e400})").string();
    const std::string result = dir.write("r.json", R"({"format": "suite-run", "format_version": -1e999})").string();
    // Pairs a command with the file its message must name. The run command is given only the build
    // folder and finds the manifest there itself.
    const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
        {{"check", "--table", table, "--case", "c", "--program", suite::testing::fake_program}, table},
        {{"run", "--build-dir", dir.path().string(), "--size", "test"}, manifest},
        {{"compare", result, result}, result},
    };
    for (const auto& [args, named] : commands) {
        const auto r = suite_command(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(named + ": cannot read its JSON: "), std::string::npos) << r.err;
        // This wording comes from nlohmann::json's own out-of-range error, so a change of library
        // version could alter it.
        EXPECT_NE(r.err.find("number overflow"), std::string::npos) << r.err;
    }
}

}  // namespace
