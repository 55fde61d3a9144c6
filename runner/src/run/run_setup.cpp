#include "run/run_setup.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <sched.h>
#include <unistd.h>

#include "analysis/paired.hpp"
#include "store/history_store.hpp"
#include "run/resume.hpp"
#include "measure/conditions.hpp"
#include "measure/counter_probe.hpp"
#include "measure/heap_probe.hpp"
#include "measure/metadata.hpp"
#include "measure/tolerant_match.hpp"
#include "model/number_format.hpp"
#include "model/option_ranges.hpp"
#include "model/run_blocks.hpp"
#include "model/text_escape.hpp"
#include "store/file_output.hpp"
#include "store/result_file.hpp"
#include "plan/case_table.hpp"
#include "plan/configuration.hpp"
#include "plan/matrix.hpp"
#include "run/build_configurations.hpp"

namespace suite {

namespace {

const EnvironmentLookup process_environment = [](const char* name) -> const char* { return std::getenv(name); };

// Sanitized programs run many times slower; their case timeouts stretch as
// they do under CTest (the factor comes from cmake/SuiteSettings.cmake).
constexpr double sanitizer_timeout_factor = SUITE_SANITIZER_TIMEOUT_FACTOR;
// Under cachegrind without cache simulation the programs run some 20 to 60
// times slower.
constexpr double cachegrind_timeout_factor = 100;

// The processors this process may run on (its affinity, which taskset or a
// container's cpuset narrows), as first and last of each run of them; none
// when the system does not say.
std::vector<std::pair<int, int>> allowed_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<std::pair<int, int>> ranges;
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return ranges;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) {
            continue;
        }
        if (!ranges.empty() && ranges.back().second == cpu - 1) {
            ranges.back().second = cpu;
        } else {
            ranges.emplace_back(cpu, cpu);
        }
    }
    return ranges;
}

// A pin to a processor the process may not run on would fail every run;
// refused with the processors there are ("0-3, 6").
void check_cpu(int cpu) {
    const auto ranges = allowed_processors();
    std::vector<std::string> shown;
    bool allowed = ranges.empty();
    for (const auto& [first, last] : ranges) {
        allowed = allowed || (cpu >= first && cpu <= last);
        shown.push_back(first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last));
    }
    if (!allowed) {
        throw std::invalid_argument("--cpu must name a processor this process may run on (" + joined(shown, ", ") +
                                    "), not " + std::to_string(cpu));
    }
}

// How many runs, in how many blocks, until which precision.
void check_counts(const RunOptions& o) {
    check_within(option_ranges::repeat, o.repeat);
    if (o.precision != 0) {  // 0: none asked for
        check_within(option_ranges::precision, o.precision);
    }
    check_within(option_ranges::max_time, o.max_time_s);
    if (o.max_time_s > 0 && o.precision == 0) {
        throw std::invalid_argument("--max-time limits --precision, which was not given");
    }
}

void check_options(const RunOptions& o) {
    const auto& sizes = size_classes();
    if (std::find(sizes.begin(), sizes.end(), o.size) == sizes.end()) {
        throw std::invalid_argument("unknown size '" + o.size + "' (use test, default, large or heavy)");
    }
    if (o.runs != 0) {  // 0: as many as the run's shape asks
        check_within(option_ranges::runs, o.runs);
    }
    const Metric metric = parse_metric(o.metric);
    const std::string needed = metric == Metric::instructions ? "instructions" : metric == Metric::cycles ? "counters" : "";
    if (!needed.empty() && std::find(o.measure.begin(), o.measure.end(), needed) == o.measure.end()) {
        throw std::invalid_argument("--metric " + o.metric + " needs --measure " + needed + " to record the count");
    }
    if (o.min_time_s) {
        check_within(option_ranges::min_time, *o.min_time_s);
    }
    check_within(option_ranges::max_runs, o.max_runs);
    if (o.cpu) {
        check_within(option_ranges::cpu, *o.cpu);
    }
    check_within(option_ranges::threshold, o.threshold);
    if (o.warmups) {
        check_within(option_ranges::warmups, *o.warmups);
    }
    if (o.timeout_s < 0) {
        throw std::invalid_argument("--timeout must be positive");
    }
    check_tolerance(o.tolerance);
    check_counts(o);
    if (o.json_path == "-") {
        throw std::invalid_argument("--json needs a file: standard output carries the table");
    }
    if (o.cpu) {
        check_cpu(*o.cpu);
    }
    for (const auto& e : o.env) {
        check_env_entry(e, "--env");
    }
}

