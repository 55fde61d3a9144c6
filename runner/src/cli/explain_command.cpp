/*
 * Explains why cases differ between a baseline and the other sides of a comparison, by profiling
 * both and printing what explain_profiles finds. explain_command starts from result files and
 * explain_run from a report held in memory; both build a Comparison, pick targets from its rows
 * and hand them to explain_targets. There a Profiler first plans a job for each case and side,
 * then supplies a pair of profiles for each target, reusing builds, case tables and instruction
 * profiles. Side 0 is the baseline throughout. A target that fails to profile is reported and the
 * others go on, while unusable input ends the command with status 2.
 */
#include "cli/explain_command.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>

#include "cli/result_commands.hpp"
#include "measure/explain_probe.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "output/explanation_text.hpp"
#include "plan/case_table.hpp"
#include "store/result_file.hpp"

namespace suite {

namespace {

// cachegrind's slowdown before the first profile measures it (30 to 60
// times a plain run on these programs).
constexpr double first_cachegrind_slowdown = 50;

// Any other name throws std::invalid_argument, which explain_refusal turns into its message and
// the two commands turn into status 2.
ProfileKind kind_named(const std::string& name) {
    if (name == "instructions") {
        return ProfileKind::instructions;
    }
    if (name == "time") {
        return ProfileKind::time;
    }
    throw std::invalid_argument("unknown profile '" + name + "' (use instructions or time)");
}

// One case to explain against the baseline, under one side of the comparison.
struct Target {
    // `side` indexes Comparison::sides. Side 0 is what a target is compared against, so a target
    // names only the other side.
    std::string program;
    std::string case_name;
    std::size_t side = 0;
};

// The choice made when neither cases nor --all are given: a row qualifies only if its comparison
// was made and found a significant change, in either direction.
bool selected_by_verdict(const CaseRow& row) {
    return !row.baseline && !row.failed && row.verdict != RatioVerdict::no_significant_change &&
           row.verdict != RatioVerdict::not_compared && row.verdict != RatioVerdict::none;
}

// Named cases take precedence over --all, and --all over the verdicts. The result has one target
// per matching row, so a case compared under sides 1 and 2 gives two.
std::vector<Target> targets_of(const Comparison& comparison, const ExplainCommandOptions& o) {
    std::vector<Target> targets;
    std::set<std::string> asked(o.cases.begin(), o.cases.end()), seen;
    for (const auto& row : comparison.rows) {
        const std::string key = row.program + "/" + row.case_name;
        // Baseline rows are recorded here too, although they never become targets: a named case
        // counts as known if it appears in any row at all.
        seen.insert(key);
        const bool wanted = !o.cases.empty() ? asked.count(key) > 0 : o.all ? !row.baseline : selected_by_verdict(row);
        if (wanted && !row.baseline) {
            targets.push_back({row.program, row.case_name, row.side});
        }
    }
    // A misspelt name stops the command here, before any build is checked or profiled, instead of
    // silently explaining fewer cases than were asked for.
    for (const auto& name : o.cases) {
        if (seen.count(name) == 0) {
            throw std::invalid_argument("no case " + name + " in the files (give it as PROGRAM/CASE, as compare " +
                                        "names it)");
        }
    }
    return targets;
}

// The reference points into the report behind `files`, so it is valid only as long as that report
// is. A configuration the report doesn't list throws, since the build is looked up through it.
const Configuration& configuration_of(const std::vector<NamedReport>& files, const Side& side) {
    const Configuration* c = files[side.file].report->find_configuration(side.configuration);
    if (c == nullptr) {
        throw std::invalid_argument(files[side.file].name + " does not list its configuration " + side.configuration +
                                    ": its build cannot be found again");
    }
    return *c;
}

// The recorded median wall time of a case under a configuration: what the
// estimate of the time left scales.
double recorded_seconds(const RunReport& report, const Side& side, const std::string& program, const std::string& name) {
    for (const auto& r : report.results) {
        // Results without samples are passed over, which is what makes front() and the middle
        // element below valid.
        if (r.program == program && r.case_name == name && r.configuration == side.configuration && !r.samples.empty()) {
            std::vector<double> walls;
            for (const auto& s : r.samples) {
                walls.push_back(s.wall_s);
            }
            std::sort(walls.begin(), walls.end());
            const bool counted = r.samples.front().instructions.has_value();
            // With an even number of samples this takes the upper middle one: 1, 2, 3 and 4 s give
            // index 2, so 3 s. Samples that carry instruction counts were slowed by the counting,
            // so their time is scaled back to a plain run: 100 s becomes 2 s.
            return walls[walls.size() / 2] / (counted ? first_cachegrind_slowdown : 1.0);
        }
    }
    // A case the file has no samples for, as can happen when --size brings in cases from the
    // table, counts as one second. This affects only the estimate of the time left.
    return 1;
}

// The instruction count the file recorded for the case, when it measured instructions.
std::optional<std::uint64_t> recorded_instructions(const RunReport& report, const std::string& configuration,
                                                   const std::string& program, const std::string& name) {
    for (const auto& r : report.results) {
        if (r.program == program && r.case_name == name && r.configuration == configuration && !r.samples.empty()) {
            // The first sample's count stands for the case; it is empty when the run didn't
            // measure instructions.
            return r.samples.front().instructions;
        }
    }
    return std::nullopt;
}

// A profiling job: one case under one configuration (a side), done once
// however many explanations need it.
struct Job {
    std::string program;
    std::string case_name;
    std::size_t side = 0;
    double seconds = 1;  // recorded, plain
};

// Holds the jobs, the checked builds, the case tables and the finished profiles of one command.
// plan() must come first: job_of, pair and profile look up what it filled in. The profiles handed
// out belong to this object and last as long as it does.
class Profiler {
public:
    Profiler(const ExplainCommandOptions& o, const std::vector<NamedReport>& files, const Comparison& comparison,
             std::ostream& err)
        : o_(o), kind_(kind_named(o.profile)), files_(files), comparison_(comparison), err_(err) {
        tools_ = tools_for(kind_);
        // Needs at least one file. The first file's tolerance serves for every job, and 0 when it
        // recorded none.
        tolerance_ = files.front().report->metadata.tolerance.value_or(0);
    }

