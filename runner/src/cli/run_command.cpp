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
#include "measure/scheduler.hpp"
#include "plan/shard.hpp"
#include "output/file_output.hpp"
#include "output/journal.hpp"
#include "output/measure_tables.hpp"
#include "output/run_tables.hpp"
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

// The configurations of the file first, then those of the command line.
std::vector<ConfigurationSpec> requested_configurations(const RunOptions& o) {
    std::vector<ConfigurationSpec> requested;
    if (!o.config_file.empty()) {
        requested = load_configuration_file(o.config_file);
    }
    for (const auto& text : o.configs) {
        requested.push_back(parse_configuration(text));
    }
    return requested;
}

// How the runs of a configuration of the build `manifest` are made, with
// the run's measurement (see measuring()).
BenchmarkOptions bench_options(const RunOptions& o, const Manifest& manifest, std::size_t configurations,
                               const BenchmarkOptions& measuring, const std::vector<std::string>& env) {
    BenchmarkOptions b = measuring;
    b.env = env;
    b.runs = counted_runs(o, configurations);
    b.warmups = o.warmups;
    b.timeout_override_s = o.timeout_s;
    b.timeout_factor = manifest.sanitized            ? sanitizer_timeout_factor
                       : b.measure.instructions ? cachegrind_timeout_factor
                                                : 1;
    if ((b.measure.heap || b.measure.instructions) && manifest.sanitized) {
        throw std::invalid_argument("--measure " + b.measure.names().front() +
                                    " needs a build without sanitizers (" + manifest.build_dir + " is sanitized)");
    }
    b.cpu = o.cpu;
    return b;
}

// --build-dir is the build of every configuration without its own, and
// --env comes before each one's own. An unnamed configuration (the plain
// one) is named after its build.
PreparedConfiguration prepare_configuration(const RunOptions& o, ConfigurationSpec& wanted, bool named,
                                            std::size_t configurations, Launcher& launcher,
                                            const BenchmarkOptions& measuring) {
    PreparedConfiguration p;
    const std::string dir = !wanted.build_dir.empty() ? wanted.build_dir : o.build_dir;
    p.manifest = load_manifest(dir.empty() ? default_build_dir() : std::filesystem::path(dir));
    wanted.name = named ? wanted.name : configuration_name_for(p.manifest.build_dir);
    p.config.name = wanted.name;
    p.config.build_dir = p.manifest.build_dir;
    p.config.env = o.env;
    p.config.env.insert(p.config.env.end(), wanted.env.begin(), wanted.env.end());
    p.config.build = build_facts(p.manifest, launcher);
    p.bench = bench_options(o, p.manifest, configurations, measuring, p.config.env);
    for (const auto& program : p.manifest.programs) {
        p.binaries[program.name] = program.path;
    }
    return p;
}

// The configurations asked for, or one plain configuration when there are none.
std::vector<PreparedConfiguration> prepare_configurations(const RunOptions& o, Launcher& launcher,
                                                          const BenchmarkOptions& measuring) {
    std::vector<ConfigurationSpec> requested = requested_configurations(o);
    const bool named = !requested.empty();
    if (!named) {
        requested.emplace_back();
    }
    std::vector<PreparedConfiguration> prepared;
    for (auto& wanted : requested) {
        prepared.push_back(prepare_configuration(o, wanted, named, requested.size(), launcher, measuring));
    }
    check_configurations(requested);
    return prepared;
}

void take_once(std::vector<ManifestProgram>& chosen, const ManifestProgram& p) {
    const bool taken =
        std::any_of(chosen.begin(), chosen.end(), [&](const ManifestProgram& c) { return c.name == p.name; });
    if (!taken) {
        chosen.push_back(p);
    }
}

