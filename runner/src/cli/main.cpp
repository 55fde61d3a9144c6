// suite: runs the workload programs and verifies every run against its case.
#include <algorithm>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/result_commands.hpp"
#include "cli/run_command.hpp"
#include "cli/suggest.hpp"
#include "measure/launch_protocol.hpp"
#include "measure/process.hpp"
#include "measure/tolerant_match.hpp"
#include "measure/verify.hpp"
#include "model/text_escape.hpp"
#include "plan/case_table.hpp"
#include "output/exporters.hpp"
#include "output/file_output.hpp"
#include "output/html_report.hpp"
#include "output/text_table.hpp"
#include "model/verification_status.hpp"

namespace {

// `suite check`: one case of one table against one binary; the unit of the
// CTest case tests. Exit status 0 when the run matches, 1 when it does not,
// 2 when the table or the arguments are unusable.
int check(const std::string& table_path, const std::string& case_name, const std::string& program,
          double timeout_override, double tolerance) {
    const suite::CaseTable table = suite::load_case_table(table_path);
    const suite::Case* c = table.find(case_name);
    if (c == nullptr) {
        std::vector<std::string> names;
        for (const auto& known : table.cases) {
            names.push_back(known.name);
        }
        const auto near = suite::nearest(case_name, names);
        std::cerr << suite::terminal_line("suite check: " + table_path + " has no case '" + case_name + "'" +
                                          (near ? " (did you mean '" + *near + "'?)" : "") + "; its cases: " +
                                          (names.empty() ? "none" : suite::joined(names, ", ")))
                  << "\n";
        return 2;
    }
    suite::RunRequest request;
    request.program = program;
    request.args = c->args;
    request.timeout_s = timeout_override > 0 ? timeout_override : c->timeout_s;
    request.memory_limit_mb = c->memory_limit_mb;
    suite::expect_output_of(request, *c, suite::output_tolerance(table, tolerance));
    const suite::RunResult run = suite::run_process(request);
    const suite::Verdict verdict = suite::verify(*c, run);
    const std::string status = !verdict.ok                ? "FAILED"
                               : verdict.within_tolerance ? "ok within tolerance " + suite::tolerance_text(tolerance) +
                                                                " (largest relative difference " +
                                                                suite::tolerance_text(verdict.distance) + ")"
                                                          : "ok";
    std::cout << suite::terminal_line(table.program + "/" + c->name + ": " + status + " (" + suite::describe_end(run) +
                                      ", " + suite::format_seconds(run.wall_s) + ")")
              << "\n";
    if (!verdict.ok) {
        // The program's output is shown with its own lines, but nothing in it reaches the
        // terminal as a control sequence.
        std::cout << "  " << suite::terminal_line(verdict.reason) << "\n";
        std::cout << "  standard output (" << run.out_bytes << " bytes):\n"
                  << suite::terminal_text(suite::truncated(run.out, 4000)) << "\n";
        std::cout << "  standard error (" << run.err_bytes << " bytes):\n"
                  << suite::terminal_text(suite::truncated(run.err, 4000)) << "\n";
        return 1;
    }
    return 0;
}

std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates) {
    const auto near = suite::nearest(word, candidates);
    return near ? " (did you mean '" + *near + "'?)" : "";
}

// A clearer message than the parser's for the commonest slips: no command,
// an unknown command, an unknown option of a known one. Empty when the
// arguments have none of them.
std::string explain_unknown(const CLI::App& app, int argc, char** argv) {
    std::vector<std::string> commands;
    for (const auto* sub : app.get_subcommands({})) {
        commands.push_back(sub->get_name());
    }
    if (argc < 2) {
        return "suite: a command is required: " + suite::joined(commands, ", ") + " (suite --help describes them)";
    }
    const std::string first = argv[1];
    if (first.empty() || first[0] != '-') {
        if (std::find(commands.begin(), commands.end(), first) == commands.end()) {
            return "suite: unknown command '" + first + "'" + did_you_mean(first, commands) +
                   "; commands: " + suite::joined(commands, ", ");
        }
    } else {
        return "";
    }
    const CLI::App* sub = app.get_subcommand(first);
    std::vector<std::string> options;
    for (const auto* o : sub->get_options()) {
        for (const auto& name : o->get_lnames()) {
            options.push_back("--" + name);
        }
    }
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            continue;
        }
        arg = arg.substr(0, arg.find('='));
        if (std::find(options.begin(), options.end(), arg) == options.end()) {
            return "suite " + first + ": unknown option '" + arg + "'" + did_you_mean(arg, options) +
                   "; its options: " + suite::joined(options, ", ");
        }
    }
    return "";
}