    // Every build checked, every case found, before anything is profiled.
    void plan(const std::vector<Target>& targets) {
        for (const auto& t : targets) {
            // Each target needs the baseline as well as its own side, and add_job drops repeats.
            // One case compared under sides 1 and 2 thus gives three jobs, not four: sides 0, 1
            // and 2.
            for (const std::size_t side : {std::size_t{0}, t.side}) {
                add_job(t.program, t.case_name, side);
            }
        }
    }

    const std::vector<Job>& jobs() const { return jobs_; }

    // Profiles a job on first use and returns the stored result afterwards, so a baseline shared
    // by several targets is run once. If profiling throws, nothing is stored and neither time
    // total changes; a later target needing the same job tries again.
    const Profile& profile(std::size_t job_index) {
        const Job& job = jobs_[job_index];
        const auto found = done_.find(job_index);
        if (found != done_.end()) {
            return found->second;
        }
        report_progress(job_index);
        const auto start = std::chrono::steady_clock::now();
        const ProfiledBuild& build = builds_.at({job.program, job.side});
        // The case pointer can be dereferenced without a check because add_job refuses a job whose
        // case isn't in the table.
        Profile p = profile_instructions(build, *case_of(job), o_.lines, tolerance_);
        spent_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        recorded_done_ += job.seconds;
        // A std::map doesn't move its elements on insertion, so references returned earlier stay
        // valid as more profiles are added.
        return done_.emplace(job_index, std::move(p)).first->second;
    }

    // The baseline's and the side's profiles of a case. Samples of time are
    // taken afresh for each pair, alternating between the two, never from
    // a baseline profiled apart.
    std::pair<const Profile*, const Profile*> pair(std::size_t base, std::size_t other) {
        if (kind_ == ProfileKind::instructions) {
            // The first pointer survives the second call even when that one inserts into done_.
            const Profile* a = &profile(base);
            return {a, &profile(other)};
        }
        report_progress(other);
        const auto start = std::chrono::steady_clock::now();
        const Job& a = jobs_[base];
        const Job& b = jobs_[other];
        // interleaved_time receives the tolerance inside the tools, whereas profile_instructions
        // takes it as an argument.
        ProfilingTools tools = tools_;
        tools.tolerance = tolerance_;
        auto profiles = interleaved_time(builds_.at({a.program, a.side}), *case_of(a), builds_.at({b.program, b.side}),
                                         *case_of(b), o_.runs, o_.period_ms, tools);
        spent_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        recorded_done_ += a.seconds + b.seconds;
        // Appending to a deque leaves references to its existing elements valid, so the pointers
        // returned for earlier pairs still hold.
        pairs_.push_back(std::move(profiles));
        return {&pairs_.back().first, &pairs_.back().second};
    }