// Runs under cachegrind give exact counts, whatever the metric of the
// verdicts (--metric instructions needs them too).
bool counts_instructions(const RunOptions& o) {
    return std::find(o.measure.begin(), o.measure.end(), "instructions") != o.measure.end();
}

// Fewer than min_pairs_for_verdict rounds give no verdict, so comparisons
// get more by default; exact counts repeat, so one run of each is enough.
int counted_runs(const RunOptions& o, std::size_t configurations) {
    if (o.runs > 0) {
        return o.runs;
    }
    if (counts_instructions(o)) {
        return 1;
    }
    return configurations > 1 ? 10 : 5;
}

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

// The configurations in the order given: those of the file where --configs
// came among the --config.
std::vector<ConfigurationSpec> requested_configurations(const RunOptions& o) {
    std::vector<ConfigurationSpec> requested;
    for (const auto& text : o.configs) {
        requested.push_back(parse_configuration(text));
    }
    if (!o.config_file.empty()) {
        const std::vector<ConfigurationSpec> filed = load_configuration_file(o.config_file);
        const auto place = static_cast<std::ptrdiff_t>(std::min(o.config_file_place, requested.size()));
        requested.insert(requested.begin() + place, filed.begin(), filed.end());
    }
    if (!o.matrix.empty()) {
        std::vector<MatrixAxis> axes;
        for (const auto& text : o.matrix) {
            axes.push_back(parse_matrix_axis(text));
        }
        const std::vector<ConfigurationSpec> crossed = expand_matrix(axes);
        requested.insert(requested.end(), crossed.begin(), crossed.end());
    }
    put_baseline_first(requested, o.baseline);
    return requested;
}

// How the runs of a configuration of the build `manifest` are made, with
// the run's measurement (see measuring()).
BenchmarkOptions bench_options(const RunOptions& o, const Manifest& manifest, std::size_t configurations,
                               const BenchmarkOptions& measuring, const std::vector<std::string>& env) {
    BenchmarkOptions b = measuring;
    b.env = env;
    b.runs = counted_runs(o, configurations);
    b.warmups = warmups_of(o);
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

std::vector<ManifestProgram> select_programs(const Manifest& manifest, const std::vector<std::string>& wanted,
                                             const std::vector<std::string>& tags);

// The build the programs of recipes are chosen in (and whose sources a
// recipe builds by default): that of the first configuration with a build
// folder, else the run's.
Manifest choosing_manifest(const RunOptions& o, const std::vector<ConfigurationSpec>& requested) {
    std::string dir = o.build_dir;
    for (const auto& wanted : requested) {
        if (!wanted.recipe) {
            dir = wanted.build_dir.empty() ? o.build_dir : wanted.build_dir;
            break;
        }
    }
    return load_manifest(dir.empty() ? default_build_dir() : std::filesystem::path(dir));
}

// Recipes are built, only with the programs the run selected, before any
// configuration is read: their build folders are then like any other.
std::vector<std::optional<RecipeRecord>> built_recipes(const RunOptions& o, std::vector<ConfigurationSpec>& requested,
                                                       BuildObserver& builds) {
    if (std::none_of(requested.begin(), requested.end(), [](const ConfigurationSpec& c) { return c.recipe.has_value(); })) {
        return std::vector<std::optional<RecipeRecord>>(requested.size());
    }
    const Manifest chooser = choosing_manifest(o, requested);
    std::vector<std::string> programs;
    for (const auto& p : select_programs(chooser, o.programs, o.tags)) {
        programs.push_back(p.name);
    }
    return build_recipes(o, requested, programs, chooser.source_dir, builds);
}

// The configurations asked for, or one plain configuration when there are none.
std::vector<PreparedConfiguration> prepare_configurations(const RunOptions& o, Launcher& launcher,
                                                          const BenchmarkOptions& measuring, BuildObserver& builds) {
    std::vector<ConfigurationSpec> requested = requested_configurations(o);
    const bool named = !requested.empty();
    if (!named) {
        requested.emplace_back();
    } else {
        check_configurations(requested);  // before hours of builds
    }
    const std::vector<std::optional<RecipeRecord>> recipes = built_recipes(o, requested, builds);
    std::vector<PreparedConfiguration> prepared;
    for (std::size_t i = 0; i < requested.size(); ++i) {
        prepared.push_back(prepare_configuration(o, requested[i], named, requested.size(), launcher, measuring));
        prepared.back().config.recipe = recipes[i];
        check_preload(prepared.back().config.name, prepared.back().config.env, launcher);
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
            throw std::invalid_argument("--measure instructions needs valgrind on the PATH (install it: tools/bootstrap --tests, or apt-get install valgrind)");
        }
    }
    return m;
}

