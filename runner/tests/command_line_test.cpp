// The command line as a newcomer meets it: arguments the parser refuses are
// told in the suite's own voice, on one line with status 2, naming the option
// as it can be written; `check` of a program that cannot start is refused
// once; every line of --help fits the suite's text width.
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "analysis/compare.hpp"
#include "model/number_format.hpp"
#include "output/comparison_text.hpp"
#include "output/exporters.hpp"
#include "output/history_text.hpp"
#include "result_fixture.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using suite::testing::suite_command;
using suite::testing::lines_of;
using suite::testing::words_of;
using suite::testing::TempDir;

struct Refusal {
    std::vector<std::string> args;
    std::string err;  // the whole of standard error
};

// Each kind of slip the parser catches, and the line it earns. The options'
// names, sets and bounds are those the commands declare; nothing here needs a
// file to exist, since the arguments are refused before any is read.
const std::vector<Refusal> refusals{
    // A required option or positional left out; with a check, what it needs.
    {{"report", "r.json"}, "suite report: -o/--output is required; see suite report --help\n"},
    {{"export", "r.json"}, "suite export: --format is required: one of bmf, custom-smaller, gbench, csv\n"},
    {{"compare"}, "suite compare: FILES is required; see suite compare --help\n"},
    {{"merge", "-o", "all.json"}, "suite merge: FILE is required; see suite merge --help\n"},
    // An option without its value.
    {{"run", "--size"}, "suite run: --size needs one of test, default, large, heavy\n"},
    {{"compare", "a.json", "--metric"}, "suite compare: --metric needs one of wall, cpu, rss, instructions, cycles\n"},
    {{"report", "r.json", "-o"}, "suite report: -o/--output needs a value\n"},
    // A value not in the set, in either spelling of the option.
    {{"export", "--format", "xml", "r.json"},
     "suite export: --format needs one of bmf, custom-smaller, gbench, csv, not 'xml'\n"},
    {{"run", "--size=huge"}, "suite run: --size needs one of test, default, large, heavy, not 'huge'\n"},
    {{"merge", "a.json", "-o", "b.json", "--policy", "keep"},
     "suite merge: --policy needs one of reject, replace, append, not 'keep'\n"},
    // Out of range, including numbers that are no number and a negative one
    // (a value, not an unknown option).
    {{"run", "--runs", "0"}, "suite run: --runs needs a whole number from 1 to 100000, not '0'\n"},
    {{"run", "--cpu", "-1"}, "suite run: --cpu needs a whole number from 0 to 1023, not '-1'\n"},
    {{"compare", "a.json", "--threshold", "11"}, "suite compare: --threshold needs a number from 0 to 10, not '11'\n"},
    {{"run", "--threshold", "nan"}, "suite run: --threshold needs a number from 0 to 10, not 'nan'\n"},
    {{"run", "--min-time", "-0.5"}, "suite run: --min-time needs a number from 0 to 1000000, not '-0.5'\n"},
    // Of the wrong type.
    {{"run", "--warmups", "two"}, "suite run: --warmups needs a whole number from 0 to 100000, not 'two'\n"},
    {{"run", "--seed", "-1"}, "suite run: --seed needs a whole number from 0 to 18446744073709551615, not '-1'\n"},
    {{"run", "--seed", "x7"}, "suite run: --seed needs a whole number from 0 to 18446744073709551615, not 'x7'\n"},
    {{"run", "--repeat", "0"}, "suite run: --repeat needs a whole number from 1 to 1000, not '0'\n"},
    {{"run", "--precision", "2"}, "suite run: --precision needs a number above 0 and below 1, not '2'\n"},
    {{"compare", "a.json", "--drift", "-0.1"}, "suite compare: --drift needs a number from 0 to 10, not '-0.1'\n"},
    // Beyond what the option holds: refused, never taken as the largest value.
    // (Here and below, a build that is not there: a value let through ends
    // the run at once, not after every program has run.)
    {{"run", "--build-dir", "no-build", "--seed", "18446744073709551616"},
     "suite run: --seed needs a whole number from 0 to 18446744073709551615, not '18446744073709551616'\n"},
    {{"run", "--build-dir", "no-build", "--seed", "99999999999999999999999"},
     "suite run: --seed needs a whole number from 0 to 18446744073709551615, not '99999999999999999999999'\n"},
    // A value that would mean the option was not given at all.
    {{"run", "--build-dir", "no-build", "--precision", "0"},
     "suite run: --precision needs a number above 0 and below 1, not '0'\n"},
    {{"run", "--build-dir", "no-build", "--control", ""},
     "suite run: --control needs the name of a --config, not ''\n"},
    {{"history", "show", "--control", ""}, "suite history show: --control needs a configuration's name, not ''\n"},
    {{"history", "add", "a.json", "--control", ""},
     "suite history add: --control needs a configuration's name, not ''\n"},
    // The timeout's and the tolerance's own checks.
    {{"check", "--timeout", "inf", "--table", "t", "--case", "c", "--program", "p"},
     "suite check: --timeout needs a number of seconds above 0 and at most 604800 (a week), not 'inf'\n"},
    {{"run", "--timeout", "1e10"},
     "suite run: --timeout needs a number of seconds above 0 and at most 604800 (a week), not '1e10'\n"},
    {{"run", "--tolerance", "1"},
     "suite run: --tolerance needs a relative difference of at least 0 and below 1 (1e-9: one part in a billion), "
     "not '1'\n"},
    {{"check", "--tolerance", "abc", "--table", "t", "--case", "c", "--program", "p"},
     "suite check: --tolerance needs a relative difference of at least 0 and below 1 (1e-9: one part in a billion), "
     "not 'abc'\n"},
    // Unknown options, long and short, of a command and of the command line;
    // an unknown one is named even when something else is missing too.
    // A command of a command: named in full, its own options listed.
    {{"history", "check", "--db", "h.db", "--within", "0"},
     "suite history check: --within needs a whole number from 1 to 1000, not '0'\n"},
    {{"history", "add", "--revison", "r1", "a.json"},
     "suite history add: unknown option '--revison' (did you mean '--revision'?); its options: --help, --db, "
     "--revision, --repository, --as-given, --order, --label, --control\n"},
    {{"history", "export", "--format", "xml"}, "suite history export: --format needs one of bmf, csv, not 'xml'\n"},
    // Each export command has its own formats: a shape of results is none of the history's.
    {{"history", "export", "--format", "gbench"},
     "suite history export: --format needs one of bmf, csv, not 'gbench'\n"},
    {{"report", "--metirc", "wall"},
     "suite report: unknown option '--metirc' (did you mean '--metric'?); its options: --help, --output, "
     "--across-machines, --metric, --threshold\n"},
    {{"report", "-x", "r.json"},
     "suite report: unknown option '-x'; its options: --help, --output, --across-machines, --metric, --threshold\n"},
    {{"--bogus"}, "suite: unknown option '--bogus'; its options: --help, --version\n"},
    // Unknown commands, and arguments no command takes.
    {{"frobnicate"}, "suite: unknown command 'frobnicate'; commands: check, run, compare, report, export, merge, "
                     "history, explain, bisect, builds\n"},
    {{"mrege"}, "suite: unknown command 'mrege' (did you mean 'merge'?); commands: check, run, compare, report, "
                "export, merge, history, explain, bisect, builds\n"},
    {{"check", "extra", "--table", "t", "--case", "c", "--program", "p"},
     "suite check: unexpected argument 'extra'; see suite check --help\n"},
    {{"run", "eratos", "dendra"}, "suite run: unexpected arguments 'eratos', 'dendra'; see suite run --help\n"},
    // What was typed is quoted as text, never as a control sequence.
    {{"run", "--size", "\x1b[2J"}, "suite run: --size needs one of test, default, large, heavy, not '\\x1b[2J'\n"},
};