    // A miss means the target was never given to plan(). It throws std::logic_error, which the
    // per-target handler for std::runtime_error doesn't catch, so it ends the whole command
    // instead of one explanation.
    std::size_t job_of(const std::string& program, const std::string& name, std::size_t side) const {
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            if (jobs_[i].program == program && jobs_[i].case_name == name && jobs_[i].side == side) {
                return i;
            }
        }
        throw std::logic_error("no profiling job for " + program + "/" + name);
    }

    ProfileKind kind() const { return kind_; }

private:
    // The steps depend on each other: case_of needs the build, to know which table to use, and the
    // loaded table, so both are in place before the job is checked. The job is appended only once
    // its case is found.
    void add_job(const std::string& program, const std::string& name, std::size_t side) {
        if (std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& j) {
                return j.program == program && j.case_name == name && j.side == side;
            })) {
            return;
        }
        const Side& s = comparison_.sides[side];
        // A build is checked once per program and side, however many of its cases are profiled.
        if (builds_.count({program, side}) == 0) {
            builds_.emplace(std::make_pair(program, side), checked_build(configuration_of(files_, s), program));
        }
        const ProfiledBuild& build = builds_.at({program, side});
        // Tables are keyed by their own name, so builds that share a table load it once.
        if (tables_.count(build.table) == 0) {
            tables_.emplace(build.table, load_case_table(build.table));
        }
        Job job{program, name, side, recorded_seconds(*files_[s.file].report, s, program, name)};
        if (case_of(job) == nullptr) {
            throw std::invalid_argument("the table " + build.table + " of configuration " + s.label +
                                        " has no case " + name);
        }
        jobs_.push_back(job);
    }

    // Valid once add_job has stored the build and its table; before that, at() throws. Returns
    // null when the table lacks the case, which add_job uses as its test.
    const Case* case_of(const Job& job) const {
        return tables_.at(builds_.at({job.program, job.side}).table).find(job.case_name);
    }

    void report_progress(std::size_t job_index) {
        if (o_.quiet) {
            return;
        }
        // Jobs are planned in the order explain_targets consumes them, so under the instructions
        // profile those from this index on are the ones still to do.
        double left = 0;
        for (std::size_t i = job_index; i < jobs_.size(); ++i) {
            left += jobs_[i].seconds;
        }
        // Once something has been profiled, the measured ratio replaces the first guess. If jobs
        // recorded at 2 s took 90 s, the slowdown is 45, and 4 s of recorded work left is shown as
        // about 180 s. Before that, the time profile assumes its number of runs plus a tenth: 10
        // runs give 11.
        const double slowdown = recorded_done_ > 0 ? spent_ / recorded_done_
                                : kind_ == ProfileKind::instructions ? first_cachegrind_slowdown
                                                                     : 1.1 * o_.runs;
        const Job& job = jobs_[job_index];
        const std::string how = kind_ == ProfileKind::instructions
                                    ? "under cachegrind"
                                    : "and " + comparison_.sides[0].label + " under perf, " + counted(o_.runs, "run") +
                                          " each, alternating";
        err_ << terminal_line("suite explain: [" + std::to_string(job_index + 1) + "/" + std::to_string(jobs_.size()) +
                              "] " + job.program + "/" + job.case_name + ": profiling " +
                              comparison_.sides[job.side].label + " " + how + " (about " +
                              format_seconds(left * slowdown) + " left)")
             << "\n";
    }

    // The options, files, comparison and error stream are held by reference and must outlive the
    // profiler.
    const ExplainCommandOptions& o_;
    ProfileKind kind_;
    const std::vector<NamedReport>& files_;
    const Comparison& comparison_;
    std::ostream& err_;
    ProfilingTools tools_;
    double tolerance_ = 0;
    std::vector<Job> jobs_;
    // Keyed by program and side index.
    std::map<std::pair<std::string, std::size_t>, ProfiledBuild> builds_;
    std::map<std::string, CaseTable> tables_;
    // Filled under the instructions profile only, keyed by index into jobs_; the time profile uses
    // pairs_ instead.
    std::map<std::size_t, Profile> done_;
    std::deque<std::pair<Profile, Profile>> pairs_;  // time: one per explanation, kept in place
    // Wall seconds spent profiling, and the recorded plain seconds of the same jobs. They grow
    // together, after a success, because their quotient is the measured slowdown.
    double spent_ = 0, recorded_done_ = 0;
};

