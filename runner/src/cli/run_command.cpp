#include "cli/run_command.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <sys/prctl.h>
#include <unistd.h>

#include "output/comparison_text.hpp"
#include "analysis/summary.hpp"
#include "analysis/warnings.hpp"
#include "cli/progress.hpp"
#include "cli/resume.hpp"
#include "measure/benchmark.hpp"
#include "measure/counter_probe.hpp"
#include "measure/conditions.hpp"
#include "measure/descendants.hpp"
#include "measure/heap_probe.hpp"
#include "measure/interrupt.hpp"
#include "measure/metadata.hpp"
#include "measure/tolerant_match.hpp"
#include "model/text_escape.hpp"
#include "plan/case_table.hpp"
#include "plan/configuration.hpp"
#include "plan/manifest.hpp"
#include "measure/rounds.hpp"
#include "plan/shard.hpp"
#include "output/file_output.hpp"
#include "output/journal.hpp"
#include "output/measure_tables.hpp"
#include "output/result_file.hpp"
#include "output/text_table.hpp"
#include "model/verification_status.hpp"

namespace suite {

namespace {

const EnvironmentLookup process_environment = [](const char* name) -> const char* { return std::getenv(name); };

// Sanitized programs run many times slower; their case timeouts stretch as
// they do under CTest (the factor comes from cmake/SuiteSettings.cmake).
constexpr double sanitizer_timeout_factor = SUITE_SANITIZER_TIMEOUT_FACTOR;
// Under cachegrind without cache simulation the programs run some 20 to 60
// times slower.
constexpr double cachegrind_timeout_factor = 100;

void check_options(const RunOptions& o) {
    const auto& sizes = size_classes();
    if (std::find(sizes.begin(), sizes.end(), o.size) == sizes.end()) {
        throw std::invalid_argument("unknown size '" + o.size + "' (use test, default, large or heavy)");
    }
    if (o.runs < 0) {
        throw std::invalid_argument("--runs must be at least 1");
    }
    const Metric metric = parse_metric(o.metric);
    const std::string needed = metric == Metric::instructions ? "instructions" : metric == Metric::cycles ? "counters" : "";
    if (!needed.empty() && std::find(o.measure.begin(), o.measure.end(), needed) == o.measure.end()) {
        throw std::invalid_argument("--metric " + o.metric + " needs --measure " + needed + " to record the count");
    }
    if ((o.min_time_s && *o.min_time_s < 0) || o.max_runs < 1) {
        throw std::invalid_argument("--min-time must not be negative and --max-runs must be at least 1");
    }
    if (o.cpu && *o.cpu < 0) {
        throw std::invalid_argument("--cpu must name a processor (0, 1, ...)");
    }
    if (!(o.threshold >= 0)) {
        throw std::invalid_argument("--threshold must not be negative");
    }
    if (o.warmups < 0) {
        throw std::invalid_argument("--warmups must not be negative");
    }
    if (o.timeout_s < 0) {
        throw std::invalid_argument("--timeout must be positive");
    }
    check_tolerance(o.tolerance);
    if (o.json_path == "-") {
        throw std::invalid_argument("--json needs a file: standard output carries the table");
    }
    for (const auto& e : o.env) {
        check_env_entry(e, "--env");
    }
}

// Fewer than min_pairs_for_verdict rounds give no verdict, so comparisons
// get more by default; exact counts repeat, so one run of each is enough.
int counted_runs(const RunOptions& o, std::size_t configurations) {
    if (o.runs > 0) {
        return o.runs;
    }
    if (is_exact_count(parse_metric(o.metric))) {
        return 1;
    }
    return configurations > 1 ? 10 : 5;
}

double min_time_s(const RunOptions& o) {
    return o.min_time_s ? *o.min_time_s : o.runs > 0 || is_exact_count(parse_metric(o.metric)) ? 0.0 : 1.0;
}

// A configuration ready to run: its build's manifest and how its runs are made.
struct PreparedConfiguration {
    Configuration config;
    Manifest manifest;
    BenchmarkOptions bench;
    std::map<std::string, std::string> binaries;  // program name -> path
};

nlohmann::json build_facts(const Manifest& m, Launcher& launcher) {
    nlohmann::json build = {{"build_dir", m.build_dir},         {"source_dir", m.source_dir}, {"compiler", m.compiler},
                            {"compiler_path", m.compiler_path}, {"build_type", m.build_type}, {"flags", m.flags},
                            {"sanitized", m.sanitized},         {"binaries_id", binaries_id(m)}};
    if (const auto commit = source_commit(launcher, m.source_dir)) {
        build["commit"] = commit->commit;
        build["commit_dirty"] = commit->dirty;
    } else {
        build["commit"] = nullptr;
        build["commit_dirty"] = nullptr;
    }
    return build;
}

// The configurations of the file first, then those of the command line; one
// plain configuration when there are none. --build-dir is the build of every
// configuration without its own, and --env comes before each one's own.
std::vector<PreparedConfiguration> prepare_configurations(const RunOptions& o, Launcher& launcher,
                                                          const BenchmarkOptions& measuring) {
    std::vector<ConfigurationSpec> requested;
    if (!o.config_file.empty()) {
        requested = load_configuration_file(o.config_file);
    }
    for (const auto& text : o.configs) {
        requested.push_back(parse_configuration(text));
    }
    const bool named = !requested.empty();
    if (!named) {
        requested.emplace_back();
    }
    std::vector<PreparedConfiguration> prepared;
    for (auto& wanted : requested) {
        PreparedConfiguration p;
        const std::string dir = !wanted.build_dir.empty() ? wanted.build_dir : o.build_dir;
        p.manifest = load_manifest(dir.empty() ? default_build_dir() : std::filesystem::path(dir));
        wanted.name = named ? wanted.name : configuration_name_for(p.manifest.build_dir);
        p.config.name = wanted.name;
        p.config.build_dir = p.manifest.build_dir;
        p.config.env = o.env;
        p.config.env.insert(p.config.env.end(), wanted.env.begin(), wanted.env.end());
        p.config.build = build_facts(p.manifest, launcher);
        p.bench.env = p.config.env;
        p.bench.runs = counted_runs(o, requested.size());
        p.bench.warmups = o.warmups;
        p.bench.timeout_override_s = o.timeout_s;
        p.bench.timeout_factor = p.manifest.sanitized       ? sanitizer_timeout_factor
                                 : measuring.measure.instructions ? cachegrind_timeout_factor
                                                                  : 1;
        p.bench.measure = measuring.measure;
        p.bench.heap_counter = measuring.heap_counter;
        p.bench.valgrind = measuring.valgrind;
        if ((p.bench.measure.heap || p.bench.measure.instructions) && p.manifest.sanitized) {
            throw std::invalid_argument("--measure " + p.bench.measure.names().front() +
                                        " needs a build without sanitizers (" + p.manifest.build_dir +
                                        " is sanitized)");
        }
        p.bench.cpu = o.cpu;
        for (const auto& program : p.manifest.programs) {
            p.binaries[program.name] = program.path;
        }
        prepared.push_back(std::move(p));
    }
    check_configurations(requested);
    return prepared;
}

// The programs named, in the order named, then those carrying a tag asked
// for, in the manifest's order.
std::vector<ManifestProgram> select_programs(const Manifest& manifest, const std::vector<std::string>& wanted,
                                             const std::vector<std::string>& tags) {
    if (wanted.empty() && tags.empty()) {
        return manifest.programs;
    }
    std::vector<ManifestProgram> chosen;
    auto take = [&](const ManifestProgram& p) {
        const bool taken = std::any_of(chosen.begin(), chosen.end(),
                                       [&](const ManifestProgram& c) { return c.name == p.name; });
        if (!taken) {
            chosen.push_back(p);
        }
    };
    std::vector<std::string> names;
    for (const auto& p : manifest.programs) {
        names.push_back(p.name);
    }
    for (const auto& name : wanted) {
        const auto p = std::find_if(manifest.programs.begin(), manifest.programs.end(),
                                    [&](const ManifestProgram& m) { return m.name == name; });
        if (p == manifest.programs.end()) {
            throw std::invalid_argument("no program '" + name + "' in " + manifest.file.string() + " (it has: " +
                                        (names.empty() ? "none" : joined(names, ", ")) + ")");
        }
        take(*p);
    }
    std::vector<std::string> known_tags;
    std::vector<bool> tag_used(tags.size(), false);
    for (const auto& p : manifest.programs) {
        if (tags.empty() || p.table.empty()) {
            continue;
        }
        for (const auto& tag : load_case_table(p.table).tags) {
            if (std::find(known_tags.begin(), known_tags.end(), tag) == known_tags.end()) {
                known_tags.push_back(tag);
            }
            const auto asked = std::find(tags.begin(), tags.end(), tag);
            if (asked != tags.end()) {
                tag_used[static_cast<std::size_t>(asked - tags.begin())] = true;
                take(p);
            }
        }
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!tag_used[i]) {
            std::sort(known_tags.begin(), known_tags.end());
            throw std::invalid_argument("no program has the tag '" + tags[i] + "' (tags: " +
                                        (known_tags.empty() ? "none" : joined(known_tags, ", ")) + ")");
        }
    }
    return chosen;
}

// Results are keyed by the manifest's program name and the table's case
// names: a table of another program (or one table for two programs) would
// give two results the same key, and a file that no reader takes. Tables
// that cannot be read are left to the run, which fails their programs.
void check_tables_match(const Manifest& manifest, const std::vector<ManifestProgram>& programs) {
    for (const auto& p : programs) {
        std::string table_program;
        try {
            table_program = p.table.empty() ? p.name : load_case_table(p.table).program;
        } catch (const std::exception&) {
            continue;
        }
        if (table_program != p.name) {
            throw std::invalid_argument(manifest.file.string() + ": program '" + p.name + "' has the case table " +
                                        p.table + ", which is program '" + table_program +
                                        "''s; a program's table must name it");
        }
    }
}

// The opt-in measurement of the run, with the tools it needs; throws
// std::invalid_argument when one is missing.
BenchmarkOptions measuring(const RunOptions& o, const std::string& launcher_path) {
    BenchmarkOptions m;
    m.measure = Measures::parse(o.measure);
    if (m.measure.heap) {
        m.heap_counter = heap_counter_path(launcher_path);
        if (access(m.heap_counter.c_str(), R_OK) != 0) {
            throw std::invalid_argument("--measure heap: no heap counter at " + m.heap_counter);
        }
    }
    if (m.measure.instructions) {
        m.valgrind = find_on_path("valgrind");
        if (m.valgrind.empty()) {
            throw std::invalid_argument("--measure instructions needs valgrind on the PATH (tools/bootstrap installs it)");
        }
    }
    return m;
}

nlohmann::json run_metadata(const RunOptions& o, int runs, std::uint64_t seed, const std::optional<Shard>& shard,
                            const BenchmarkOptions& measuring) {
    nlohmann::json meta = machine_facts();
    meta["size"] = o.size;
    meta["runs"] = runs;
    meta["warmups"] = o.warmups;
    meta["min_time_s"] = min_time_s(o);
    meta["max_runs"] = std::max(runs, o.max_runs);
    meta["cpu_pin"] = o.cpu ? nlohmann::json(*o.cpu) : nlohmann::json(nullptr);
    meta["timeout_override_s"] = o.timeout_s > 0 ? nlohmann::json(o.timeout_s) : nlohmann::json(nullptr);
    meta["shuffle_seed"] = seed;
    meta["tolerance"] = o.tolerance > 0 ? nlohmann::json(o.tolerance) : nlohmann::json(nullptr);
    meta["shard"] = shard ? shard_json(*shard, process_environment) : nlohmann::json(nullptr);
    meta["conditions"] = machine_conditions();
    meta["conditions"]["load_before"] = load_average();
    meta["measure"] = measuring.measure.names();
    if (measuring.measure.counters) {
        const auto paranoid = perf_event_paranoid();
        meta["perf_event_paranoid"] = paranoid ? nlohmann::json(*paranoid) : nlohmann::json(nullptr);
    }
    if (measuring.measure.instructions) {
        meta["valgrind"] = utf8_escaped(measuring.valgrind);  // found on PATH, which may hold any bytes
    }
    return meta;
}

// A program that could not be run at all fails under every configuration.
std::string failed_result(RunReport& report, const std::string& program, const std::string& why) {
    for (const auto& c : report.configurations) {
        CaseResult r;
        r.program = program;
        r.configuration = c.name;
        r.failure = why;
        report.results.push_back(r);
    }
    return why;
}

std::vector<FaultRow> fault_rows(const RunReport& report) {
    const bool several = report.configurations.size() > 1;
    std::vector<FaultRow> rows;
    for (const auto& r : report.results) {
        FaultRow row{r.program, r.case_name, several ? r.configuration : "", !r.verified || r.samples.empty()};
        if (!row.failed) {
            const CaseSummary s = summarize(r.samples);
            row.minor_faults = s.median_minor_faults;
            row.major_faults = s.median_major_faults;
            row.voluntary_switches = s.median_voluntary_switches;
            row.involuntary_switches = s.median_involuntary_switches;
        }
        rows.push_back(row);
    }
    return rows;
}

// The table of a run with one configuration: a row per case.
void print_table(const RunReport& report, std::ostream& out) {
    std::vector<double> times, memory;
    for (const auto& r : report.results) {
        if (r.verified && !r.samples.empty()) {
            const CaseSummary s = summarize(r.samples);
            times.push_back(s.median_wall_s);
            memory.push_back(static_cast<double>(s.peak_rss_kb) * 1024.0);
        }
    }
    // One unit per column, from the figures it holds; the times all share the wall time's.
    const ColumnUnit t = time_unit(times), m = memory_unit(memory);
    std::vector<std::string> headers{"program",          "case",           "arguments",
                                     ">wall " + t.name,  ">MAD " + t.name, ">min..max " + t.name,
                                     ">user " + t.name,  ">sys " + t.name, ">RSS " + m.name};
    const bool instructions = std::any_of(report.results.begin(), report.results.end(),
                                          [](const CaseResult& r) { return median_instructions(r).has_value(); });
    if (instructions) {
        headers.emplace_back(">instructions");
    }
    TextTable table(headers);
    for (const auto& r : report.results) {
        std::vector<std::string> row;
        if (!r.verified || r.samples.empty()) {
            row = {r.program, r.case_name, joined(r.args), verified_status(r), "-", "-", "-", "-", "-"};
            if (instructions) {
                row.emplace_back("-");
            }
        } else {
            const CaseSummary s = summarize(r.samples);
            row = {r.program,
                   r.case_name,
                   joined(r.args),
                   in_time_unit(s.median_wall_s, t),
                   in_time_unit(s.wall.mad, t),
                   in_time_unit(s.wall.min, t) + ".." + in_time_unit(s.wall.max, t),
                   in_time_unit(s.median_user_s, t),
                   in_time_unit(s.median_sys_s, t),
                   in_memory_unit(static_cast<double>(s.peak_rss_kb) * 1024.0, m)};
            if (instructions) {
                const auto n = median_instructions(r);
                row.push_back(n ? std::to_string(static_cast<unsigned long long>(*n)) : "-");
            }
        }
        table.add(row);
    }
    out << table.plain(text_width, 3);
    std::vector<ToleranceNote> notes;
    for (const auto& r : report.results) {
        if (r.within_tolerance) {
            notes.push_back({r.program + "/" + r.case_name +
                                 (report.configurations.size() > 1 ? " [" + r.configuration + "]" : ""),
                             run_tolerance(report.metadata), r.largest_difference});
        }
    }
    out << within_tolerance_notes(notes);
}

// The tables of the opt-in measurements and the reasons for failures, below the main table.
void print_details(const RunReport& report, bool faults, std::ostream& out) {
    out << counter_table(report) << heap_table(report);
    if (faults) {
        out << faults_table(fault_rows(report));
    }
    bool heading = false;
    for (const auto& r : report.results) {
        if (!r.verified) {
            if (!heading) {
                out << "\nfailures:\n";
                heading = true;
            }
            // One line each, however long: the reason quotes the program's output.
            out << "  "
                << terminal_line(r.program + (r.case_name.empty() ? "" : "/" + r.case_name) +
                                 (report.configurations.size() > 1 ? " [" + r.configuration + "]" : "") + ": " +
                                 r.failure)
                << "\n";
        }
    }
}

// For --resume: the journal of the killed run, whose options then replace
// those given (which may repeat them, but not change them).
JournalContents resumed_run(const RunOptions& requested, RunOptions& options) {
    if (!requested.json_path.empty() && requested.json_path != requested.resume) {
        throw std::invalid_argument("--resume " + requested.resume + " writes that file, not " + requested.json_path);
    }
    const auto path = journal_path(requested.resume);
    if (!std::filesystem::exists(path)) {
        throw std::invalid_argument("no journal " + path.string() +
                                    " to continue (the run finished, or never started)");
    }
    JournalContents contents = read_journal(path);
    options = resumed_options(requested, contents.options);
    options.json_path = requested.resume;
    return contents;
}

// A fresh run must not start over the journal of one that was stopped: its
// finished cases would be lost.
void check_no_journal(const std::string& json_path) {
    const auto path = journal_path(json_path);
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
        throw std::invalid_argument(path.string() + " holds the finished cases of a run that was stopped: suite run "
                                    "--resume " + json_path + " continues it; remove it to start afresh");
    }
}