// Timeouts are seconds above 0 and at most a week; "nan", "inf", "-1" and
// "1e10" are refused rather than ignored or left to overflow a deadline.
const CLI::Validator timeout_range(
    [](std::string& text) -> std::string {
        std::size_t used = 0;
        double seconds = 0;
        try {
            seconds = std::stod(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != text.size() || text.empty() || !suite::launch::valid_timeout(seconds)) {
            return "a timeout is a number of seconds above 0 and at most " +
                   std::to_string(static_cast<long>(suite::launch::max_timeout_s)) + " (a week), not '" + text + "'";
        }
        return {};
    },
    "SECONDS");

const std::vector<std::string> metric_names{"wall", "cpu", "rss", "instructions", "cycles"};

const char* const tolerance_help =
    "Accept numbers in the output of the floating-point programs (tagged float) that differ from the expected "
    "ones by at most this relative amount, e.g. 1e-9 for a fast-math build; such cases are reported as verified "
    "within tolerance, never as exact";

const CLI::Validator tolerance_range(
    [](std::string& text) -> std::string {
        try {
            std::size_t used = 0;
            const double value = std::stod(text, &used);
            if (used != text.size()) {
                throw std::invalid_argument(text);
            }
            suite::check_tolerance(value);
        } catch (const std::invalid_argument& e) {
            return std::string(e.what()).rfind("--tolerance", 0) == 0 ? e.what()
                                                                      : "--tolerance takes a number, not '" + text + "'";
        } catch (const std::out_of_range&) {
            return "--tolerance takes a number below 1, not '" + text + "'";
        }
        return {};
    },
    "REL");

}  // namespace