// For --resume: the journal of the killed run, whose options then replace
// those given (which may repeat them, but not change them); locked before it
// is read, so that two continuations never run the same cases.
JournalContents resumed_run(const RunOptions& requested, PreparedRun& run) {
    if (!requested.json_path.empty() && requested.json_path != requested.resume) {
        throw std::invalid_argument("--resume " + requested.resume + " writes that file, not " + requested.json_path);
    }
    const auto path = journal_path(requested.resume);
    if (!std::filesystem::exists(path)) {
        throw std::invalid_argument("no journal " + path.string() +
                                    " to continue (the run finished, or never started)");
    }
    run.lock = RunLock::take(requested.resume);
    JournalContents contents = read_journal(path);
    run.options = resumed_options(requested, contents.options);
    run.options.json_path = requested.resume;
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

// Whether the program's table has a case of the size; nothing when it has
// no table or one that cannot be read (the run fails such a program).
std::optional<bool> has_case_of_size(const ManifestProgram& p, const std::string& size) {
    if (p.table.empty()) {
        return std::nullopt;
    }
    try {
        const CaseTable table = load_case_table(p.table);
        return std::any_of(table.cases.begin(), table.cases.end(), [&](const Case& c) { return c.in_size(size); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A size that not every program has skips the programs without it; when
// that leaves nothing to run, the run is refused, naming the programs that
// have a case of the size.
void check_some_case_of_size(const Manifest& manifest, const std::vector<ManifestProgram>& programs,
                             const std::string& size) {
    if (!size_is_optional(size)) {
        return;
    }
    std::vector<std::string> selected;
    for (const auto& p : programs) {
        if (has_case_of_size(p, size) != std::optional<bool>(false)) {
            return;
        }
        selected.push_back(p.name);
    }
    std::vector<std::string> with_one;
    for (const auto& p : manifest.programs) {
        if (has_case_of_size(p, size) == std::optional<bool>(true)) {
            with_one.push_back(p.name);
        }
    }
    throw std::invalid_argument("no " + size + " case in the programs selected (" + joined(selected, ", ") +
                                "), so nothing to run; programs with one: " +
                                (with_one.empty() ? "none" : joined(with_one, ", ")));
}

// How to build the configuration's programs: its preset's command when its
// folder is where that preset builds (build/NAME in the source folder).
std::string build_hint(const Manifest& m) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(m.build_dir).lexically_normal();
    const std::string name = dir.filename().string();
    const bool preset_folder = !m.source_dir.empty() && !name.empty() &&
                               (fs::path(m.source_dir) / "build" / name).lexically_normal() == dir;
    return preset_folder ? "build it first: cmake --build --preset " + name : "build it first";
}

// The binaries of every configuration, before the first run: a build that
// was configured but not built would otherwise fail only once the runs of
// the configurations before it are done.
void check_programs_built(const std::vector<PreparedConfiguration>& configs,
                          const std::vector<ManifestProgram>& programs) {
    for (const auto& c : configs) {
        std::vector<std::string> missing;
        std::string reason;
        for (const auto& p : programs) {
            if (c.binaries.count(p.name) == 0) {
                throw std::invalid_argument("configuration '" + c.config.name + "': no program '" + p.name + "' in " +
                                            c.manifest.file.string());
            }
            if (access(c.binaries.at(p.name).c_str(), X_OK) != 0) {
                reason = missing.empty() ? std::strerror(errno) : reason;
                missing.push_back(c.binaries.at(p.name));
            }
        }
        if (!missing.empty()) {
            throw std::invalid_argument(
                "configuration '" + c.config.name + "': cannot run " + missing.front() + " (" + reason + ")" +
                (missing.size() > 1 ? " nor " + counted(static_cast<long>(missing.size() - 1), "other program") : "") +
                "; " + build_hint(c.manifest));
        }
    }
}

// Before hours of runs, not after. A fresh run locks its result file before
// it looks for a journal, so that no other run starts one after the look.
void check_result_paths(PreparedRun& run) {
    const std::string& json_path = run.options.json_path;
    if (json_path.empty()) {
        return;
    }
    check_writable(json_path);
    check_writable(journal_path(json_path));
    if (!run.resumed) {
        run.lock = RunLock::take(json_path);
        check_no_journal(json_path);
    }
}

}  // namespace

double min_time_s(const RunOptions& o) {
    return o.min_time_s ? *o.min_time_s : o.runs > 0 || counts_instructions(o) ? 0.0 : 1.0;
}

int warmups_of(const RunOptions& o) {
    if (o.warmups) {
        return *o.warmups;
    }
    return counts_instructions(o) ? 0 : 1;
}

namespace {

// What --precision planned, null when cases ran a fixed count.
Setting<PrecisionPlan> precision_of(const RunOptions& o, int runs) {
    const auto looks = looks_of(o, runs, 0);
    if (!looks) {
        return Setting<PrecisionPlan>::null();
    }
    PrecisionPlan p;
    p.target = o.precision;
    p.max_time_s = o.max_time_s > 0 ? Setting<double>(o.max_time_s) : Setting<double>::null();
    p.looks = std::vector<long>(looks->looks.begin(), looks->looks.end());
    p.confidence_per_look = looks->confidence_per_look;
    return p;
}

// A value when the option was used, null when not.
template <typename T>
Setting<T> used(bool given, T value) {
    return given ? Setting<T>(std::move(value)) : Setting<T>::null();
}

}  // namespace

RunSettings run_metadata(const RunOptions& o, int runs, std::uint64_t seed, const std::optional<Shard>& shard,
                         const BenchmarkOptions& measuring) {
    RunSettings meta = machine_facts();
    meta.size = o.size;
    meta.runs = runs;
    meta.warmups = warmups_of(o);
    meta.min_time_s = min_time_s(o);
    meta.max_runs = planned_max_runs(o, runs);
    meta.blocks = o.repeat;
    meta.runs_per_block = block_runs(o, runs, 0);
    meta.precision = precision_of(o, runs);
    meta.cpu_pin = used<long>(o.cpu.has_value(), o.cpu.value_or(0));
    meta.timeout_override_s = used<double>(o.timeout_s > 0, o.timeout_s);
    meta.shuffle_seed = seed;
    meta.tolerance = used<double>(o.tolerance > 0, o.tolerance);
    meta.shard = shard ? Setting<ShardSetting>(shard_setting(*shard, process_environment)) : Setting<ShardSetting>::null();
    meta.conditions = machine_conditions();
    meta.conditions.value.load_before = load_average();
    meta.measure = measuring.measure.names();
    if (measuring.measure.counters) {
        const auto paranoid = perf_event_paranoid();
        meta.perf_event_paranoid = used<long>(paranoid.has_value(), paranoid.value_or(0));
    }
    if (measuring.measure.instructions) {
        meta.valgrind = utf8_escaped(measuring.valgrind);  // found on PATH, which may hold any bytes
    }
    return meta;
}

int planned_max_runs(const RunOptions& o, int runs) { return std::max(runs, o.max_runs); }

int block_runs(const RunOptions& o, int runs, int block) { return block_share(runs, o.repeat, block); }

int block_max_runs(const RunOptions& o, int runs, int block) {
    return block_share(planned_max_runs(o, runs), o.repeat, block);
}

// Blocks with one run fewer may plan another number of looks; all take the
// strictest level, so that the file states one that holds for every block.
std::optional<LookPlan> looks_of(const RunOptions& o, int runs, int block) {
    if (o.precision <= 0) {
        return std::nullopt;
    }
    LookPlan plan = look_plan(block_runs(o, runs, block), block_max_runs(o, runs, block));
    for (int b = 0; b < o.repeat; ++b) {
        plan.confidence_per_look = std::min(
            plan.confidence_per_look, look_plan(block_runs(o, runs, b), block_max_runs(o, runs, b)).confidence_per_look);
    }
    return plan;
}

namespace {

// --control names one of the run's configurations, and there is another to
// compare with it; --precision needs a ratio to be precise about.
void check_control_and_precision(const RunOptions& o, const std::vector<PreparedConfiguration>& configs) {
    if (!o.control.empty()) {
        const bool known = std::any_of(configs.begin(), configs.end(),
                                       [&](const PreparedConfiguration& c) { return c.config.name == o.control; });
        if (!known) {
            throw std::invalid_argument("--control '" + terminal_line(o.control) + "' is none of the run's configurations");
        }
    }
    if ((!o.control.empty() || o.precision > 0) && configs.size() < 2) {
        throw std::invalid_argument(std::string(o.control.empty() ? "--precision" : "--control") +
                                    " needs two configurations at least (--config)");
    }
}

// Every block makes one counted run of each case at least, so the blocks
// cannot outnumber the runs they share; a defaulted count is named as such.
void check_blocks(const RunOptions& o, int runs, std::size_t configurations) {
    if (o.repeat <= runs) {
        return;
    }
    const std::string count = std::to_string(runs);
    const std::string made = o.runs > 0                ? "--runs is " + count
                             : counts_instructions(o) ? "the run makes " + count + " by default when counting instructions"
                             : configurations > 1      ? "the run makes " + count + " by default when comparing configurations"
                                                       : "the run makes " + count + " by default";
    const std::string blocks = std::to_string(o.repeat);
    throw std::invalid_argument("--repeat " + blocks + " needs " + blocks +
                                " counted runs at least (one in each block), but " + made + "; give --runs " + blocks +
                                " or more, or fewer blocks");
}

}  // namespace

void check_outputs_apart(const RunOptions& requested) {
    const std::string& json = requested.json_path.empty() ? requested.resume : requested.json_path;
    if (json.empty()) {
        return;
    }
    std::vector<KeptFile> kept;
    if (!requested.history.empty()) {
        kept = history_files(requested.history);
    }
    if (!requested.config_file.empty()) {
        kept.push_back({requested.config_file, KeptRole::input});
    }
    check_not_kept(journal_path(json).string(), kept);
    kept.push_back({journal_path(json), KeptRole::journal});
    check_not_kept(json, kept);
}

std::vector<Configuration> configurations_of(const std::vector<PreparedConfiguration>& configs) {
    std::vector<Configuration> list;
    for (const auto& c : configs) {
        list.push_back(c.config);
    }
    return list;
}

// The options, configurations and programs of the run; throws what makes
// them unusable.
PreparedRun prepare_run(const RunOptions& requested, Launcher& launcher, const std::string& launcher_path,
                        BuildObserver& builds) {
    PreparedRun run;
    run.options = requested;
    if (!requested.resume.empty()) {
        run.resumed = resumed_run(requested, run);
    }
    const RunOptions& options = run.options;
    check_options(options);
    if (!options.shard.empty()) {
        run.shard = parse_shard(options.shard, process_environment);
    }
    run.measure = measuring(options, launcher_path);
    run.configs = prepare_configurations(options, launcher, run.measure, builds);
    check_control_and_precision(options, run.configs);
    check_blocks(options, run.configs[0].bench.runs, run.configs.size());
    if (run.resumed) {
        check_same_configurations(run.resumed->run.configurations, configurations_of(run.configs));
    }
    run.programs = select_programs(run.configs[0].manifest, options.programs, options.tags);
    if (run.programs.empty()) {
        throw std::invalid_argument("no programs to run in " + run.configs[0].manifest.file.string());
    }
    check_tables_match(run.configs[0].manifest, run.programs);
    check_some_case_of_size(run.configs[0].manifest, run.programs, options.size);
    check_programs_built(run.configs, run.programs);
    check_result_paths(run);
    return run;
}

}  // namespace suite