// What the options of verdicts over time need of the run, refused once the
// build's configurations are known.
const std::vector<Refusal> run_refusals{
    {{"run", "--size", "test", "--config", "a", "--config", "b", "--control", "c"},
     "suite run: --control 'c' is none of the run's configurations\n"},
    {{"run", "--size", "test", "--control", "a", "--config", "a"},
     "suite run: --control needs two configurations at least (--config)\n"},
    {{"run", "--size", "test", "--precision", "0.01"},
     "suite run: --precision needs two configurations at least (--config)\n"},
    {{"run", "--size", "test", "--max-time", "5"}, "suite run: --max-time limits --precision, which was not given\n"},
};

// Each command, given a file that is not there, refuses it in its own name:
// the command chosen is the command run, never another one.
const std::vector<Refusal> command_refusals{
    {{"check", "--table", "no-such.json", "--case", "c", "--program", "p"},
     "suite: cannot read no-such.json: No such file or directory\n"},
    {{"run", "--build-dir", "no-such-build"},
     "suite run: no manifest at no-such-build/suite-manifest.json (is no-such-build a configured build "
     "directory?)\n"},
    {{"compare", "no-such.json"}, "suite compare: cannot read no-such.json: No such file or directory\n"},
    {{"report", "-o", "no-such.html", "no-such.json"},
     "suite report: cannot read no-such.json: No such file or directory\n"},
    {{"export", "--format", "csv", "no-such.json"},
     "suite export: cannot read no-such.json: No such file or directory\n"},
    {{"merge", "-o", "no-such-merged.json", "no-such.json"},
     "suite merge: cannot read no-such.json: No such file or directory\n"},
    {{"history", "show", "--db", "no-such.db"}, "suite history: the history store no-such.db does not exist\n"},
};