int main(int argc, char** argv) {
    suite::keep_standard_output_errors();
    CLI::App app{"Runs the workload programs, verifies every run against its case table, times and compares them."};
    app.name("suite");
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("suite ") + SUITE_VERSION);

    std::string table_path, case_name, program;
    double check_timeout = 0;
    double check_tolerance = 0;
    auto* check_cmd = app.add_subcommand("check", "Run one case of a table and verify it");
    check_cmd->add_option("--table", table_path, "Case table (JSON)")->required();
    check_cmd->add_option("--case", case_name, "Name of the case")->required();
    check_cmd->add_option("--program", program, "Program binary to run")->required();
    check_cmd->add_option("--timeout", check_timeout, "Timeout in seconds (default: the case's own)")
        ->check(timeout_range);
    check_cmd->add_option("--tolerance", check_tolerance, tolerance_help)->check(tolerance_range);

    suite::RunOptions run_options;
    auto* run_cmd = app.add_subcommand("run", "Run, verify and time every program (or those chosen) at one size");
    run_cmd->add_option("--size", run_options.size, "Size class of the cases to run")
        ->check(CLI::IsMember(suite::size_classes()))
        ->capture_default_str();
    run_cmd->add_option("--runs", run_options.runs,
                        "Counted runs per case (default 5, or 10 when several configurations are compared)")
        ->check(CLI::Range(1, 100000));
    run_cmd->add_option("--warmups", run_options.warmups, "Warm-up runs per case, not counted")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    run_cmd->add_option("--program", run_options.programs, "Run this program (repeatable; run in the order given)");
    run_cmd->add_option("--tag", run_options.tags,
                        "Run every program whose case table has this tag, e.g. alloc, float, sieve, text (repeatable)");
    run_cmd->add_option("--build-dir", run_options.build_dir,
                        "Build whose programs to run (default: the build this suite binary belongs to)");
    run_cmd->add_option("--env", run_options.env, "NAME=VALUE set for every run, e.g. LD_PRELOAD=... (repeatable)");
    run_cmd->add_option("--config", run_options.configs,
                        "A configuration to measure, 'NAME' or 'NAME: [BUILD_DIR] [VAR=VALUE]...' (repeatable; "
                        "the first is the baseline; all run interleaved, round by round)");
    run_cmd->add_option("--configs", run_options.config_file,
                        "JSON file of configurations: {\"configurations\": [{\"name\", \"build_dir\", \"env\"}, ...]} "
                        "(measured before those of --config)");
    run_cmd->add_option("--min-time", run_options.min_time_s,
                        "Add rounds until each configuration's counted runs of a case took this many seconds "
                        "(default 1, or 0 when --runs is given)")
        ->check(CLI::Range(0.0, 1e6));
    run_cmd->add_option("--max-runs", run_options.max_runs, "Most counted runs per case that --min-time may reach")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    run_cmd->add_option("--cpu", run_options.cpu, "Pin the measured programs to this processor (recorded)")
        ->check(CLI::Range(0, 1023));
    run_cmd->add_option("--metric", run_options.metric,
                        "What verdicts between configurations are based on: wall, cpu (user+sys), rss, instructions "
                        "(with --measure instructions; then 1 run by default) or cycles (with --measure counters)")
        ->check(CLI::IsMember(metric_names))
        ->capture_default_str();
    run_cmd->add_option("--threshold", run_options.threshold, "Smallest relative change a verdict may report (0.01: 1%)")
        ->check(CLI::Range(0.0, 10.0))
        ->capture_default_str();
    run_cmd->add_option("--seed", run_options.seed, "Seed of the shuffled order within rounds (default: a fresh one, recorded)");
    run_cmd->add_option("--json", run_options.json_path,
                        "Write every sample, the summary and the metadata to FILE (a regular file; each finished "
                        "case is also kept in FILE.journal until FILE is written)");
    run_cmd->add_option("--resume", run_options.resume,
                        "Continue the stopped or killed run of --json FILE from FILE.journal: the cases not finished, "
                        "with the run's own options, seed and configurations; refused if its build changed");
    run_cmd->add_option("--measure", run_options.measure,
                        "Also measure: counters (hardware and software performance counters), instructions (exact "
                        "count under cachegrind, much slower) or heap (heap calls through a preloaded counter, and "
                        "the cases' heap facts verified)")
        ->check(CLI::IsMember({"counters", "instructions", "heap"}));
    run_cmd->add_option("--timeout", run_options.timeout_s, "Timeout per run in seconds (default: each case's own)")
        ->check(timeout_range);
    run_cmd->add_option("--tolerance", run_options.tolerance, tolerance_help)->check(tolerance_range);
    run_cmd->add_flag("--quiet", run_options.quiet, "No progress on standard error");
    run_cmd->add_flag("--faults", run_options.faults,
                      "Also print a table of page faults (minor/major) and context switches (voluntary/involuntary)");
    run_cmd->add_option("--shard", run_options.shard,
                        "Run only shard K of N (0-based), by case: K/N, or N to take K from SLURM_ARRAY_TASK_ID "
                        "or JOB_COMPLETION_INDEX");

    suite::CompareCommandOptions compare_options;
    auto* compare_cmd = app.add_subcommand(
        "compare", "Compare configurations: those of one interleaved run, or of several result files (baseline first)");
    compare_cmd->add_option("FILES", compare_options.paths,
                            "Result files (from run --json); the first configuration of the first file is the baseline")
        ->required();
    compare_cmd->add_flag("--markdown", compare_options.markdown, "Print a Markdown table");
    compare_cmd->add_flag("--faults", compare_options.faults,
                          "Also print a table of page faults (minor/major) and context switches (voluntary/involuntary)");
    compare_cmd->add_option("--metric", compare_options.metric,
                            "What verdicts are based on: wall, cpu (user+sys), rss, instructions (recorded with "
                            "--measure instructions) or cycles (--measure counters)")
        ->check(CLI::IsMember(metric_names))
        ->capture_default_str();
    compare_cmd->add_option("--threshold", compare_options.threshold,
                            "Smallest relative change a verdict may report (0.01: 1%)")
        ->check(CLI::Range(0.0, 10.0))
        ->capture_default_str();
    compare_cmd->add_flag("--across-machines", compare_options.across_machines,
                          "Compare files from different machines");

    std::vector<std::string> files;
    std::string output;
    bool across_machines = false;
    auto* report_cmd = app.add_subcommand("report", "Write an HTML report with charts of one or more result files");
    report_cmd->add_option("FILE", files, "Result files (from run --json or merge); the first run is the baseline")
        ->required();
    report_cmd->add_option("-o,--output", output, "The HTML file to write")->required();
    report_cmd->add_flag("--across-machines", across_machines,
                         "Compare runs from different machines with one another (default: each machine apart)");
    std::string report_metric = "cpu";
    double report_threshold = 0.01;
    report_cmd->add_option("--metric", report_metric, "What the ratios compare: wall, cpu (user+sys) or rss")
        ->check(CLI::IsMember({"wall", "cpu", "rss"}))
        ->capture_default_str();
    report_cmd->add_option("--threshold", report_threshold, "Smallest relative change a verdict may report (0.01: 1%)")
        ->check(CLI::Range(0.0, 10.0))
        ->capture_default_str();

    std::string format;
    auto* export_cmd = app.add_subcommand("export", "Print result files in a shape other tools read");
    export_cmd->add_option("--format", format, "bmf, custom-smaller, gbench or csv")
        ->required()
        ->check(CLI::IsMember(suite::export_formats()));
    export_cmd->add_option("FILE", files, "Result files (from run --json or merge)")->required();
    export_cmd->add_option("-o,--output", output, "Write to this file instead of standard output");

    std::string policy = "reject";
    auto* merge_cmd = app.add_subcommand("merge", "Gather result files, from many machines, into one");
    merge_cmd->add_option("FILE", files, "Result files (from run --json or merge)")->required();
    merge_cmd->add_option("-o,--output", output, "The merged file to write")->required();
    merge_cmd->add_option("--policy", policy,
                          "The same case of the same build on the same machine in two files: reject, replace "
                          "(keep the later) or append (pool their runs)")
        ->check(CLI::IsMember({"reject", "replace", "append"}))
        ->capture_default_str();

    // Every usage error exits with status 2, like the programs' own.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string explained = explain_unknown(app, argc, argv);
        if (explained.empty()) {
            // The parser's message quotes the arguments as given.
            std::ostringstream message;
            app.exit(e, std::cout, message);
            std::cerr << suite::terminal_text(message.str());
        } else {
            std::cerr << suite::terminal_line(explained) << "\n";
        }
        return 2;
    }
    auto run_command = [&](const std::string& name) {
        if (name == "check") {
            return check(table_path, case_name, program, check_timeout, check_tolerance);
        }
        if (name == "run") {
            run_options.progress_in_place = isatty(STDERR_FILENO) != 0;
            return suite::run_suite(run_options, std::cout, std::cerr);
        }
        if (name == "compare") {
            return suite::compare_command(compare_options, std::cout, std::cerr);
        }
        if (name == "report") {
            suite::ReportOptions options;
            options.across_machines = across_machines;
            options.metric = suite::parse_metric(report_metric);
            options.threshold = report_threshold;
            return suite::report_command(files, options, output, std::cout, std::cerr);
        }
        if (name == "export") {
            return suite::export_command(format, files, output, std::cout, std::cerr);
        }
        return suite::merge_command(files, policy, output, std::cout, std::cerr);
    };
    const CLI::App* command = app.get_subcommands().front();
    int status = 2;
    try {
        status = run_command(command->get_name());
    } catch (const std::bad_alloc&) {
        // Under a memory limit (ulimit -v, a batch job's) a file too large for
        // it is refused like any other, never an abort.
        const auto& read = compare_cmd->parsed() ? compare_options.paths : files;
        std::cerr << "suite " << command->get_name() << ": out of memory"
                  << (read.empty() ? "" : " reading " + suite::terminal_line(suite::joined(read, ", "))) << "\n";
        status = 2;
    } catch (const std::exception& e) {
        std::cerr << "suite: " << suite::terminal_text(e.what()) << "\n";
        status = 2;
    }
    // What a command printed is its result: a table redirected to a full
    // disk must not pass for one written.
    try {
        suite::check_standard_output(std::cout);
    } catch (const std::exception& e) {
        std::cerr << "suite " << command->get_name() << ": " << e.what() << "\n";
        status = 2;
    }
    return status;
}