const ManifestProgram& named_program(const Manifest& manifest, const std::string& name) {
    const auto p = std::find_if(manifest.programs.begin(), manifest.programs.end(),
                                [&](const ManifestProgram& m) { return m.name == name; });
    if (p == manifest.programs.end()) {
        std::vector<std::string> names;
        for (const auto& m : manifest.programs) {
            names.push_back(m.name);
        }
        throw std::invalid_argument("no program '" + name + "' in " + manifest.file.string() + " (it has: " +
                                    (names.empty() ? "none" : joined(names, ", ")) + ")");
    }
    return *p;
}

// The programs whose tables carry a tag asked for, in the manifest's order;
// a tag that no table carries is refused with the tags there are.
std::vector<ManifestProgram> tagged_programs(const Manifest& manifest, const std::vector<std::string>& tags) {
    std::vector<ManifestProgram> tagged;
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
                take_once(tagged, p);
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
    return tagged;
}

// The programs named, in the order named, then those carrying a tag asked
// for, in the manifest's order.
std::vector<ManifestProgram> select_programs(const Manifest& manifest, const std::vector<std::string>& wanted,
                                             const std::vector<std::string>& tags) {
    if (wanted.empty() && tags.empty()) {
        return manifest.programs;
    }
    std::vector<ManifestProgram> chosen;
    for (const auto& name : wanted) {
        take_once(chosen, named_program(manifest, name));
    }
    for (const auto& p : tagged_programs(manifest, tags)) {
        take_once(chosen, p);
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
                   const std::string& case_name, RunReport& report, Scheduler& scheduler) {
    const auto it = journal.cases.find(position);
    if (it == journal.cases.end() || it->second.results.empty() || it->second.results[0].program != program ||
        it->second.results[0].case_name != case_name) {
        return false;
    }
    for (auto& r : it->second.results) {
        report.results.push_back(std::move(r));
    }
    scheduler.skip_finished(it->second.draws, report.configurations.size());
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

// Everything a run needs, checked before its first case runs.
struct PreparedRun {
    RunOptions options;                       // as given, or as the resumed run had them
    std::optional<JournalContents> resumed;   // what the resumed run finished
    BenchmarkOptions measure;                 // the opt-in measurement and its tools
    std::vector<PreparedConfiguration> configs;
    std::vector<ManifestProgram> programs;
    std::optional<Shard> shard;
};

void check_programs_built(const std::vector<PreparedConfiguration>& configs,
                          const std::vector<ManifestProgram>& programs) {
    for (const auto& c : configs) {
        for (const auto& p : programs) {
            if (c.binaries.count(p.name) == 0) {
                throw std::invalid_argument("configuration '" + c.config.name + "': no program '" + p.name + "' in " +
                                            c.manifest.file.string());
            }
        }
    }
}

// Before hours of runs, not after.
void check_result_paths(const PreparedRun& run) {
    const std::string& json_path = run.options.json_path;
    if (json_path.empty()) {
        return;
    }
    check_writable(json_path);
    check_writable(journal_path(json_path));
    if (!run.resumed) {
        check_no_journal(json_path);
    }
}

// The options, configurations and programs of the run; throws what makes
// them unusable.
PreparedRun prepare_run(const RunOptions& requested, Launcher& launcher, const std::string& launcher_path) {
    PreparedRun run;
    run.options = requested;
    if (!requested.resume.empty()) {
        run.resumed = resumed_run(requested, run.options);
    }
    const RunOptions& options = run.options;
    check_options(options);
    if (!options.shard.empty()) {
        run.shard = parse_shard(options.shard, process_environment);
    }
    run.measure = measuring(options, launcher_path);
    run.configs = prepare_configurations(options, launcher, run.measure);
    if (run.resumed) {
        check_same_configurations(run.resumed->run.configurations, configurations_of(run.configs));
    }
    run.programs = select_programs(run.configs[0].manifest, options.programs, options.tags);
    if (run.programs.empty()) {
        throw std::invalid_argument("no programs to run in " + run.configs[0].manifest.file.string());
    }
    check_tables_match(run.configs[0].manifest, run.programs);
    check_programs_built(run.configs, run.programs);
    check_result_paths(run);
    return run;
}

// From here on every finished case is kept: Ctrl-C, SIGTERM or SIGHUP stop
// the run in progress (the launcher kills all of it), and so does a lost
// launcher; the rest is marked as not run, and the table and the result
// file still come out. Whatever a lost launcher left running is handed to
// us, so that we can end it.
void keep_finished_cases_on_stop() {
    interrupt::catch_stop_signals();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

RunReport start_report(const PreparedRun& run, std::uint64_t seed) {
    RunReport report;
    if (run.resumed) {
        report.metadata = run.resumed->run.metadata;
        report.metadata["resumed"] = report.metadata.value("resumed", 0) + 1;
    } else {
        report.metadata = run_metadata(run.options, run.configs[0].bench.runs, seed, run.shard, run.measure);
    }
    report.configurations = configurations_of(run.configs);
    return report;
}

void open_journal(const PreparedRun& run, std::uint64_t seed, const RunReport& report, std::optional<Journal>& journal) {
    if (run.options.json_path.empty()) {
        return;
    }
    const auto path = journal_path(run.options.json_path);
    journal.emplace(run.resumed ? Journal::reopen(path) : Journal::start(path, options_json(run.options, seed), report));
}

ScheduleOptions schedule_of(const PreparedRun& run) {
    ScheduleOptions s;
    s.warmups = run.options.warmups;
    s.runs = run.configs[0].bench.runs;
    s.min_time_s = min_time_s(run.options);
    s.max_runs = run.options.max_runs;
    return s;
}

class Stopwatch {
public:
    double elapsed_s() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
};

// The cases of a prepared run, measured one after the other into its
// report: their progress shown, each finished case kept in the journal.
// Every case, and every program that fails before its cases, takes the next
// position of the selection; a shard runs only the positions it holds.
class CaseLoop {
public:
    CaseLoop(PreparedRun& run, Launcher& launcher, std::uint64_t seed, const Stopwatch& clock, Progress& progress,
             std::ostream& err)
        : run_(run), launcher_(launcher), scheduler_(schedule_of(run), seed), clock_(clock), progress_(progress),
          err_(err), elapsed_before_(run.resumed ? run.resumed->elapsed_s : 0) {}

    void run_program(std::size_t index, RunReport& report, std::optional<Journal>& journal);
    double elapsed_s() const { return elapsed_before_ + clock_.elapsed_s(); }
    const Scheduler& scheduler() const { return scheduler_; }
    int skipped() const { return skipped_; }
    bool any_sanitized() const;

private:
    bool in_this_shard() {
        const std::size_t here = position_++;
        return !run_.shard || shard_holds(*run_.shard, here);
    }
    void run_cases(const ManifestProgram& program, const CaseTable& table, RunReport& report,
                   std::optional<Journal>& journal);
    void run_case(const ManifestProgram& program, const CaseTable& table, const Case& c, RunReport& report,
                  std::optional<Journal>& journal);
    bool left_out(const Case& c) const;
    std::vector<LaunchedCase::Setup> setups(const ManifestProgram& program, const CaseTable& table) const;
    void show_run(const std::string& label, const RunSlot& slot, const RunResult& run);
    std::string labelled(const std::string& program, const std::string& case_name,
                         const std::string& configuration) const;

    PreparedRun& run_;
    Launcher& launcher_;
    Scheduler scheduler_;
    const Stopwatch& clock_;
    Progress& progress_;
    std::ostream& err_;
    double elapsed_before_;  // of the run this one continues
    std::string counter_;    // "[2/12] ": the program's place in the selection
    std::size_t position_ = 0;
    int skipped_ = 0;
};

bool CaseLoop::any_sanitized() const {
    return std::any_of(run_.configs.begin(), run_.configs.end(),
                       [](const PreparedConfiguration& c) { return c.manifest.sanitized; });
}

// A program without a usable case table fails as a whole, in its position.
void CaseLoop::run_program(std::size_t index, RunReport& report, std::optional<Journal>& journal) {
    const ManifestProgram& program = run_.programs[index];
    counter_ = "[" + std::to_string(index + 1) + "/" + std::to_string(run_.programs.size()) + "] ";
    if (program.table.empty()) {
        if (in_this_shard()) {
            progress_.note("suite: " + counter_ + program.name + ": " +
                           failed_result(report, program.name, "no case table"));
        }
        return;
    }
    CaseTable table;
    try {
        table = load_case_table(program.table);
    } catch (const std::exception& e) {
        if (in_this_shard()) {
            progress_.note("suite: " + counter_ + failed_result(report, program.name, e.what()));
        }
        return;
    }
    run_cases(program, table, report, journal);
}

// A program without a case of the size fails, unless the size is one that
// not every program has.
void CaseLoop::run_cases(const ManifestProgram& program, const CaseTable& table, RunReport& report,
                         std::optional<Journal>& journal) {
    const std::string& size = run_.options.size;
    bool any = false;
    for (const Case& c : table.cases) {
        if (!c.in_size(size)) {
            continue;
        }
        any = true;
        if (in_this_shard()) {
            run_case(program, table, c, report, journal);
        }
    }
    if (!any && size_is_optional(size)) {
        progress_.note("suite: " + counter_ + program.name + ": no " + size + " case, skipped");
    } else if (!any && in_this_shard()) {
        progress_.note("suite: " + counter_ + program.name + ": " +
                       failed_result(report, program.name, "no case of size '" + size + "' in " + program.table));
    }
}

// CTest leaves the same cases out of sanitizer builds; valgrind cannot run
// under a case's address-space limit.
bool CaseLoop::left_out(const Case& c) const {
    return (any_sanitized() && !c.runs_sanitized()) || (run_.measure.measure.instructions && c.memory_limit_mb);
}

void CaseLoop::run_case(const ManifestProgram& program, const CaseTable& table, const Case& c, RunReport& report,
                        std::optional<Journal>& journal) {
    if (left_out(c)) {
        ++skipped_;
        return;
    }
    const std::size_t position = position_ - 1;
    if (run_.resumed && take_finished(*run_.resumed, position, program.name, c.name, report, scheduler_)) {
        return;
    }
    LaunchedCase executor(launcher_, c, setups(program, table));
    const ScheduledCase done =
        scheduler_.run_case(executor, [&](std::size_t i, const RunSlot& slot, const RunResult& run) {
            show_run(labelled(program.name, c.name, run_.configs[i].config.name), slot, run);
        });
    if (done.end == CaseEnd::cut_short) {
        descendants::kill_all();
    }
    for (const auto& r : done.results) {
        report.results.push_back(r);
        if (done.end != CaseEnd::not_run && !r.verified) {
            progress_.note("suite: " + labelled(program.name, c.name, r.configuration) + " FAILED: " + r.failure);
        }
    }
    if (done.end == CaseEnd::finished) {
        keep_in_journal(journal, position, done.draws, elapsed_s(), report, err_);
    }
}

std::vector<LaunchedCase::Setup> CaseLoop::setups(const ManifestProgram& program, const CaseTable& table) const {
    std::vector<LaunchedCase::Setup> list;
    for (const auto& config : run_.configs) {
        BenchmarkOptions bench = config.bench;
        bench.tolerance = output_tolerance(table, run_.options.tolerance);
        list.push_back({config.binaries.at(program.name), bench, config.config.name});
    }
    return list;
}

std::string CaseLoop::labelled(const std::string& program, const std::string& case_name,
                               const std::string& configuration) const {
    return counter_ + program + "/" + case_name + (run_.configs.size() > 1 ? " [" + configuration + "]" : "");
}

void CaseLoop::show_run(const std::string& label, const RunSlot& slot, const RunResult& run) {
    progress_.update("suite: " + label + (slot.warmup ? " warm-up " : " run ") + std::to_string(slot.round + 1) +
                     "/" + std::to_string(slot.count) + ": " + format_seconds(run.wall_s) + " (elapsed " +
                     format_seconds(clock_.elapsed_s()) + ")");
}

// Why the run stopped before its end, if it did: what stopped a run, or a
// signal caught after the last one.
std::string stop_reason(const Scheduler& scheduler) {
    if (scheduler.stopped()) {
        return scheduler.stop_reason();
    }
    return interrupt::caught() != 0 ? interrupt::Interrupted(interrupt::caught()).what() : "";
}

// Several configurations are compared, on the metric asked for.
void print_main_table(const RunOptions& options, const RunReport& report, std::ostream& out, std::ostream& err) {
    if (report.configurations.size() <= 1) {
        print_run_table(report, out);
        return;
    }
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
        print_run_table(report, out);
    }
}

RunShape shape_of(const PreparedRun& run, const CaseLoop& loop) {
    RunShape shape;
    shape.programs = run.programs.size();
    shape.size = run.options.size;
    shape.shard = run.shard;
    shape.skipped = loop.skipped();
    shape.skip_cause = loop.any_sanitized() ? SkipCause::sanitizers : SkipCause::cachegrind;
    shape.tolerance = run.options.tolerance;
    return shape;
}

void print_run(const PreparedRun& run, const CaseLoop& loop, const RunReport& report, std::ostream& out,
               std::ostream& err) {
    print_main_table(run.options, report, out, err);
    print_run_details(report, run.options.faults, out);
    out << "\n" << run_summary_line(report, shape_of(run, loop));
    for (const auto& w : run_warnings(report)) {
        err << "suite run: warning: " << terminal_line(w) << "\n";
    }
}

// The result file, and the journal removed once the file holds a run that
// ran to its end; the exit status of the run.
int save_run(const RunOptions& options, const RunReport& report, std::optional<Journal>& journal,
             const std::string& stopped, std::ostream& err) {
    int status = count_results(report).failed == 0 ? 0 : 1;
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
        err << "suite run: the finished cases are kept in " << journal->path().string() << "; suite run --resume "
            << options.json_path << " runs the rest\n";
    }
    if (!stopped.empty()) {
        err << "suite run: stopped early: " << terminal_line(stopped) << "\n";
        // As a shell reports a death by signal; any other cause is an error of ours.
        status = interrupt::caught() != 0 ? 128 + interrupt::caught() : 2;
    }
    return status;
}

Progress::Mode progress_mode(const RunOptions& o) {
    return o.quiet ? Progress::Mode::quiet : o.progress_in_place ? Progress::Mode::in_place : Progress::Mode::lines;
}

}  // namespace

