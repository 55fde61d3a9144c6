#include "run/run_suite.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/prctl.h>

#include "analysis/paired.hpp"
#include "run/build_configurations.hpp"
#include "run/resume.hpp"
#include "run/run_setup.hpp"
#include "measure/benchmark.hpp"
#include "measure/conditions.hpp"
#include "measure/descendants.hpp"
#include "measure/interrupt.hpp"
#include "measure/rounds.hpp"
#include "measure/scheduler.hpp"
#include "model/number_format.hpp"
#include "model/run_blocks.hpp"
#include "model/text_escape.hpp"
#include "model/verification_status.hpp"
#include "store/history_store.hpp"
#include "store/journal.hpp"
#include "store/result_file.hpp"
#include "plan/case_table.hpp"
#include "plan/shard.hpp"

namespace suite {

namespace {

std::string journal_line(const JournalContents& journal, const FinishedCase& c) {
    return journal.path.string() + ": line " + std::to_string(c.line);
}

// A later block's results of a case added to those of the blocks before:
// its runs, and a failure of its own. A case cut short by a stop keeps the
// runs it made.
void add_block(std::vector<CaseResult>& results, const ScheduledCase& done) {
    for (const auto& r : done.results) {
        for (auto& kept : results) {
            if (kept.program == r.program && kept.case_name == r.case_name && kept.configuration == r.configuration) {
                add_block_runs(kept, r, done.end == CaseEnd::finished);
            }
        }
    }
}

// A case (in a block) that the continued run finished already: its results,
// those of a later block added as that block's runs, and the round orders it
// drew skipped, so that the cases after it draw the orders they would have
// drawn without the kill. A journal line naming another case at the position
// is refused: the cases of the run are not those it ran.
bool take_finished(JournalContents& journal, int block, std::size_t position, const std::string& program,
                   const std::string& case_name, RunReport& report, Scheduler& scheduler) {
    const auto it = journal.cases.find({block, position});
    if (it == journal.cases.end()) {
        return false;
    }
    const CaseResult& kept = it->second.results.at(0);
    if (kept.program != program || kept.case_name != case_name) {
        throw std::runtime_error(journal_line(journal, it->second) + ": position " + std::to_string(position) +
                                 " of the run is " + program + "/" + case_name + ", not " + kept.program + "/" +
                                 kept.case_name);
    }
    if (block == 0) {
        for (auto& r : it->second.results) {
            report.results.push_back(std::move(r));
        }
    } else {
        add_block(report.results, {std::move(it->second.results), it->second.draws, CaseEnd::finished});
    }
    scheduler.skip_finished(it->second.draws, report.configurations.size());
    journal.cases.erase(it);
    return true;
}

// Once the run has been through all its cases, a journal line it did not
// take names a case the run does not have: refused, not dropped.
void check_every_case_taken(const JournalContents& journal) {
    if (journal.cases.empty()) {
        return;
    }
    const auto& [key, c] = *journal.cases.begin();
    throw std::runtime_error(journal_line(journal, c) + ": block " + std::to_string(key.first) + ", position " +
                             std::to_string(key.second) + " (" + c.results.at(0).program + "/" +
                             c.results.at(0).case_name + ") is no case of this run");
}

// A journal that cannot be written is given up with a warning: the run and
// its result file do not depend on it.
void keep_in_journal(std::optional<Journal>& journal, int block, std::size_t position, const ScheduledCase& done,
                     double elapsed_s, RunObserver& progress) {
    if (!journal || done.end != CaseEnd::finished) {
        return;
    }
    try {
        journal->record(block, position, done.draws, elapsed_s, done.results);
    } catch (const std::exception& e) {
        progress.warn(std::string("warning: ") + e.what() + "; a kill would now lose the finished cases");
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
        report.metadata.resumed = report.metadata.resumed.value_or(0) + 1;
    } else {
        report.metadata = run_metadata(run.options, run.configs[0].bench.runs, seed, run.shard, run.measure);
    }
    report.configurations = configurations_of(run.configs);
    report.control = run.options.control;
    return report;
}

void open_journal(const PreparedRun& run, std::uint64_t seed, const RunReport& report, std::optional<Journal>& journal) {
    if (run.options.json_path.empty()) {
        return;
    }
    const auto path = journal_path(run.options.json_path);
    journal.emplace(run.resumed ? Journal::reopen(path, *run.resumed)
                                : Journal::start(path, options_json(run.options, seed), report));
}

// The counted runs of the block: its share of the run's (see
// model/run_blocks.hpp), counted with those of the blocks after it.
ScheduleOptions schedule_of(const PreparedRun& run, int block) {
    ScheduleOptions s;
    const RunOptions& o = run.options;
    const int runs = run.configs[0].bench.runs;
    s.warmups = warmups_of(o);
    s.runs = block_runs(o, runs, block);
    s.min_time_s = min_time_s(o);
    s.max_runs = block_max_runs(o, runs, block);
    for (int later = block + 1; later < o.repeat; ++later) {
        s.runs_after += block_runs(o, runs, later);
    }
    if (const auto looks = looks_of(o, runs, block)) {
        const double confidence = looks->confidence_per_look;
        s.looks = looks->looks;
        s.max_time_s = o.max_time_s;
        s.settled = [o, confidence](const std::vector<CaseResult>& results) {
            return ratios_settled(results, parse_metric(o.metric), o.precision, o.threshold, confidence);
        };
    }
    return s;
}

// The time since the command started.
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
    CaseLoop(PreparedRun& run, Launcher& launcher, std::uint64_t seed, RunReport& report,
             std::optional<Journal>& journal, const Stopwatch& clock, RunObserver& progress)
        : run_(run), launcher_(launcher), scheduler_(schedule_of(run, 0), seed), report_(report), journal_(journal),
          clock_(clock), progress_(progress), elapsed_before_(run.resumed ? run.resumed->elapsed_s : 0) {}