TEST(CommandLine, RefusalsSpeakTheSuitesVoiceOnOneLine) {
    std::vector<Refusal> all = refusals;
    all.insert(all.end(), run_refusals.begin(), run_refusals.end());
    all.insert(all.end(), command_refusals.begin(), command_refusals.end());
    for (const auto& refusal : all) {
        const auto r = suite_command(refusal.args);
        const std::string given = suite::joined(refusal.args, " ");
        EXPECT_TRUE(r.exited) << given;
        EXPECT_EQ(r.status, 2) << given;
        EXPECT_EQ(r.err, refusal.err) << given;
        EXPECT_EQ(r.out, "") << given;
    }
}

// A pin to a processor this process may not run on would fail every run:
// refused before the build is even read, naming those it may run on. The
// suite is started from this thread with its affinity narrowed to one
// processor, as taskset would, so that the list is known.
TEST(CommandLine, RunRefusesAProcessorItMayNotRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) {
        ++first;
    }
    ASSERT_LT(first, 1023);
    TempDir dir;  // no build in it: a pin let through is refused for want of one
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    for (const int cpu : {first + 1, 1023}) {
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const pid_t pid = suite::testing::spawn_suite(
            {"run", "--build-dir", dir.path().string(), "--size", "test", "--cpu", std::to_string(cpu)},
            dir.path() / "out", dir.path() / "err");
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << cpu;
        EXPECT_EQ(WEXITSTATUS(status), 2) << cpu;
        EXPECT_EQ(suite::testing::file_text(dir.path() / "err"),
                  "suite run: --cpu must name a processor this process may run on (" + std::to_string(first) +
                      "), not " + std::to_string(cpu) + "\n");
        EXPECT_EQ(suite::testing::file_text(dir.path() / "out"), "") << cpu;
    }
}

// A program that cannot be started is refused before any run, once, with
// the system's reason; a program that runs and fails is still a failure.
TEST(CommandLine, CheckRefusesAProgramItCannotStart) {
    TempDir dir;
    const json table = {{"program", "p"},
                        {"cases", {{{"name", "c"}, {"args", {"print", "ok\n"}}, {"stdout", "ok\n"}}}}};
    const std::string table_path = dir.write("p.json", table.dump()).string();
    const std::string missing = (dir.path() / "missing").string();
    const std::string not_executable = dir.write("plain.txt", "text").string();
    const struct {
        std::string program;
        int status;
        std::string err;
    } rows[] = {
        {missing, 2, "suite check: cannot start " + missing + ": No such file or directory\n"},
        {not_executable, 2, "suite check: cannot start " + not_executable + ": Permission denied\n"},
        {suite::testing::fake_program, 0, ""},
    };
    for (const auto& row : rows) {
        const auto r = suite_command({"check", "--table", table_path, "--case", "c", "--program", row.program});
        EXPECT_EQ(r.status, row.status) << row.program << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, row.err) << row.program;
        if (row.status == 2) {
            EXPECT_EQ(r.out, "") << row.program;
        }
    }
}

