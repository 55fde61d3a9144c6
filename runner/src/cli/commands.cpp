// suite: runs the workload programs and verifies every run against its case.
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

#include "analysis/gate.hpp"
#include "cli/bisect_command.hpp"
#include "cli/builds_command.hpp"
#include "cli/explain_command.hpp"
#include "cli/help_format.hpp"
#include "cli/history_command.hpp"
#include "cli/option_checks.hpp"
#include "cli/option_errors.hpp"
#include "cli/result_commands.hpp"
#include "cli/run_view.hpp"
#include "cli/suggest.hpp"
#include "measure/process.hpp"
#include "measure/tolerant_match.hpp"
#include "measure/verify.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "plan/case_table.hpp"
#include "output/exporters.hpp"
#include "store/file_output.hpp"
#include "output/html_report.hpp"
#include "output/text_table.hpp"
#include "model/verification_status.hpp"

namespace {

// The first three texts have no default because add_check marks their options as required; the
// parser refuses a command line without them.
struct CheckOptions {
    std::string table_path;
    std::string case_name;
    std::string program;
    double timeout_s = 0;  // 0: the case's own
    double tolerance = 0;
};

// A case name that the table does not have: says which it has, and the
// likeliest one meant.
int refuse_unknown_case(const suite::CaseTable& table, const CheckOptions& o) {
    // The names serve twice, for the suggestion and for the full list. The message goes through
    // terminal_line as a whole, since it repeats the path and the case name as they were typed.
    std::vector<std::string> names;
    for (const auto& known : table.cases) {
        names.push_back(known.name);
    }
    std::cerr << suite::terminal_line("suite check: " + o.table_path + " has no case '" + o.case_name + "'" +
                                      suite::did_you_mean(o.case_name, names) + "; its cases: " +
                                      (names.empty() ? "none" : suite::joined(names, ", ")))
              << "\n";
    // 2 and not 1, because no program ran and so nothing was found to be wrong with its output.
    return 2;
}

// A failed verdict is reported before the tolerance is considered. Plain "ok" means that the match
// did not need the tolerance; otherwise both the allowed and the largest found difference are
// told, so that such a pass cannot be taken for an exact one.
std::string check_status(const suite::Verdict& verdict, double tolerance) {
    if (!verdict.ok) {
        return "FAILED";
    }
    if (!verdict.within_tolerance) {
        return "ok";
    }
    return "ok within tolerance " + suite::tolerance_text(tolerance) + " (largest relative difference " +
           suite::tolerance_text(verdict.distance) + ")";
}

// The program's output is shown with its own lines, but nothing in it
// reaches the terminal as a control sequence.
void print_failure(const suite::Verdict& verdict, const suite::RunResult& run) {
    std::cout << "  " << suite::terminal_line(verdict.reason) << "\n";
    // The count is the figure the run reports for the whole stream, while the text is cut by
    // truncated() with a limit of 4000. The count can therefore be larger than what is printed
    // below it.
    std::cout << "  standard output (" << suite::counted(static_cast<long>(run.out_bytes), "byte") << "):\n"
              << suite::terminal_text(suite::truncated(run.out, 4000)) << "\n";
    std::cout << "  standard error (" << suite::counted(static_cast<long>(run.err_bytes), "byte") << "):\n"
              << suite::terminal_text(suite::truncated(run.err, 4000)) << "\n";
}

// `suite check`: one case of one table against one binary; the unit of the
// CTest case tests. Exit status 0 when the run matches, 1 when it does not,
// 2 when the table or the arguments are unusable or the program cannot be
// started: no case expects that, and nothing ran, so it is a refusal.
int check(const CheckOptions& o) {
    // There is no handler here: an exception from loading the table, or from any later step,
    // reaches run_command below, which reports it and gives status 2.
    const suite::CaseTable table = suite::load_case_table(o.table_path);
    const suite::Case* c = table.find(o.case_name);
    if (c == nullptr) {
        return refuse_unknown_case(table, o);
    }
    suite::RunRequest request;
    request.program = o.program;
    request.args = c->args;
    // A timeout given on the command line wins over the case's own. With --timeout 2.5 and a case
    // of 10 seconds the limit is 2.5; without the option the 0 in o selects 10.
    request.timeout_s = o.timeout_s > 0 ? o.timeout_s : c->timeout_s;
    request.memory_limit_mb = c->memory_limit_mb;
    // Has to be done before the run, as it completes the request that run_process is given. The
    // tolerance passes through output_tolerance together with the table, because it does not apply
    // to the programs of all tables alike.
    suite::expect_output_of(request, *c, suite::output_tolerance(table, o.tolerance));
    const suite::RunResult run = suite::run_process(request);
    // Looked at before verifying: a program that was not started has no output or exit status to
    // compare with the case.
    if (!run.spawn_error.empty()) {
        std::cerr << suite::terminal_line("suite check: " + run.spawn_error) << "\n";
        return 2;
    }
    const suite::Verdict verdict = suite::verify(*c, run);
    const std::string end = suite::describe_end(run) + ", " + suite::format_seconds(run.wall_s);
    // The line with the status is printed for passes and failures alike. Only a failure goes on to
    // show the reason and both output streams.
    std::cout << suite::terminal_line(table.program + "/" + c->name + ": " + check_status(verdict, o.tolerance) +
                                      " (" + end + ")")
              << "\n";
    if (!verdict.ok) {
        print_failure(verdict, run);
        return 1;
    }
    return 0;
}

// Shared by check and run, so that the option reads the same in both.
const char* const tolerance_help =
    "Accept numbers in the output of the floating-point programs (tagged float) that differ from the expected "
    "ones by at most this relative amount, e.g. 1e-9 for a fast-math build; such cases are reported as verified "
    "within tolerance, never as exact";

// The metric is kept as the text the parser accepted. run_report turns it into a metric when it
// fills the suite::ReportOptions that the report itself takes.
struct ReportCommandOptions {
    std::vector<std::string> files;
    std::string output;
    bool across_machines = false;
    std::string metric = "cpu";
    double threshold = 0.01;
};

struct ExportCommandOptions {
    std::string format;
    std::vector<std::string> files;
    std::string output;
};

struct MergeCommandOptions {
    std::vector<std::string> files;
    std::string output;
    // The default has to be one of the choices add_merge declares. With reject, files that overlap
    // are not combined unless the user chooses a way to do it.
    std::string policy = "reject";
};

// Where the parser puts every command's options; only the chosen command's
// are read.
struct CommandLine {
    CheckOptions check;
    suite::RunOptions run;
    // Kept apart from run because suite::run_command takes the gate as an argument of its own.
    suite::RunGateOptions run_gate;
    suite::CompareCommandOptions compare;
    ReportCommandOptions report;
    // The underscore is needed, as export is a keyword of C++.
    ExportCommandOptions export_;
    MergeCommandOptions merge;
    suite::HistoryOptions history;
    suite::ExplainCommandOptions explain;
    suite::BisectCommandOptions bisect;
    suite::BuildsOptions builds;
};

// The metrics a verdict between configurations may be based on.
const std::vector<std::string> verdict_metrics{"wall", "cpu", "rss", "instructions", "cycles"};

// Shared by run, compare, report and explain, which pass the field of their own options. The
// default shown in the help is the value that field holds when this is called.
void add_threshold(CLI::App& cmd, double& threshold) {
    cmd.add_option("--threshold", threshold, "Smallest relative change a verdict may report (0.01: 1%)")
        ->check(suite::relative_threshold())
        ->capture_default_str();
}

// All add_ functions bind options to fields inside line, so line must stay in place and alive
// until the parse is over.
void add_check(CLI::App* cmd, CommandLine& line) {
    CheckOptions& o = line.check;
    cmd->add_option("--table", o.table_path, "Case table (JSON)")->required();
    cmd->add_option("--case", o.case_name, "Name of the case")->required();
    cmd->add_option("--program", o.program, "Program binary to run")->required();
    cmd->add_option("--timeout", o.timeout_s, "Timeout in seconds (default: the case's own)")
        ->check(suite::timeout_seconds());
    cmd->add_option("--tolerance", o.tolerance, tolerance_help)->check(suite::relative_tolerance());
}

// The options of `run` come in three groups, declared in the order --help
// lists them: what runs, how it is measured and recorded, and the limits
// and the display.
void add_run_selection(CLI::App& cmd, suite::RunOptions& o) {
    cmd.add_option("--size", o.size, "Size class of the cases to run")
        ->check(suite::one_of(suite::size_classes()))
        ->capture_default_str();
    // The default depends on other options, so it is told in words and not captured from o. The
    // same holds for --warmups and --min-time.
    cmd.add_option("--runs", o.runs,
                   "Counted runs per case (default 5, 10 when several configurations are compared, 1 when "
                   "instructions are measured)")
        ->check(suite::within(suite::option_ranges::runs));
    cmd.add_option("--warmups", o.warmups,
                   "Warm-up runs per case, not counted (default 1, or 0 when instructions are measured)")
        ->check(suite::within(suite::option_ranges::warmups));
    cmd.add_option("--program", o.programs, "Run this program (repeatable; run in the order given)");
    cmd.add_option("--tag", o.tags,
                   "Run every program whose case table has this tag, e.g. alloc, float, integer, sieve, text "
                   "(repeatable)");
    cmd.add_option("--build-dir", o.build_dir,
                   "Build whose programs to run (default: the build this suite binary belongs to)");
    cmd.add_option("--env", o.env, "NAME=VALUE set for every run, e.g. LD_PRELOAD=... (repeatable)");
    cmd.add_option("--config", o.configs,
                   "A configuration to measure, 'NAME' or 'NAME: [BUILD_DIR] [VAR=VALUE]...', or built by the "
                   "suite from a recipe: 'NAME: build.cxx=clang++ build.cxxflags=\"-O3 -g\" [VAR=VALUE]...' "
                   "(keys cxx, cxxflags, ldflags, type, rev, repo) (repeatable; the first is the baseline; all run "
                   "interleaved, round by round)");
    // Values of --config and of --configs land in separate fields, and their order among each
    // other is lost there. The callback set in add_run recovers it.
    cmd.add_option("--configs", o.config_file,
                   "JSON file of configurations: {\"configurations\": [{\"name\", \"build_dir\" or \"build\", "
                   "\"env\"}, ...], \"matrix\": [...]} "
                   "(in the place given among --config; the first configuration given is the baseline)");
}

// How many --config came before --configs (none when it was not given): the
// parser keeps each option's values apart, but the baseline is whichever
// configuration came first.
std::size_t configs_before_file(const CLI::App& cmd) {
    // Counts along the command line. For --config a --configs FILE --config b it stops at FILE
    // with 1, so the file's configurations belong after a and before b, and a is the baseline.
    std::size_t before = 0;
    // parse_order gives the options in the order they were met on the command line, with repeated
    // ones appearing again.
    for (const CLI::Option* option : cmd.parse_order()) {
        // check_lname compares the whole long name, so "config" does not match --configs nor the
        // other way round. Reaching the file ends the count, and any --config after it does not
        // matter.
        if (option->check_lname("configs")) {
            return before;
        }
        before += option->check_lname("config") ? 1 : 0;
    }
    // Also the answer when there were --config items but no file: the place has no meaning then.
    return 0;
}

void add_run_measurement(CLI::App& cmd, suite::RunOptions& o) {
    cmd.add_option("--min-time", o.min_time_s,
                   "Add rounds until each configuration's counted runs of a case took this many seconds "
                   "(default 1, or 0 when --runs is given or instructions are measured)")
        ->check(suite::within(suite::option_ranges::min_time));
    // Here the default is a fixed number, so it can be captured for the help, unlike that of
    // --min-time above.
    cmd.add_option("--max-runs", o.max_runs, "Most counted runs per case that --min-time may reach")
        ->check(suite::within(suite::option_ranges::max_runs))
        ->capture_default_str();
    cmd.add_option("--control", o.control,
                   "Name of a --config that every case includes as a reference, so that files recorded apart "
                   "are compared on ratios to it (recorded)")
        ->check(suite::nonempty("the name of a --config"));
    cmd.add_option("--repeat", o.repeat,
                   "Run the counted rounds as this many blocks, each a pass over all the cases, so that a "
                   "verdict must hold across blocks (they share --runs and --max-runs, one run each at least)")
        ->check(suite::within(suite::option_ranges::repeat))
        ->capture_default_str();
    cmd.add_option("--precision", o.precision,
                   "Add rounds to a case until its ratio is known within +-this (0.01: 1%), or is settled beyond "
                   "the threshold, or --max-runs or --max-time is reached")
        ->check(suite::within(suite::option_ranges::precision));
    cmd.add_option("--max-time", o.max_time_s, "With --precision: most seconds of counted runs per case")
        ->check(suite::within(suite::option_ranges::max_time));
    cmd.add_option("--cpu", o.cpu, "Pin the measured programs to this processor (recorded)")
        ->check(suite::within(suite::option_ranges::cpu));
    // Takes the full list of verdict metrics, the same as compare and explain, so that a metric
    // used for a run can be asked for again when its file is read.
    suite::add_choice(cmd, "--metric", o.metric, "What verdicts between configurations are based on",
                      suite::metric_choices(verdict_metrics))
        ->capture_default_str();
    add_threshold(cmd, o.threshold);
    cmd.add_option("--seed", o.seed, "Seed of the shuffled order within rounds (default: a fresh one, recorded)")
        ->check(suite::seed_number());
    cmd.add_option("--json", o.json_path,
                   "Write every sample, the summary and the metadata to FILE (a regular file; each finished "
                   "case is also kept in FILE.journal until FILE is written)");
    cmd.add_option("--history", o.history,
                   "Record the result file (--json) in this history store once the run has finished: an SQLite "
                   "file (PATH or sqlite:PATH) or postgresql://...");
    cmd.add_option("--resume", o.resume,
                   "Continue the stopped or killed run of --json FILE from FILE.journal: the cases not finished, "
                   "with the run's own options, seed and configurations; refused if its build changed");
    suite::add_choice(cmd, "--measure", o.measure, "Also measure",
                      {{"counters", "hardware and software performance counters"},
                       {"instructions", "exact count under cachegrind, much slower; 1 run and no warm-up by default"},
                       {"heap", "heap calls through a preloaded counter, and the cases' heap facts verified"}});
}

void add_run_limits_and_display(CLI::App& cmd, suite::RunOptions& o) {
    cmd.add_option("--timeout", o.timeout_s, "Timeout per run in seconds (default: each case's own)")
        ->check(suite::timeout_seconds());
    // The same text and the same check as in suite check, so a value accepted there is accepted
    // here.
    cmd.add_option("--tolerance", o.tolerance, tolerance_help)->check(suite::relative_tolerance());
    cmd.add_flag("--quiet", o.quiet, "No progress on standard error");
    suite::add_choice(cmd, "--explain", o.explain,
                      "After a comparison, explain the cases with a verdict by the functions that carry the "
                      "difference, in runs of their own (kept in --json)",
                      {{"instructions", "instructions per function under cachegrind"},
                       {"time", "CPU time per function sampled by perf"}});
    cmd.add_flag("--faults", o.faults,
                 "Also print a table of page faults (minor/major) and context switches (voluntary/involuntary)");
    cmd.add_option("--shard", o.shard,
                   "Run only shard K of N (0-based), by case: K/N, or N to take K from SLURM_ARRAY_TASK_ID "
                   "or JOB_COMPLETION_INDEX");
}

// The gate (see docs/bisecting.md): its answer is the exit status.
void add_run_gate(CLI::App& cmd, suite::RunGateOptions& o) {
    // The pointer is kept for the needs() below, which ties the scope option to this one.
    CLI::Option* fail_on = suite::add_choice(
        cmd, "--fail-on", o.fail_on,
        "Exit 1 when the run's verdict against the baseline is this (beyond --threshold, on --metric), 0 when the "
        "run settles that it is not, 125 when it cannot tell, for git bisect run (see docs/bisecting.md)",
        suite::gate_choices(suite::gate_direction_names()));
    // With needs(), the parser refuses --fail-on-scope given alone, as there would be no gate for
    // it to shape. The scope has a default, so the reverse is allowed: --fail-on works without it.
    suite::add_choice(cmd, "--fail-on-scope", o.scope, "What --fail-on looks at",
                      suite::gate_choices(suite::gate_scope_names()))
        ->capture_default_str()
        ->needs(fail_on);
}

// The help shows options in the order they are declared, so the order of these calls is visible to
// users.
void add_run(CLI::App* cmd, CommandLine& line) {
    suite::RunOptions& o = line.run;
    add_run_selection(*cmd, o);
    add_run_measurement(*cmd, o);
    add_run_limits_and_display(*cmd, o);
    add_run_gate(*cmd, line.run_gate);
    suite::add_run_build_options(*cmd, o);
    // The order of the options is known only after parsing, so it is read in a callback, which the
    // parser runs once the command's arguments are in. The lambda refers to line.run itself and
    // not to the local name o, so it stays valid after this function returns.
    cmd->callback([cmd, &o] { o.config_file_place = configs_before_file(*cmd); });
}

void add_compare(CLI::App* cmd, CommandLine& line) {
    suite::CompareCommandOptions& o = line.compare;
    cmd->add_option("FILES", o.paths,
                    "Result files (from run --json); the first configuration of the first file is the baseline")
        ->required();
    cmd->add_flag("--markdown", o.markdown, "Print a Markdown table");
    cmd->add_flag("--faults", o.faults,
                  "Also print a table of page faults (minor/major) and context switches (voluntary/involuntary)");
    suite::add_choice(*cmd, "--metric", o.metric, "What verdicts are based on", suite::metric_choices(verdict_metrics))
        ->capture_default_str();
    add_threshold(*cmd, o.threshold);
    cmd->add_flag("--across-machines", o.across_machines, "Compare files from different machines");
    // No default is captured, because leaving the option out has a meaning of its own: files
    // recorded apart without blocks or a control get no verdict.
    cmd->add_option("--drift", o.drift,
                    "For files recorded apart without blocks or a control: how much this machine may drift "
                    "between runs (0.05: 5%); intervals are widened by it (default: no verdict for such files)")
        ->check(suite::within(suite::option_ranges::drift));
    // Status 2 can also come from parse, run_command or with_output_checked, so compare_command
    // has 1 and 3 to itself for the meanings told here.
    cmd->footer("Exit status: 0 every case compared; 1 some case failed (listed, the others compared);\n"
                "2 unusable options or files; 3 nothing compared (no verified case common to the baseline and\n"
                "another side)");
}

void add_report(CLI::App* cmd, CommandLine& line) {
    ReportCommandOptions& o = line.report;
    cmd->add_option("FILE", o.files, "Result files (from run --json or merge); the first run is the baseline")
        ->required();
    cmd->add_option("-o,--output", o.output, "The HTML file to write")->required();
    cmd->add_flag("--across-machines", o.across_machines,
                  "Compare runs from different machines with one another (default: each machine apart)");
    // Fewer metrics than verdict_metrics: instructions and cycles are not offered for a report.
    suite::add_choice(*cmd, "--metric", o.metric, "What the ratios compare",
                      suite::metric_choices({"wall", "cpu", "rss"}))
        ->capture_default_str();
    add_threshold(*cmd, o.threshold);
}

void add_export(CLI::App* cmd, CommandLine& line) {
    ExportCommandOptions& o = line.export_;
    suite::add_format_option(*cmd, o.format, suite::export_formats());
    cmd->add_option("FILE", o.files, "Result files (from run --json or merge)")->required();
    // Not required, unlike the output of report and merge: without it the export goes to standard
    // output.
    cmd->add_option("-o,--output", o.output, "Write to this file instead of standard output");
}

void add_merge(CLI::App* cmd, CommandLine& line) {
    MergeCommandOptions& o = line.merge;
    cmd->add_option("FILE", o.files, "Result files (from run --json or merge)")->required();
    cmd->add_option("-o,--output", o.output, "The merged file to write")->required();
    // The choice is checked by the parser, so merge_command receives one of these three words.
    suite::add_choice(*cmd, "--policy", o.policy, "The same case of the same build on the same machine in two files",
                      {{"reject", ""}, {"replace", "keep the later"}, {"append", "pool their runs"}})
        ->capture_default_str();
}

void add_explain(CLI::App* cmd, CommandLine& line) {
    suite::ExplainCommandOptions& o = line.explain;
    // The baseline rule is the same as for compare, so both commands read the same list of files
    // the same way round.
    cmd->add_option("FILES", o.paths,
                    "Result files (from run --json); the first configuration of the first file is the baseline")
        ->required();
    cmd->add_option("--case", o.cases,
                    "Explain this case, PROGRAM/CASE (repeatable; default: every case with a verdict other than "
                    "no significant change)");
    cmd->add_flag("--all", o.all, "Explain every case of the files");
    cmd->add_option("--size", o.size, "Explain the chosen programs' cases of this size instead (e.g. test: quick)")
        ->check(suite::one_of(suite::size_classes()));
    // The profile decides how the functions are measured, while --metric below decides which cases
    // are worth explaining. The two are independent: cases chosen by cpu may be explained by
    // instructions.
    suite::add_choice(*cmd, "--profile", o.profile, "What the explanation counts",
                      {{"instructions", "instructions per function under cachegrind: exact, one run each"},
                       {"time", "CPU time per function sampled by perf: with noise, several runs each"}})
        ->capture_default_str();
    suite::add_choice(*cmd, "--metric", o.metric, "What the verdicts that choose the cases are based on",
                      suite::metric_choices(verdict_metrics))
        ->capture_default_str();
    add_threshold(*cmd, o.threshold);
    cmd->add_option("--share", o.share, "Show functions until they cover this share of the change (0.9: 90%)")
        ->check(suite::within(suite::option_ranges::explain_share))
        ->capture_default_str();
    cmd->add_option("--rows", o.rows, "Show at most this many functions a case")
        ->check(suite::within(suite::option_ranges::explain_rows))
        ->capture_default_str();
    cmd->add_option("--runs", o.runs, "Profiled runs a configuration under the time profile")
        ->check(suite::within(suite::option_ranges::explain_runs))
        ->capture_default_str();
    cmd->add_flag("--lines", o.lines, "Also the source lines whose counts changed most (builds with -g)");
    cmd->add_flag("--markdown", o.markdown, "Print Markdown tables");
    cmd->add_flag("--quiet", o.quiet, "No progress on standard error");
}

// Exists to give the options function the signature that the table of subcommands expects;
// add_bisect and add_builds do the same.
void add_history(CLI::App* cmd, CommandLine& line) {
    suite::add_history_options(*cmd, line.history);
}

// Parses the arguments; the exit status when there is nothing to run (help,
// the version, or a usage error: status 2, like the programs' own).
std::optional<int> parse(CLI::App& app, int argc, char** argv) {
    try {
        // The parser reports its results by throwing, help and version included. A return without
        // an exception means that a command was chosen and its options are filled in.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // CLI::Success derives from CLI::ParseError, so its handler has to come first; otherwise
        // --help would be reported as a usage error with status 2. app.exit prints the text asked
        // for and returns 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The message quotes the arguments as given.
        std::cerr << suite::terminal_line(suite::usage_error(app, e, argc, argv)) << "\n";
        return 2;
    }
    return std::nullopt;
}

// A usage error of a gated run must stop `git bisect run`, which would take
// status 2 for a bad revision.
bool gate_asked(int argc, char** argv) {
    // The raw arguments are searched because the parse has failed and the options cannot be relied
    // on. Position 0 is the program's own name.
    for (int i = 1; i < argc; ++i) {
        // A match at the start is enough, so --fail-on, --fail-on=VALUE and --fail-on-scope all
        // count. The command's name is not looked at.
        if (std::string(argv[i]).rfind("--fail-on", 0) == 0) {
            return true;
        }
    }
    return false;
}

int run_check(CommandLine& line) {
    return check(line.check);
}

int run_run(CommandLine& line) {
    // No option sets this: it depends on whether standard error is a terminal. Redirected to a
    // file or a pipe, progress must not be drawn over itself.
    line.run.progress_in_place = isatty(STDERR_FILENO) != 0;
    // This is the run command proper in namespace suite, not the run_command further down, which
    // calls the chosen row of the table.
    return suite::run_command(line.run, line.run_gate, std::cout, std::cerr);
}

int run_compare(CommandLine& line) {
    return suite::compare_command(line.compare, std::cout, std::cerr);
}

int run_report(CommandLine& line) {
    suite::ReportOptions options;
    options.across_machines = line.report.across_machines;
    // The parser has already limited the text to the metrics of add_report. If parse_metric throws
    // all the same, run_command reports it.
    options.metric = suite::parse_metric(line.report.metric);
    options.threshold = line.report.threshold;
    return suite::report_command(line.report.files, options, line.report.output, std::cout, std::cerr);
}

int run_export(CommandLine& line) {
    // The output is empty when -o was not given, which stands for standard output.
    return suite::export_command(line.export_.format, line.export_.files, line.export_.output, std::cout, std::cerr);
}

int run_merge(CommandLine& line) {
    return suite::merge_command(line.merge.files, line.merge.policy, line.merge.output, std::cout, std::cerr);
}

int run_explain(CommandLine& line) {
    return suite::explain_command(line.explain, std::cout, std::cerr);
}

int run_history(CommandLine& line) {
    return suite::history_command(line.history, std::cout, std::cerr);
}

void add_bisect(CLI::App* cmd, CommandLine& line) {
    suite::add_bisect_options(*cmd, line.bisect);
}

int run_bisect(CommandLine& line) {
    return suite::bisect_command(line.bisect, std::cout, std::cerr);
}

void add_builds(CLI::App* cmd, CommandLine& line) {
    suite::add_builds_options(*cmd, line.builds);
}

int run_builds(CommandLine& line) {
    return suite::builds_command(line.builds, std::cout, std::cerr);
}

// The result files a command reads, named when they do not fit in memory.
const std::vector<std::string>& no_files(const CommandLine&) {
    // Static, because a reference to it is returned and must stay valid after the call.
    static const std::vector<std::string> none;
    return none;
}

// A subcommand: its name and line of --help, the options it declares (into
// the CommandLine, where only the chosen command's are read) and what runs it.
struct Subcommand {
    const char* name;
    const char* help;
    // These are plain function pointers, so a row can hold a function or a lambda without
    // captures, but not one that captures anything.
    void (*add_options)(CLI::App* cmd, CommandLine& line);
    int (*run)(CommandLine& line);
    // Returns a reference into line and not a copy, as it is called when memory has run out.
    const std::vector<std::string>& (*files_read)(const CommandLine& line);
};

// Every subcommand, in the order --help lists them. A new one is a row here
// and its two functions above: what it declares and what it runs.
const std::vector<Subcommand>& subcommands() {
    // Built at the first call and kept until the program ends, so the pointers that
    // subcommand_named returns stay valid. The lambdas spell out const auto& because a plain auto
    // would return a copy, and such a lambda would not convert to the type of files_read.
    static const std::vector<Subcommand> table{
        {"check", "Run one case of a table and verify it", add_check, run_check, no_files},
        {"run", "Run, verify and time every program (or those chosen) at one size", add_run, run_run, no_files},
        {"compare", "Compare configurations: those of one interleaved run, or of several result files (baseline first)",
         add_compare, run_compare, [](const CommandLine& line) -> const auto& { return line.compare.paths; }},
        {"report", "Write an HTML report with charts of one or more result files", add_report, run_report,
         [](const CommandLine& line) -> const auto& { return line.report.files; }},
        {"export", "Print result files in a shape other tools read", add_export, run_export,
         [](const CommandLine& line) -> const auto& { return line.export_.files; }},
        {"merge", "Gather result files, from many machines, into one", add_merge, run_merge,
         [](const CommandLine& line) -> const auto& { return line.merge.files; }},
        {"history", "Record result files over time and find where figures changed", add_history, run_history,
         no_files},
        {"explain", "Show which functions carry the difference between configurations, by profiling the cases",
         add_explain, run_explain, [](const CommandLine& line) -> const auto& { return line.explain.paths; }},
        {"bisect", "Find the first configuration or commit of a list that differs from the first", add_bisect,
         run_bisect, no_files},
        {"builds", "List the builds the suite made from recipes (--config build.*, --matrix), or remove them",
         add_builds, run_builds, no_files},
    };
    return table;
}

void add_commands(CLI::App& app, CommandLine& line) {
    app.name("suite");
    // Before the commands are added: each takes the formatter it finds.
    app.formatter(std::make_shared<suite::HelpFormatter>());
    // Exactly one command has to be given. command_line_main relies on this when it takes the
    // first of the parsed commands without asking whether there is one.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("suite ") + SUITE_VERSION);
    for (const Subcommand& command : subcommands()) {
        // The options of all commands are declared at every start, whichever is chosen, since the
        // parser needs them for the help and for its checks.
        command.add_options(app.add_subcommand(command.name, command.help), line);
    }
}

// The row of the command the parser chose; null for none. The parser knows
// no command but the table's, so a name without a row is a fault of this
// program, never a reason to run some other command.
const Subcommand* subcommand_named(const std::string& name) {
    for (const Subcommand& command : subcommands()) {
        // name is a std::string, so this compares the text and not the pointers.
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

// Runs the command; every error it raises is reported on standard error as
// a refusal with status 2.
int run_command(const Subcommand& command, CommandLine& line) {
    try {
        // A command that returns normally gives its own status from here; the 2 at the end is
        // reached only through a handler. std::bad_alloc derives from std::exception, so its
        // handler has to stand first to be used at all.
        return command.run(line);
    } catch (const std::bad_alloc&) {
        // Under a memory limit (ulimit -v, a batch job's) a file too large for
        // it is refused like any other, never an abort.
        const auto& read = command.files_read(line);
        // The files are named only for the commands that list them in the table; for those with
        // no_files the message ends after "out of memory".
        std::cerr << "suite " << command.name << ": out of memory"
                  << (read.empty() ? "" : " reading " + suite::terminal_line(suite::joined(read, ", "))) << "\n";
    } catch (const std::exception& e) {
        // terminal_text keeps the line breaks of a message that has several lines, where
        // terminal_line is for text that must stay on one.
        std::cerr << "suite: " << suite::terminal_text(e.what()) << "\n";
    }
    return 2;
}

// What a command printed is its result: a table redirected to a full disk
// must not pass for one written.
int with_output_checked(const std::string& name, int status) {
    // The check comes after the command has printed everything. If it fails, 2 replaces the
    // command's status, even a 0, since the result did not reach its reader.
    try {
        suite::check_standard_output(std::cout);
    } catch (const std::exception& e) {
        std::cerr << "suite " << name << ": " << e.what() << "\n";
        return 2;
    }
    return status;
}

}  // namespace

int suite::command_line_main(int argc, char** argv) {
    // Called before anything is printed, so that it covers the whole output; check_standard_output
    // in with_output_checked asks at the end whether the output was written.
    suite::keep_standard_output_errors();
    CLI::App app{"Runs the workload programs, verifies every run against its case table, times and compares them."};
    CommandLine line;
    add_commands(app, line);
    // A status here means there is no command to run: help or the version was printed, or the
    // arguments were refused.
    if (const std::optional<int> status = parse(app, argc, argv)) {
        // Only the 2 of a usage error is replaced; a --help beside --fail-on keeps its 0.
        // gate_unusable_status makes git bisect run stop instead of marking the revision as bad.
        return *status == 2 && gate_asked(argc, argv) ? suite::gate_unusable_status : *status;
    }
    // front() is valid because add_commands requires one subcommand, and a parse without one has
    // ended above as a usage error.
    const std::string name = app.get_subcommands().front()->get_name();
    const Subcommand* command = subcommand_named(name);
    if (command == nullptr) {
        std::cerr << "suite: internal error: no command '" << suite::terminal_line(name) << "' to run\n";
        return 2;
    }
    // The command runs first, as its status is an argument of the check, so the output is examined
    // when it is complete.
    return with_output_checked(name, run_command(*command, line));
}