std::vector<Configuration> configurations_of(const std::vector<PreparedConfiguration>& configs) {
    std::vector<Configuration> list;
    for (const auto& c : configs) {
        list.push_back(c.config);
    }
    return list;
}

// A case that the continued run finished already: its results, and the
// round orders it drew skipped, so that the cases after it draw the orders
// they would have drawn without the kill.
bool take_finished(JournalContents& journal, std::size_t position, const std::string& program,
                   const std::string& case_name, RunReport& report, RoundOrder& order) {
    const auto it = journal.cases.find(position);
    if (it == journal.cases.end() || it->second.results.empty() || it->second.results[0].program != program ||
        it->second.results[0].case_name != case_name) {
        return false;
    }
    for (auto& r : it->second.results) {
        report.results.push_back(std::move(r));
    }
    order.skip(it->second.draws, report.configurations.size());
    return true;
}

// A journal that cannot be written is given up with a warning: the run and
// its result file do not depend on it.
void keep_in_journal(std::optional<Journal>& journal, std::size_t position, int draws, double elapsed_s,
                     const RunReport& report, std::ostream& err) {
    if (!journal) {
        return;
    }
    const std::size_t n = report.configurations.size();
    try {
        journal->record(position, draws, elapsed_s,
                        std::vector<CaseResult>(report.results.end() - static_cast<std::ptrdiff_t>(n),
                                                report.results.end()));
    } catch (const std::exception& e) {
        err << "suite run: warning: " << e.what() << "; a kill would now lose the finished cases\n";
        journal->remove();
        journal.reset();
    }
}

}  // namespace