    void run_program(std::size_t index);
    // Each block is a pass over every case, with its share of the runs; the
    // cases of a later block add their runs to those of the blocks before.
    void start_block(int block) {
        block_ = block;
        scheduler_.plan_block(schedule_of(run_, block));
        position_ = 0;
        skipped_ = 0;
        without_size_.clear();
    }
    double elapsed_s() const { return elapsed_before_ + clock_.elapsed_s(); }
    const Scheduler& scheduler() const { return scheduler_; }
    int skipped() const { return skipped_; }
    const std::vector<std::string>& without_size() const { return without_size_; }
    bool any_sanitized() const;

private:
    bool in_this_shard() {
        const std::size_t here = position_++;
        return !run_.shard || shard_holds(*run_.shard, here);
    }
    void run_cases(const ManifestProgram& program, const CaseTable& table);
    void run_case(const ManifestProgram& program, const CaseTable& table, const Case& c);
    void run_later_block(const ManifestProgram& program, const CaseTable& table, const Case& c, std::size_t position);
    bool left_out(const Case& c) const;
    std::vector<LaunchedCase::Setup> setups(const ManifestProgram& program, const CaseTable& table) const;
    void show_run(const std::string& label, const RunSlot& slot, const RunResult& run);
    std::string labelled(const std::string& program, const std::string& case_name,
                         const std::string& configuration) const;