int run_suite(const RunOptions& requested, std::ostream& out, std::ostream& err) {
    const Stopwatch clock;
    const std::string launcher_path =
        requested.launcher_path.empty() ? default_launcher_path() : requested.launcher_path;
    Launcher launcher(launcher_path);
    PreparedRun run;
    try {
        run = prepare_run(requested, launcher, launcher_path);
    } catch (const std::exception& e) {
        err << "suite run: " << terminal_text(e.what()) << "\n";
        return 2;
    }
    keep_finished_cases_on_stop();
    Progress progress(err, progress_mode(run.options), run.options.progress_in_place ? Progress::width_of(2) : 100);
    const std::uint64_t seed = run.options.seed ? *run.options.seed : fresh_seed();
    RunReport report = start_report(run, seed);
    std::optional<Journal> journal;
    try {
        open_journal(run, seed, report, journal);
    } catch (const std::exception& e) {
        err << "suite run: " << e.what() << "\n";
        return 2;
    }
    CaseLoop loop(run, launcher, seed, clock, progress, err);
    for (std::size_t p = 0; p < run.programs.size(); ++p) {
        loop.run_program(p, report, journal);
    }
    report.elapsed_s = loop.elapsed_s();
    progress.finish();
    const std::string stopped = stop_reason(loop.scheduler());
    report.metadata["conditions"]["load_after"] = load_average();
    print_run(run, loop, report, out, err);
    return save_run(run.options, report, journal, stopped, err);
}

}  // namespace suite