// Under the instructions profile, whether the profiled totals are those the
// file recorded with --measure instructions.
void note_recorded_totals(const Explanation& e, const std::vector<NamedReport>& files, const Comparison& comparison,
                          std::size_t side, std::ostream& out) {
    if (e.kind != ProfileKind::instructions) {
        return;
    }
    for (const auto& [s, total] : {std::pair{std::size_t{0}, e.baseline_total}, std::pair{side, e.other_total}}) {
        const Side& sd = comparison.sides[s];
        const auto recorded = recorded_instructions(*files[sd.file].report, sd.configuration, e.program, e.case_name);
        // The counts must match exactly to pass as unchanged; even one instruction of difference
        // prints the note. A side whose file recorded no count prints nothing.
        if (recorded && *recorded != total) {
            out << terminal_line("Note: " + sd.label + " counted " + grouped_count(total) + " instructions here, the " +
                                 "file recorded " + grouped_count(*recorded) + " (--measure instructions): the build " +
                                 "or the environment is not what it was (a few instructions: the inherited " +
                                 "variables or the working folder's name, read at start-up)")
                << "\n";
        } else if (recorded) {
            out << terminal_line(sd.label + ": " + grouped_count(total) + " instructions, as the file recorded") << "\n";
        }
    }
}

// With a size given, the targets serve only to choose programs and sides: their own cases are
// replaced by every case of that size in the program's table. Two targets of one program under
// side 1 therefore expand once, not twice.
std::vector<Target> expanded_by_size(const std::vector<Target>& targets, const ExplainCommandOptions& o,
                                     const std::vector<NamedReport>& files, const Comparison& comparison) {
    if (o.size.empty()) {
        return targets;
    }
    std::vector<Target> sized;
    std::set<std::pair<std::string, std::size_t>> done;
    for (const auto& t : targets) {
        if (!done.insert({t.program, t.side}).second) {
            continue;
        }
        // The cases come from the baseline's table. If the other side's table lacks one of them,
        // planning throws when it adds that job.
        const ProfiledBuild build = checked_build(configuration_of(files, comparison.sides[0]), t.program);
        for (const auto& c : load_case_table(build.table).cases) {
            if (c.in_size(o.size)) {
                sized.push_back({t.program, c.name, t.side});
            }
        }
    }
    if (sized.empty()) {
        throw std::invalid_argument("the programs chosen have no case of size " + o.size);
    }
    return sized;
}

ExplainLimits limits_of(const ExplainCommandOptions& o) {
    ExplainLimits limits;
    limits.share = o.share;
    limits.max_rows = static_cast<std::size_t>(o.rows);
    return limits;
}

// Profiles and explains every target, printing each explanation; `kept`
// gets each one's two profiles. Status 1 when a profile failed.
template <typename Kept>
int explain_targets(const ExplainCommandOptions& o, const std::vector<NamedReport>& files,
                    const Comparison& comparison, const std::vector<Target>& targets, std::ostream& out,
                    std::ostream& err, Kept kept) {
    Profiler profiler(o, files, comparison, err);
    // Outside the try below on purpose: a build or case that can't be used ends the command before
    // the first profile, instead of failing one target at a time.
    profiler.plan(targets);
    int status = 0;
    for (const auto& t : targets) {
        try {
            const auto [base_profile, other_profile] =
                profiler.pair(profiler.job_of(t.program, t.case_name, 0), profiler.job_of(t.program, t.case_name, t.side));
            const Profile& base = *base_profile;
            const Profile& other = *other_profile;
            // The profiles alone go into the explanation, so the names and labels are filled in
            // afterwards. They must be set before printing, and before note_recorded_totals, which
            // looks the case up by e.program and e.case_name.
            Explanation e = explain_profiles(base, other, limits_of(o));
            e.program = t.program;
            e.case_name = t.case_name;
            e.baseline = comparison.sides[0].label;
            e.other = comparison.sides[t.side].label;
            e.lines_asked = o.lines;
            out << explanation_text(e, o.markdown);
            note_recorded_totals(e, files, comparison, t.side, out);
            out << "\n";
            // Reached only when both profiles were made and the explanation was printed, so a
            // failed target keeps nothing.
            kept(t, e, base, other);
        } catch (const TooShortToSample& e) {
            // A case too short to sample is an answer, not a failure: it goes to the normal output
            // and leaves the status as it was.
            out << terminal_line(t.program + "/" + t.case_name + ": not explained by time: " + e.what()) << "\n\n";
        } catch (const std::runtime_error& e) {
            // The loop goes on with the next target, and the status stays 1 even if all later ones
            // succeed.
            err << terminal_line("suite explain: " + t.program + "/" + t.case_name + ": " + e.what()) << "\n";
            status = 1;
        }
    }
    return status;
}