TEST(CommandLine, EveryHelpLineFitsTheTextWidth) {
    for (const std::string command : {"", "check", "run", "compare", "report", "export", "merge"}) {
        const auto r = suite_command(command.empty() ? std::vector<std::string>{"--help"}
                                                     : std::vector<std::string>{command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_GT(lines_of(r.out).size(), 4u) << command;
        for (const auto& line : lines_of(r.out)) {
            EXPECT_LE(line.size(), 100u) << command << ": " << line;
        }
    }
    // A wrapped description keeps every word, in order.
    const std::string help = words_of(suite_command({"check", "--help"}).out);
    EXPECT_NE(help.find("--tolerance FLOAT:REL Accept numbers in the output of the floating-point programs (tagged "
                        "float) that differ from the expected ones by at most this relative amount, e.g. 1e-9 for a "
                        "fast-math build; such cases are reported as verified within tolerance, never as exact"),
              std::string::npos)
        << help;
    const std::string commands = words_of(suite_command({"--help"}).out);
    EXPECT_NE(commands.find("compare Compare configurations: those of one interleaved run, or of several result "
                            "files (baseline first)"),
              std::string::npos)
        << commands;
}

// The commands the parser knows, as its refusal of an unknown one lists them.
std::vector<std::string> registered_commands() {
    const std::string err = suite_command({"no-such-command"}).err;
    const std::string lead = "; commands: ";
    std::vector<std::string> names;
    std::istringstream list(err.substr(err.find(lead) + lead.size()));
    for (std::string name; std::getline(list >> std::ws, name, ',');) {
        names.push_back(name.substr(0, name.find('\n')));
    }
    return names;
}

// Every command, and every export format of both export commands, is named
// in --help with its line of help, and each command's own --help works: no
// name is offered by the parser and missing from the help, or run by way of
// another command's.
TEST(CommandLine, HelpNamesEveryCommandAndExportFormat) {
    const auto commands = registered_commands();
    EXPECT_EQ(commands.size(), 10u) << suite::joined(commands, ",");
    const std::string help = words_of(suite_command({"--help"}).out);
    for (const auto& command : commands) {
        EXPECT_NE(help.find(" " + command + " "), std::string::npos) << command;
        const auto own = suite_command({command, "--help"});
        EXPECT_EQ(own.status, 0) << command;
        EXPECT_NE(own.out.find("Usage: suite " + command + " "), std::string::npos) << command << own.out;
    }
    const std::string history = words_of(suite_command({"history", "--help"}).out);
    for (const std::string command : {"add", "show", "check", "report", "export"}) {
        EXPECT_NE(history.find(" " + command + " "), std::string::npos) << command;
        EXPECT_EQ(suite_command({"history", command, "--help"}).status, 0) << command;
    }
    const auto formats_named = [](const std::vector<std::string>& args, const auto& formats) {
        const std::string text = words_of(suite_command(args).out);
        EXPECT_NE(text.find("--format TEXT:{" + suite::joined(suite::format_names(formats), ",") + "} REQUIRED"),
                  std::string::npos)
            << text;
        for (const auto& format : formats) {
            EXPECT_NE(text.find(std::string(format.name) + " (" + words_of(format.help) + ")"), std::string::npos)
                << format.name << " in: " << text;
        }
    };
    formats_named({"export", "--help"}, suite::export_formats());
    formats_named({"history", "export", "--help"}, suite::history_export_formats());
}

struct RangedOption {
    std::vector<std::string> command;  // as --help is asked of it
    std::string option;
    std::vector<std::string> rest;  // ends the command at once once the value is taken
};

// The range --help shows of an option: its bounds as written and whether
// each is included ("[0 - 10]") or not ("(0 - 1)").
struct ShownRange {
    std::string low, high;
    bool inclusive = false;
};

ShownRange shown_range(const RangedOption& o) {
    std::vector<std::string> args = o.command;
    args.push_back("--help");
    const std::string help = words_of(suite_command(args).out);
    const std::regex range(o.option + R"( [A-Z]+:([\[(])(\S+) - (\S+)([\])]))");
    std::smatch m;
    if (!std::regex_search(help, m, range)) {
        ADD_FAILURE() << o.option << " shows no range in: " << help;
        return {};
    }
    EXPECT_EQ(m[1] == "[", m[4] == "]") << o.option;
    return {m[2], m[3], m[1] == "["};
}

std::string bound_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Whether the option's check took the value (the command may still refuse
// on other grounds: a missing build or file).
bool check_takes(const RangedOption& o, const std::string& value) {
    std::vector<std::string> args = o.command;
    args.insert(args.end(), o.rest.begin(), o.rest.end());
    args.insert(args.end(), {o.option, value});
    const auto r = suite_command(args);
    EXPECT_TRUE(r.exited) << value;
    return r.err.find(o.option + " needs a ") == std::string::npos;
}

// What --help says an option's range is, the check takes: both ends when
// it shows them included, neither when excluded, nothing beyond them. A
// help that shows --precision as [0 - 1] while 1 is refused fails here.
TEST(CommandLine, RangesInHelpAreThoseTheChecksTake) {
    TempDir dir;
    const std::string build = (dir.path() / "no-build").string(), file = (dir.path() / "none.json").string();
    const std::string db = (dir.path() / "none.db").string();
    const std::vector<std::string> run{"--build-dir", build};
    const std::vector<RangedOption> options{
        {{"run"}, "--runs", run},      {{"run"}, "--warmups", run},    {{"run"}, "--min-time", run},
        {{"run"}, "--max-runs", run},  {{"run"}, "--repeat", run},     {{"run"}, "--precision", run},
        {{"run"}, "--max-time", run},  {{"run"}, "--cpu", run},        {{"run"}, "--threshold", run},
        {{"compare"}, "--threshold", {file}},
        {{"compare"}, "--drift", {file}},
        {{"report"}, "--threshold", {"-o", (dir.path() / "r.html").string(), file}},
        {{"history", "show"}, "--last", {"--db", db}},
        {{"history", "show"}, "--threshold", {"--db", db}},
        {{"history", "check"}, "--within", {"--db", db}},
        {{"explain"}, "--share", {file}},
        {{"explain"}, "--rows", {file}},
        {{"explain"}, "--runs", {file}},
    };
    for (const auto& o : options) {
        const ShownRange shown = shown_range(o);
        if (shown.low.empty()) {
            continue;
        }
        const double low = std::stod(shown.low), high = std::stod(shown.high);
        const std::string label = suite::joined(o.command, " ") + " " + o.option + " ";
        EXPECT_EQ(check_takes(o, shown.low), shown.inclusive) << label << shown.low;
        EXPECT_EQ(check_takes(o, shown.high), shown.inclusive) << label << shown.high;
        EXPECT_FALSE(check_takes(o, bound_text(low - 1))) << label << "below";
        EXPECT_FALSE(check_takes(o, bound_text(high + 1))) << label << "above";
        if (!shown.inclusive) {
            EXPECT_TRUE(check_takes(o, bound_text((low + high) / 2))) << label << "within";
        }
    }
}

// The help of --tag names every tag that a case table of this build has.
TEST(CommandLine, TagHelpNamesEveryTagOfTheBuild) {
    const auto manifest_path = std::filesystem::path(suite::testing::suite_binary).parent_path().parent_path() /
                               "suite-manifest.json";
    if (!std::filesystem::exists(manifest_path)) {
        GTEST_SKIP() << "no programs in this build";
    }
    std::set<std::string> tags;
    const json manifest = json::parse(suite::testing::file_text(manifest_path));
    for (const auto& program : manifest["programs"]) {
        const json table = json::parse(suite::testing::file_text(program["table"].get<std::string>()));
        for (const auto& tag : table.value("tags", json::array())) {
            tags.insert(tag.get<std::string>());
        }
    }
    const std::string help = words_of(suite_command({"run", "--help"}).out);
    const auto from = help.find("--tag ");
    const std::string tag_help = help.substr(from, help.find(" --", from + 1) - from);
    for (const auto& tag : tags) {
        const bool named = tag_help.find(" " + tag + ",") != std::string::npos ||
                           tag_help.find(" " + tag + " ") != std::string::npos;
        EXPECT_TRUE(named) << tag << " in: " << tag_help;
    }
}

// The header of a compared file counts its runs in words that agree with
// the count.
TEST(CommandLine, ComparisonHeaderCountsRuns) {
    for (const auto& [runs, says] : std::vector<std::pair<int, std::string>>{
             {1, "r.json: 2026-12-16T15:00:00Z, size default, 1 run\n"},
             {3, "r.json: 2026-12-16T15:00:00Z, size default, 3 runs\n"}}) {
        suite::RunReport report = suite::testing::fixture_report();
        report.results.erase(report.results.begin() + 1);  // its failed case
        report.metadata.runs = runs;
        const std::vector<suite::NamedReport> files{{&report, "r.json"}};
        std::ostringstream out;
        suite::print_comparison(suite::compare_reports(files), files, false, out);
        EXPECT_EQ(out.str().rfind(says, 0), 0u) << out.str();
    }
}

}  // namespace