int run_suite(const RunOptions& requested, std::ostream& out, std::ostream& err) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    RunOptions options = requested;
    std::optional<JournalContents> resumed;
    const std::string launcher_path = options.launcher_path.empty() ? default_launcher_path() : options.launcher_path;
    Launcher launcher(launcher_path);
    BenchmarkOptions measure;
    std::vector<PreparedConfiguration> configs;
    std::vector<ManifestProgram> programs;
    std::optional<Shard> shard;
    try {
        if (!requested.resume.empty()) {
            resumed = resumed_run(requested, options);
        }
        check_options(options);
        if (!options.shard.empty()) {
            shard = parse_shard(options.shard, process_environment);
        }
        measure = measuring(options, launcher_path);
        configs = prepare_configurations(options, launcher, measure);
        if (resumed) {
            check_same_configurations(resumed->run.configurations, configurations_of(configs));
        }
        programs = select_programs(configs[0].manifest, options.programs, options.tags);
        if (programs.empty()) {
            throw std::invalid_argument("no programs to run in " + configs[0].manifest.file.string());
        }
        check_tables_match(configs[0].manifest, programs);
        for (const auto& c : configs) {
            for (const auto& p : programs) {
                if (c.binaries.count(p.name) == 0) {
                    throw std::invalid_argument("configuration '" + c.config.name + "': no program '" + p.name +
                                                "' in " + c.manifest.file.string());
                }
            }
        }
        if (!options.json_path.empty()) {
            check_writable(options.json_path);  // before hours of runs, not after
            check_writable(journal_path(options.json_path));
            if (!resumed) {
                check_no_journal(options.json_path);
            }
        }
    } catch (const std::exception& e) {
        err << "suite run: " << terminal_text(e.what()) << "\n";
        return 2;
    }
    // From here on every finished case is kept: Ctrl-C, SIGTERM or SIGHUP
    // stop the run in progress (the launcher kills all of it), and so does
    // a lost launcher; the rest is marked as not run, and the table and the
    // result file still come out. Whatever a lost launcher left running is
    // handed to us, so that we can end it.
    interrupt::catch_stop_signals();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string stopped;  // why the run stopped early, if it did
    auto stop = [&](const std::exception& e) {
        stopped = e.what();
        descendants::kill_all();
    };

    Progress progress(err,
                      options.quiet               ? Progress::Mode::quiet
                      : options.progress_in_place ? Progress::Mode::in_place
                                                  : Progress::Mode::lines,
                      options.progress_in_place ? Progress::width_of(2) : 100);
    const std::uint64_t seed = options.seed ? *options.seed : fresh_seed();
    RoundOrder order(seed);
    RunReport report;
    const int runs = configs[0].bench.runs;
    report.metadata = resumed ? resumed->run.metadata : run_metadata(options, runs, seed, shard, measure);
    if (resumed) {
        report.metadata["resumed"] = report.metadata.value("resumed", 0) + 1;
    }
    report.configurations = configurations_of(configs);
    const double elapsed_before = resumed ? resumed->elapsed_s : 0;
    std::optional<Journal> journal;
    try {
        if (!options.json_path.empty()) {
            const auto path = journal_path(options.json_path);
            journal.emplace(resumed ? Journal::reopen(path) : Journal::start(path, options_json(options, seed), report));
        }
    } catch (const std::exception& e) {
        err << "suite run: " << e.what() << "\n";
        return 2;
    }
    const bool several = configs.size() > 1;
    const bool any_sanitized =
        std::any_of(configs.begin(), configs.end(), [](const PreparedConfiguration& c) { return c.manifest.sanitized; });
    int skipped = 0;
    // Every case, and every program that fails before its cases, takes the
    // next position of the selection; a shard runs only the positions it holds.
    std::size_t position = 0;
    auto in_this_shard = [&] {
        const std::size_t here = position++;
        return !shard || shard_holds(*shard, here);
    };
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const ManifestProgram& program = programs[p];
        const std::string counter = "[" + std::to_string(p + 1) + "/" + std::to_string(programs.size()) + "] ";
        if (program.table.empty()) {
            if (!in_this_shard()) {
                continue;
            }
            progress.note("suite: " + counter + program.name + ": " +
                          failed_result(report, program.name, "no case table"));
            continue;
        }
        CaseTable table;
        try {
            table = load_case_table(program.table);
        } catch (const std::exception& e) {
            if (!in_this_shard()) {
                continue;
            }
            progress.note("suite: " + counter + failed_result(report, program.name, e.what()));
            continue;
        }
        bool any = false;
        for (const Case& c : table.cases) {
            if (!c.in_size(options.size)) {
                continue;
            }
            any = true;
            if (!in_this_shard()) {
                continue;
            }
            // CTest leaves the same cases out of sanitizer builds; valgrind
            // cannot run under a case's address-space limit.
            if ((any_sanitized && !c.runs_sanitized()) || (measure.measure.instructions && c.memory_limit_mb)) {
                ++skipped;
                continue;
            }
            if (resumed && take_finished(*resumed, position - 1, program.name, c.name, report, order)) {
                continue;
            }
            if (!stopped.empty()) {
                for (const auto& config : configs) {
                    CaseResult r;
                    r.program = program.name;
                    r.case_name = c.name;
                    r.configuration = config.config.name;
                    r.args = c.args;
                    r.not_run = true;
                    r.failure = "not run: " + stopped;
                    report.results.push_back(r);
                }
                continue;
            }
            // Warm-ups of every configuration, then rounds in which each runs
            // once, in a fresh order each time.
            const int draws_before = order.draws();
            std::vector<CaseMeasurement> measurements;
            for (const auto& config : configs) {
                BenchmarkOptions bench = config.bench;
                bench.tolerance = output_tolerance(table, options.tolerance);
                measurements.emplace_back(config.binaries.at(program.name), c, bench, config.config.name);
            }
            auto round = [&](bool warmup, int index, int count) {
                for (std::size_t i : order.next(configs.size())) {
                    const std::string label = counter + program.name + "/" + c.name +
                                              (several ? " [" + configs[i].config.name + "]" : "");
                    auto show = [&](bool, int n, int of, const RunResult& run) {
                        progress.update("suite: " + label + (warmup ? " warm-up " : " run ") + std::to_string(n) +
                                        "/" + std::to_string(of) + ": " + format_seconds(run.wall_s) + " (elapsed " +
                                        format_seconds(elapsed()) + ")");
                    };
                    if (stopped.empty()) {
                        try {
                            measurements[i].run(launcher, warmup, index, count, show);
                        } catch (const std::exception& e) {
                            stop(e);
                        }
                    }
                }
            };
            for (int w = 0; w < options.warmups; ++w) {
                round(true, w, options.warmups);
            }
            // Short programs get more rounds, up to the maximum, until every
            // configuration still standing has run for the minimum time.
            const int max_runs = std::max(runs, options.max_runs);
            const double min_time = min_time_s(options);
            auto short_of_time = [&] {
                return std::any_of(measurements.begin(), measurements.end(), [&](const CaseMeasurement& m) {
                    return !m.failed() && m.counted_wall_s() < min_time;
                });
            };
            for (int r = 0; stopped.empty() && (r < runs || (r < max_runs && short_of_time())); ++r) {
                round(false, r, r < runs ? runs : max_runs);
            }
            for (auto& m : measurements) {
                const bool failed_by_itself = m.failed();
                report.results.push_back(m.finish());
                if (!stopped.empty() && !failed_by_itself && !report.results.back().verified) {
                    report.results.back().failure = "not finished: " + stopped;
                }
                const CaseResult& r = report.results.back();
                if (!r.verified) {
                    progress.note("suite: " + counter + program.name + "/" + c.name +
                                  (several ? " [" + r.configuration + "]" : "") + " FAILED: " + r.failure);
                }
            }
            if (stopped.empty()) {
                keep_in_journal(journal, position - 1, order.draws() - draws_before, elapsed_before + elapsed(),
                                report, err);
            }
        }
        if (!any && size_is_optional(options.size)) {
            progress.note("suite: " + counter + program.name + ": no " + options.size + " case, skipped");
        } else if (!any && in_this_shard()) {
            progress.note("suite: " + counter + program.name + ": " +
                          failed_result(report, program.name,
                                        "no case of size '" + options.size + "' in " + program.table));
        }
    }
    report.elapsed_s = elapsed_before + elapsed();
    progress.finish();
    if (stopped.empty() && interrupt::caught() != 0) {
        stopped = interrupt::Interrupted(interrupt::caught()).what();
    }
    report.metadata["conditions"]["load_after"] = load_average();

    if (several) {
        CompareOptions compare;
        compare.metric = parse_metric(options.metric);
        compare.threshold = options.threshold;
        compare.refuse_unverified = false;
        const std::vector<NamedReport> files{{&report, "this run"}};
        try {
            print_comparison(compare_reports(files, compare), files, false, out);
        } catch (const std::invalid_argument& e) {
            // Counts that could not be recorded here (unavailable counters):
            // the figures without verdicts.
            err << "suite run: warning: no verdicts: " << terminal_text(e.what()) << "\n";
            print_table(report, out);
        }
    } else {
        print_table(report, out);
    }
    print_details(report, options.faults, out);
    int verified = 0, run_count = 0, not_run = 0, within_tolerance = 0;
    for (const auto& r : report.results) {
        verified += r.verified ? 1 : 0;
        within_tolerance += r.within_tolerance ? 1 : 0;
        not_run += r.not_run ? 1 : 0;
        run_count += static_cast<int>(r.samples.size() + r.warmups.size());
    }
    const int failed = static_cast<int>(report.results.size()) - verified - not_run;
    const std::size_t cases = report.results.size() / configs.size();
    std::ostringstream summary;
    summary << counted(static_cast<long>(programs.size()), "program") << ", " << counted(static_cast<long>(cases), "case")
        << (several ? " x " + counted(static_cast<long>(configs.size()), "configuration") : "") << " at size "
        << options.size
        << (shard ? " in shard " + std::to_string(shard->index) + " of " + std::to_string(shard->count) : "")
        << ": " << verified << " verified"
        << (within_tolerance > 0 ? " (" + std::to_string(within_tolerance) + " only within the tolerance " +
                                       tolerance_text(options.tolerance) + ")"
                                 : "")
        << ", " << failed << " failed"
        << (not_run > 0 ? ", " + std::to_string(not_run) + " not run" : "")
        << (skipped > 0 ? ", " + std::to_string(skipped) + " skipped (not run " +
                              (any_sanitized ? "under sanitizers" : "under cachegrind") + ")"
                        : "")
        << "; " << counted(run_count, "run") << " in " << format_seconds(report.elapsed_s);
    out << "\n" << wrapped(summary.str());
    for (const auto& w : run_warnings(report)) {
        err << "suite run: warning: " << terminal_line(w) << "\n";
    }

    int status = failed == 0 ? 0 : 1;
    if (!options.json_path.empty()) {
        try {
            write_report(report, options.json_path);
            if (journal && stopped.empty()) {
                journal->remove();
                journal.reset();
            }
        } catch (const std::exception& e) {
            err << "suite run: " << terminal_text(e.what()) << "\n";
            status = 2;
        }
    }
    if (journal) {
        err << "suite run: the finished cases are kept in " << journal->path().string()
            << "; suite run --resume " << options.json_path << " runs the rest\n";
    }
    if (!stopped.empty()) {
        err << "suite run: stopped early: " << terminal_line(stopped) << "\n";
        // As a shell reports a death by signal; any other cause is an error of ours.
        status = interrupt::caught() != 0 ? 128 + interrupt::caught() : 2;
    }
    return status;
}

}  // namespace suite