// Shared by both commands, so a finished run and files read back are compared with the same
// settings for the same metric and threshold.
Comparison comparison_of(const std::vector<NamedReport>& files, const std::string& metric, double threshold) {
    CompareOptions options;
    options.metric = parse_metric(metric);
    options.threshold = threshold;
    options.refuse_unverified = false;
    return compare_reports(files, options);
}

const char* const nothing_to_explain =
    "Nothing to explain: no case has a verdict other than \"no significant change\" (name cases with "
    "--case PROGRAM/CASE, or explain every one with --all).\n";

int explain_all(const ExplainCommandOptions& o, std::ostream& out, std::ostream& err) {
    const std::vector<ComparedRun> runs = runs_to_compare(o.paths);
    const std::vector<NamedReport> files = named_reports(runs, true);
    const Comparison comparison = comparison_of(files, o.metric, o.threshold);
    const std::vector<Target> targets = expanded_by_size(targets_of(comparison, o), o, files, comparison);
    if (targets.empty()) {
        out << nothing_to_explain;
        return 0;
    }
    // Nothing is kept from this command: the profiles go when explain_targets returns.
    return explain_targets(o, files, comparison, targets, out, err, [](auto&&...) {});
}

// The names a kept profile must hold: those of the explanation's rows.
std::vector<std::string> row_names(const Explanation& e) {
    std::vector<std::string> names;
    for (const auto& r : e.rows) {
        // Object and function are joined by a tab, so functions of the same name in different
        // objects stay distinct.
        names.push_back(r.object + "\t" + r.function);
    }
    return names;
}

void keep_profile(RunReport& report, const Target& t, const std::string& configuration, const Profile& p,
                  const Explanation& e) {
    for (auto& r : report.results) {
        if (r.program == t.program && r.case_name == t.case_name && r.configuration == configuration) {
            // Passing the row names along with the share ties what is stored to the explanation
            // that was printed.
            r.profile = kept_profile(p, kept_function_share, row_names(e));
        }
    }
}

}  // namespace

// Returns 0 or 1 from the explanations, and 2 when an exception ends the command. std::bad_alloc
// is itself a std::exception, so it needs its own handler first to be passed on instead of
// becoming status 2.
int explain_command(const ExplainCommandOptions& o, std::ostream& out, std::ostream& err) {
    try {
        return explain_all(o, out, err);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        err << "suite explain: " << terminal_text(e.what()) << "\n";
        return 2;
    }
}

// Tests a profile name and its tools without profiling anything: an empty result means usable,
// otherwise the text says why not.
std::optional<std::string> explain_refusal(const std::string& profile) {
    try {
        tools_for(kind_named(profile));
        return std::nullopt;
    } catch (const std::invalid_argument& e) {
        return std::string("--explain ") + profile + ": " + e.what();
    }
}

int explain_run(const RunReport& report, const RunOptions& options, std::ostream& out, std::ostream& err) {
    try {
        if (report.configurations.size() < 2) {
            err << "suite run: --explain explains a comparison: give two configurations or more (--config)\n";
            return 2;
        }
        RunReport explained = report;
        const std::vector<NamedReport> files{{&explained, "this run"}};
        const Comparison comparison = comparison_of(files, options.metric, options.threshold);
        // Only the profile and the quiet flag come from the run; the other fields keep their
        // defaults. The metric and threshold were already passed to the comparison directly.
        ExplainCommandOptions o;
        o.profile = options.explain;
        o.quiet = options.quiet;
        const std::vector<Target> targets = targets_of(comparison, o);
        out << "\n";
        if (targets.empty()) {
            out << nothing_to_explain;
            return 0;
        }
        // Profiles are stored in a separate copy, so the report that `files` points to doesn't
        // change while targets are still being explained.
        RunReport kept = report;
        const int status = explain_targets(o, files, comparison, targets, out, err,
                                           [&](const Target& t, const Explanation& e, const Profile& base,
                                               const Profile& other) {
                                               keep_profile(kept, t, comparison.sides[0].configuration, base, e);
                                               keep_profile(kept, t, comparison.sides[t.side].configuration, other, e);
                                           });
        // Written after the last target, and also when the status is 1: the file then holds the
        // profiles of the targets that succeeded. With nothing to explain, the function has
        // already returned and the file is left alone.
        if (!options.json_path.empty()) {
            write_report(kept, options.json_path);
        }
        return status;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        err << "suite run: --explain: " << terminal_text(e.what()) << "\n";
        return 2;
    }
}

}  // namespace suite