    PreparedRun& run_;
    Launcher& launcher_;
    Scheduler scheduler_;
    RunReport& report_;
    std::optional<Journal>& journal_;
    const Stopwatch& clock_;
    RunObserver& progress_;
    double elapsed_before_;  // of the run this one continues
    std::string counter_;    // "[2/12] ": the program's place in the selection
    std::size_t position_ = 0;
    int skipped_ = 0;
    std::vector<std::string> without_size_;  // programs skipped: no case of an optional size
    int block_ = 0;
};

bool CaseLoop::any_sanitized() const {
    return std::any_of(run_.configs.begin(), run_.configs.end(),
                       [](const PreparedConfiguration& c) { return c.manifest.sanitized; });
}

// A program without a usable case table fails as a whole, in its position.
void CaseLoop::run_program(std::size_t index) {
    const ManifestProgram& program = run_.programs[index];
    counter_ = "[" + std::to_string(index + 1) + "/" + std::to_string(run_.programs.size()) + "] ";
    if (program.table.empty()) {
        if (in_this_shard() && block_ == 0) {
            progress_.note("suite: " + counter_ + program.name + ": " +
                           failed_result(report_, program.name, "no case table"));
        }
        return;
    }
    CaseTable table;
    try {
        table = load_case_table(program.table);
    } catch (const std::exception& e) {
        if (in_this_shard() && block_ == 0) {
            progress_.note("suite: " + counter_ + failed_result(report_, program.name, e.what()));
        }
        return;
    }
    run_cases(program, table);
}

// A program without a case of the size fails, unless the size is one that
// not every program has.
void CaseLoop::run_cases(const ManifestProgram& program, const CaseTable& table) {
    const std::string& size = run_.options.size;
    bool any = false;
    for (const Case& c : table.cases) {
        if (!c.in_size(size)) {
            continue;
        }
        any = true;
        if (in_this_shard()) {
            run_case(program, table, c);
        }
    }
    if (!any && size_is_optional(size)) {
        without_size_.push_back(program.name);
        if (block_ == 0) {
            progress_.note("suite: " + counter_ + program.name + ": no " + size + " case, skipped");
        }
    } else if (!any && in_this_shard() && block_ == 0) {
        progress_.note("suite: " + counter_ + program.name + ": " +
                       failed_result(report_, program.name, "no case of size '" + size + "' in " + program.table));
    }
}

// CTest leaves the same cases out of sanitizer builds; valgrind cannot run
// under a case's address-space limit.
bool CaseLoop::left_out(const Case& c) const {
    return (any_sanitized() && !c.runs_sanitized()) || (run_.measure.measure.instructions && c.memory_limit_mb);
}

// A case that ran to its end goes to the journal; one that a stop cut short
// may have left processes of a lost launcher, handed to us, which end here.
void CaseLoop::run_case(const ManifestProgram& program, const CaseTable& table, const Case& c) {
    if (left_out(c)) {
        ++skipped_;
        return;
    }
    const std::size_t position = position_ - 1;
    if (run_.resumed && take_finished(*run_.resumed, block_, position, program.name, c.name, report_, scheduler_)) {
        return;
    }
    if (block_ > 0) {
        run_later_block(program, table, c, position);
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
        report_.results.push_back(r);
        if (done.end != CaseEnd::not_run && !r.verified) {
            progress_.note("suite: " + labelled(program.name, c.name, r.configuration) + " FAILED: " + r.failure);
        }
    }
    keep_in_journal(journal_, 0, position, done, elapsed_s(), progress_);
}

// A case in a block after the first: not again once it failed, or once the
// run stopped; its rounds numbered on from those it has. The journal keeps
// the block's own runs, which a continued run adds again.
void CaseLoop::run_later_block(const ManifestProgram& program, const CaseTable& table, const Case& c,
                               std::size_t position) {
    int next_round = 0;
    bool failed = false;
    for (const auto& r : report_.results) {
        if (r.program == program.name && r.case_name == c.name) {
            failed = failed || !r.verified;
            for (const auto& s : r.samples) {
                next_round = std::max(next_round, s.round + 1);
            }
        }
    }
    if (failed || scheduler_.stopped()) {
        return;
    }
    LaunchedCase executor(launcher_, c, setups(program, table));
    const ScheduledCase done = scheduler_.run_case(
        executor,
        [&](std::size_t i, const RunSlot& slot, const RunResult& run) {
            show_run(labelled(program.name, c.name, run_.configs[i].config.name), slot, run);
        },
        {block_, next_round});
    if (done.end == CaseEnd::cut_short) {
        descendants::kill_all();
    }
    add_block(report_.results, done);
    keep_in_journal(journal_, block_, position, done, elapsed_s(), progress_);
    for (const auto& r : done.results) {
        if (done.end == CaseEnd::finished && !r.verified) {
            progress_.note("suite: " + labelled(program.name, c.name, r.configuration) + " FAILED in block " +
                           std::to_string(block_ + 1) + ": " + r.failure);
        }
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

// The result file, and the journal removed once the file holds a run that
// ran to its end; the exit status of the run, and what to say after its
// tables.
void save_run(SuiteRunOutcome& outcome, std::optional<Journal>& journal) {
    const RunOptions& options = outcome.options;
    outcome.status = count_cases(outcome.report.results).failed == 0 ? 0 : 1;
    if (!options.json_path.empty()) {
        try {
            write_report(outcome.report, options.json_path);
            if (journal && outcome.stopped.empty()) {
                journal->remove();
                journal.reset();
            }
        } catch (const std::exception& e) {
            outcome.notes.push_back(terminal_text(e.what()));
            outcome.status = 2;
        }
    }
    if (journal) {
        outcome.notes.push_back("the finished cases are kept in " + journal->path().string() +
                                "; suite run --resume " + options.json_path + " runs the rest");
    }
    if (!outcome.stopped.empty()) {
        outcome.notes.push_back("stopped early: " + terminal_line(outcome.stopped));
        // As a shell reports a death by signal; any other cause is an error of ours.
        outcome.status = interrupt::caught() != 0 ? 128 + interrupt::caught() : 2;
    }
}

// The store is opened (created, migrated) before the run: a wrong address
// is refused before hours of work, not after.
void check_history(const RunOptions& o) {
    if (o.history.empty()) {
        return;
    }
    if (o.json_path.empty() && o.resume.empty()) {
        throw std::invalid_argument("--history records the result file: give --json FILE too");
    }
    open_history(o.history);
}


// Everything the run needs, checked before its first case runs; throws
// RunRefused.
PreparedRun prepare(const RunOptions& requested, Launcher& launcher, const std::string& launcher_path,
                    RunObserver& observer) {
    try {
        check_outputs_apart(requested);
        check_history(requested);
        BuildProgress builds(observer);
        PreparedRun run = prepare_run(requested, launcher, launcher_path, builds);
        if (run.resumed) {
            check_history(run.options);  // the store of the run it continues
        }
        return run;
    } catch (const std::exception& e) {
        throw RunRefused(terminal_text(e.what()));
    }
}

// What the run was, beyond its results, for the summary line.
void describe(SuiteRunOutcome& outcome, const PreparedRun& run, const CaseLoop& loop) {
    outcome.options = run.options;
    outcome.shard = run.shard;
    outcome.programs = run.programs.size();
    outcome.skipped = loop.skipped();
    outcome.without_size = loop.without_size();
    outcome.skipped_for_sanitizers = loop.any_sanitized();
}

}  // namespace

SuiteRunOutcome run_suite(const RunOptions& requested, RunObserver& observer) {
    const Stopwatch clock;
    const std::string launcher_path =
        requested.launcher_path.empty() ? default_launcher_path() : requested.launcher_path;
    Launcher launcher(launcher_path);
    PreparedRun run = prepare(requested, launcher, launcher_path, observer);
    keep_finished_cases_on_stop();
    const std::uint64_t seed = run.options.seed ? *run.options.seed : fresh_seed();
    SuiteRunOutcome outcome;
    outcome.report = start_report(run, seed);
    std::optional<Journal> journal;
    try {
        open_journal(run, seed, outcome.report, journal);
    } catch (const std::exception& e) {
        throw RunRefused(terminal_text(e.what()));
    }
    CaseLoop loop(run, launcher, seed, outcome.report, journal, clock, observer);
    for (int block = 0; block < run.options.repeat && !loop.scheduler().stopped() && interrupt::caught() == 0;
         ++block) {
        loop.start_block(block);
        for (std::size_t p = 0; p < run.programs.size(); ++p) {
            loop.run_program(p);
        }
    }
    outcome.report.elapsed_s = loop.elapsed_s();
    observer.finish();
    outcome.stopped = stop_reason(loop.scheduler());
    if (run.resumed && outcome.stopped.empty() && journal) {
        check_every_case_taken(*run.resumed);
    }
    outcome.report.metadata.conditions.presence = Presence::given;
    outcome.report.metadata.conditions.value.load_after = load_average();
    describe(outcome, run, loop);
    save_run(outcome, journal);
    outcome.lock = std::move(run.lock);
    return outcome;
}

}  // namespace suite
