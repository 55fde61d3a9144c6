/*
 * Turns the options of a bisection into an ordered list of candidates, a gate rule and a base run
 * request, then lets bisect() search that list. The search asks its questions of PrintingJudge,
 * which passes them to SuiteRunJudge and prints the answer as a step. When the list comes from
 * commits, the judge is also given a builder for them, working in the build cache. Steps and
 * outcome go to out, progress, build notes and errors to err. The options must pass check_list
 * before candidates are made from them, and the list must outlive the judges that refer to it.
 */
#include "cli/bisect_command.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>

#include <unistd.h>

#include "analysis/bisect.hpp"
#include "analysis/paired.hpp"
#include "cli/option_checks.hpp"
#include "cli/progress.hpp"
#include "model/number_format.hpp"
#include "output/gate_text.hpp"
#include "model/text_escape.hpp"
#include "plan/case_table.hpp"
#include "plan/configuration.hpp"
#include "build/build_cache.hpp"
#include "measure/interrupt.hpp"
#include "run/bisect_runs.hpp"

namespace suite {

namespace {

// The parser writes straight into o, so o must live at least as long as the parsing. Neither
// source of the list is marked as required here, since either will do; check_list refuses none or
// both after the parse.
void add_bisect_list(CLI::App& cmd, BisectCommandOptions& o) {
    cmd.add_option("--config", o.configs,
                   "A configuration of the list, as suite run takes it: 'NAME: [BUILD_DIR] [VAR=VALUE]...' "
                   "(repeatable, in order: the first is the known-good one, the last the one known to differ)");
    cmd.add_option("--revisions", o.revisions,
                   "GOOD..BAD: the commits of --repository from GOOD to BAD along BAD's first parents, each "
                   "built for the --program given (instead of --config)");
    cmd.add_option("--repository", o.repository, "The git repository of --revisions (a copy of this suite's)")
        ->capture_default_str();
    cmd.add_option("--build-cache", o.build_cache,
                   "Where the revisions' builds are kept (default: $SUITE_BUILD_CACHE, $XDG_CACHE_HOME/suite/builds "
                   "or ~/.cache/suite/builds; see suite builds); a revision built there before is used again");
    cmd.add_option("--compiler", o.compiler, "The C++ compiler that builds the revisions")->capture_default_str();
}

// capture_default_str copies into the help what o holds at this moment, so o must have its
// defaults before the call. --runs and --timeout leave it out because their 0 means "not given",
// and their help tells the real default in words.
void add_bisect_runs(CLI::App& cmd, BisectCommandOptions& o) {
    cmd.add_option("--program", o.programs, "Measure this program (repeatable)");
    cmd.add_option("--tag", o.tags, "Measure every program whose case table has this tag (repeatable)");
    cmd.add_option("--size", o.size, "Size class of the cases")
        ->check(one_of(size_classes()))
        ->capture_default_str();
    cmd.add_option("--build-dir", o.build_dir, "Build of the --config items that name none");
    cmd.add_option("--env", o.env, "NAME=VALUE set for every run (repeatable)");
    // A narrower choice than run and compare offer: rss is not a metric of a bisection.
    add_choice(cmd, "--metric", o.metric, "What a difference is measured on (instructions: exact and repeatable)",
               metric_choices({"cpu", "wall", "instructions", "cycles"}))
        ->capture_default_str();
    cmd.add_option("--threshold", o.threshold, "Smallest relative difference that counts (0.01: 1%)")
        ->check(relative_threshold())
        ->capture_default_str();
    add_choice(cmd, "--direction", o.direction, "What counts as differing from the first",
               gate_choices(gate_direction_names()))
        ->capture_default_str();
    add_choice(cmd, "--scope", o.scope, "What is judged", gate_choices(gate_scope_names()))->capture_default_str();
    cmd.add_option("--runs", o.runs,
                   "Counted rounds of a first judgement (default 1 for instructions, 10 otherwise); each repeat of "
                   "an uncertain one doubles them")
        ->check(within(option_ranges::runs));
    cmd.add_option("--attempts", o.attempts,
                   "Judgements of one configuration before an uncertain one is set aside")
        ->check(within(option_ranges::attempts))
        ->capture_default_str();
    cmd.add_option("--timeout", o.timeout_s, "Timeout per run in seconds (default: each case's own)")
        ->check(timeout_seconds());
    cmd.add_option("--json-dir", o.json_dir,
                   "Write each judgement's result file into this folder (made if missing), as "
                   "NN-NAME-ATTEMPT.json, for suite compare or report");
    cmd.add_flag("--quiet", o.quiet, "No progress on standard error");
}

// Progress of the runs and builds on standard error; the steps go to
// standard output as they are judged.
class BisectProgress : public BisectRunObserver, public BuildObserver {
public:
    // Mode and width are taken from the descriptor of standard error, whatever stream err is, so
    // err has to be the stream of that descriptor for the display to fit.
    BisectProgress(std::ostream& err, bool quiet)
        : err_(err), progress_(err, Progress::mode_for(STDERR_FILENO, quiet), Progress::width_of(STDERR_FILENO)) {}
    void update(const std::string& line) override { progress_.update(line); }
    void note(const std::string& line) override { progress_.note(line); }
    // Written to err_ directly and not through progress_, so the quiet mode given to progress_ has
    // no say over a warning.
    void warn(const std::string& line) override { err_ << "suite bisect: " << line << "\n"; }
    void finish() override { progress_.finish(); }
    // The failure is looked at first, so a failed build is noted even if it is marked as reused. A
    // good build that was reused is passed over in silence, as nothing was built.
    void built(const BisectCandidate& c, const RevisionBuild& b) override {
        if (!b.failure.empty()) {
            progress_.note("suite bisect: the build of " + c.name + " failed: " + terminal_text(b.failure));
        } else if (!b.reused) {
            progress_.note("suite bisect: built " + c.name + " in " + format_seconds(b.seconds) + " (log: " +
                           terminal_line(b.log.string()) + ")");
        }
    }

private:
    std::ostream& err_;
    Progress progress_;
};

// The number is the position in the list, counted from 0, so #0 is the known-good one. A candidate
// with a subject reads like: #3 0123456789ab "Faster parse". An index outside the list throws from
// at().
std::string candidate_text(const std::vector<BisectCandidate>& list, std::size_t i) {
    const BisectCandidate& c = list.at(i);
    return "#" + std::to_string(i) + " " + terminal_line(c.name) +
           (c.subject.empty() ? "" : " \"" + terminal_line(c.subject) + "\"");
}

std::string judgement_text(const StepJudgement& j) {
    std::string text = step_verdict_name(j.verdict);
    // An uncertain judgement shows figures only when its ratio is above 0. Verdicts other than
    // these three show none, but the detail below is added whatever the verdict.
    if (j.verdict == StepVerdict::same || j.verdict == StepVerdict::differs ||
        (j.verdict == StepVerdict::uncertain && j.ratio.ratio > 0)) {
        text += ", " + ratio_bound(j.ratio.ratio) + " " + interval_text(j.ratio.low, j.ratio.high) + " " +
                terminal_line(j.what);
    }
    if (!j.detail.empty()) {
        text += " (" + terminal_text(j.detail) + ")";
    }
    return text;
}

// Prints each judgement as it is made: the path of the search.
class PrintingJudge : public BisectJudge {
public:
    PrintingJudge(BisectJudge& inner, const std::vector<BisectCandidate>& list, std::ostream& out)
        : inner_(inner), list_(list), out_(out) {}
    // The line is printed after the inner judge has answered, so a judgement that throws leaves no
    // step behind and takes no step number. The answer is handed back unchanged: printing must not
    // influence the search.
    StepJudgement judge(std::size_t index, int attempt) override {
        // A configuration settled before and asked again from its first
        // attempt: the search is confirming the culprit.
        const bool repeat = attempt == 0 && settled_.count(index) > 0;
        const StepJudgement j = inner_.judge(index, attempt);
        // Only a clear verdict settles an index, so a further attempt after an uncertain one is
        // not called "measured again". repeat is read before this insertion; read after it, a
        // first clear verdict would pass for its own repeat.
        if (j.verdict == StepVerdict::same || j.verdict == StepVerdict::differs) {
            settled_.insert(index);
        }
        // Attempts count from 0 in the search and from 1 in the text. The flush shows the step at
        // once, also through a pipe, before the next judgement starts its runs.
        out_ << "step " << ++steps_ << ": " << candidate_text(list_, index) << (repeat ? ", measured again" : "")
             << ", attempt " << attempt + 1 << ", " << counted(j.rounds, "round") << ": " << judgement_text(j)
             << ", " << format_seconds(j.machine_seconds) << "\n"
             << std::flush;
        return j;
    }
    // Passed through, so that the search is told the same as it would be without the printing.
    bool exact() const override { return inner_.exact(); }

private:
    BisectJudge& inner_;
    const std::vector<BisectCandidate>& list_;
    std::ostream& out_;
    int steps_ = 0;
    std::set<std::size_t> settled_;
};

std::vector<BisectCandidate> candidates_of(const BisectCommandOptions& o) {
    std::vector<BisectCandidate> list;
    if (!o.revisions.empty()) {
        // The order of the commits becomes the order of the search, so the good commit has to come
        // first, at index 0.
        for (const Revision& r : revisions_between(o.repository, o.revisions)) {
            // The name is the first 12 characters of the commit, for display; the whole commit is
            // kept beside it. The empty second field is where a --config item has its text.
            list.push_back({r.commit.substr(0, 12), "", r.commit, r.subject});
        }
        return list;
    }
    for (const std::string& text : o.configs) {
        // The item is parsed here for its name alone and travels on as the text the user gave.
        list.push_back({parse_configuration(text).name, text, "", ""});
    }
    return list;
}

// The list is usable: two at least, from one source, revisions with the
// programs to build.
void check_list(const BisectCommandOptions& o) {
    if (!o.revisions.empty() && !o.configs.empty()) {
        throw std::invalid_argument("give the list as --config items or as --revisions, not both");
    }
    if (!o.revisions.empty() && o.programs.empty()) {
        throw std::invalid_argument("--revisions needs --program: the programs to build and measure");
    }
    // Only --config items can be counted at this point. How many commits a range holds is known
    // once they are listed, and bisect_command checks that then.
    if (o.revisions.empty() && o.configs.size() < 2) {
        throw std::invalid_argument(
            "a bisection needs a list of two configurations at least: --config twice or more, or --revisions");
    }
    // All items are parsed and checked together before anything is built or run. With --revisions
    // there are none, and check_configurations is called with an empty list.
    std::vector<ConfigurationSpec> specs;
    for (const std::string& text : o.configs) {
        specs.push_back(parse_configuration(text));
    }
    check_configurations(specs);
}

// Holds what all judgements have in common. Direction, scope, attempts and the result folder are
// not copied, because bisect_command gives them to the rule, the limits and the judge.
RunOptions base_request(const BisectCommandOptions& o) {
    RunOptions r;
    r.size = o.size;
    r.programs = o.programs;
    r.tags = o.tags;
    r.build_dir = o.build_dir;
    r.env = o.env;
    r.metric = o.metric;
    r.threshold = o.threshold;
    r.runs = o.runs;
    r.timeout_s = o.timeout_s;
    r.quiet = o.quiet;
    // These two metrics need a measurement that must be asked for, and cycles are asked for under
    // the name counters. For cpu and wall the measure stays as RunOptions sets it.
    if (o.metric == "instructions") {
        r.measure = {"instructions"};
    } else if (o.metric == "cycles") {
        r.measure = {"counters"};
    }
    return r;
}

void print_outcome(const BisectOutcome& result, const std::vector<BisectCandidate>& list, std::ostream& out) {
    if (result.end == BisectEnd::found) {
        out << "first different: " << candidate_text(list, result.bad) << "\n  after "
            << candidate_text(list, result.good) << ", judged the same";
        // The note needs good and bad side by side and a good that is not the first. With good 4
        // and bad 5 in a list of 8 it is printed; with good 0 and bad 1 only the known-good one
        // comes before the culprit, so it is left out.
        out << (result.good + 1 == result.bad && result.good != 0 && list.size() > 3
                    ? " (only the configurations probed were judged: an earlier one may differ too if the list "
                      "is not monotone)\n"
                    : "\n");
    } else {
        out << "no culprit: " << result.why << "\n";
        // Only an unresolved search has a range left to name; for the other ends without a
        // culprit, good and bad are not printed.
        if (result.end == BisectEnd::unresolved) {
            out << "  the difference lies after " << candidate_text(list, result.good) << " and at or before "
                << candidate_text(list, result.bad) << "\n";
        }
        for (const std::size_t i : result.set_aside) {
            out << "  set aside: " << candidate_text(list, i) << "\n";
        }
    }
    out << "machine time: " << format_seconds(result.machine_seconds) << " over "
        << counted(static_cast<long>(result.path.size()), "judgement") << ", builds included\n";
}

// The builder of --revisions, in the build cache; none for a list of --config items.
std::unique_ptr<RevisionBuilder> revision_builder(const BisectCommandOptions& o, BuildObserver& observer) {
    // A list of --config items has nothing to build from commits, so the judge gets a null
    // builder.
    if (o.revisions.empty()) {
        return nullptr;
    }
    const std::filesystem::path cache =
        build_cache_dir(o.build_cache, [](const char* name) { return std::getenv(name); });
    open_build_cache(cache);
    BuildRecipe recipe;
    recipe.cxx = o.compiler;
    // Absolute, as the builds' records keep it.
    return std::make_unique<RecipeRevisionBuilder>(
        recipe, std::filesystem::absolute(o.repository).lexically_normal().string(), o.programs, cache, observer);
}

}  // namespace

void add_bisect_options(CLI::App& cmd, BisectCommandOptions& o) {
    add_bisect_list(cmd, o);
    add_bisect_runs(cmd, o);
}

int bisect_command(const BisectCommandOptions& o, std::ostream& out, std::ostream& err) {
    try {
        check_list(o);
        const std::vector<BisectCandidate> list = candidates_of(o);
        // Can only be true for --revisions, since check_list has already refused fewer than two
        // --config items.
        if (list.size() < 2) {
            throw std::invalid_argument("--revisions " + o.revisions + " holds no commit after the good one");
        }
        GateRule rule;
        rule.direction = parse_gate_direction(o.direction);
        rule.scope = parse_gate_scope(o.scope);
        rule.threshold = o.threshold;
        BisectProgress progress(err, o.quiet);
        // Declared after progress, which it refers to, and before runs, which gets a plain pointer
        // to it. Locals are destroyed in reverse order, so each outlives its user.
        const std::unique_ptr<RevisionBuilder> builder = revision_builder(o, progress);
        SuiteRunJudge runs(base_request(o), list, rule, builder.get(), progress);
        if (!o.json_dir.empty()) {
            runs.keep_results_in(o.json_dir);
        }
        PrintingJudge judge(runs, list, out);
        out << "suite bisect: " << counted(static_cast<long>(list.size()), "configuration") << ", "
            << candidate_text(list, 0) << " good, each judged against it on " << metric_name(parse_metric(o.metric))
            << ", " << gate_rule_text(rule) << " beyond " << fixed(o.threshold * 100, 1) << "%\n";
        BisectLimits limits;
        limits.attempts = o.attempts;
        const BisectOutcome result = bisect(list.size(), judge, limits);
        // Ends the display on standard error before the outcome is printed, so that the two do not
        // mix on a terminal.
        progress.finish();
        print_outcome(result, list, out);
        // Every end but found gives 1, an unresolved range included.
        return result.end == BisectEnd::found ? 0 : 1;
    } catch (const interrupt::Interrupted& e) {
        // Handlers are tried in order, so this one stands before the general one, which could
        // otherwise turn a stop into status 2. Signal 2, an interrupt from the keyboard, gives
        // 130.
        err << "suite bisect: stopped by signal " << e.signal_number << ", no culprit named\n";
        return 128 + e.signal_number;
    } catch (const std::exception& e) {
        err << "suite bisect: " << terminal_text(e.what()) << "\n";
        return 2;
    }
}

}  // namespace suite
