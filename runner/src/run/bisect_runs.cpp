/*
 * Judges one candidate of a search by running the suite on it together with candidate 0, the
 * control, and turning the gate's decision on their comparison into a step verdict. judge prepares
 * the request, gets both configurations from config_of, which builds a commit when first needed,
 * and hands them to judge_run. Refused runs, failed builds and unverified results come back as
 * failed judgements, while a signal leaves as an exception. Build folders and the count of
 * judgements are kept from one call to the next.
 */
#include "run/bisect_runs.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "analysis/compare.hpp"
#include "analysis/paired.hpp"
#include "measure/interrupt.hpp"
#include "model/option_ranges.hpp"
#include "model/text_escape.hpp"

namespace suite {

namespace {

StepJudgement failed_judgement(std::string why) {
    StepJudgement j;
    j.verdict = StepVerdict::failed;
    j.detail = std::move(why);
    return j;
}

StepVerdict step_of(GateDecision decision) {
    switch (decision) {
        case GateDecision::pass: return StepVerdict::same;
        case GateDecision::fail: return StepVerdict::differs;
        case GateDecision::undecided: return StepVerdict::uncertain;
    }
    // Reached only by a value outside the enumerators; it then counts as undecided.
    return StepVerdict::uncertain;
}

// Why a run that finished did not verify: its notes, else its status.
std::string unverified_detail(const SuiteRunOutcome& run) {
    std::string detail = "the run ended with status " + std::to_string(run.status);
    // The first unverified result is the one reported; the reason for stopping is used only when
    // every result verified.
    for (const auto& r : run.report.results) {
        if (!r.verified) {
            return detail + ": " + r.program + "/" + r.case_name + " [" + r.configuration + "] failed: " +
                   terminal_line(r.failure);
        }
    }
    return run.stopped.empty() ? detail : detail + ": " + run.stopped;
}

// A folder as one item of a configuration's text, whatever it holds.
std::string quoted_item(const std::string& text) {
    std::string quoted = "\"";
    for (const char ch : text) {
        // Quotes and backslashes are escaped so that neither ends the item early or changes it:
        // a"b becomes "a\"b".
        quoted += ch == '"' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
    }
    return quoted + "\"";
}

}  // namespace

int default_bisect_rounds(const std::string& metric) {
    return is_exact_count(parse_metric(metric)) ? 1 : 10;
}

// built_ is sized from the member candidates_, as the parameter has been moved from by then. This
// needs candidates_ to be declared before built_ in the class.
SuiteRunJudge::SuiteRunJudge(RunOptions base, std::vector<BisectCandidate> candidates, GateRule rule,
                             RevisionBuilder* builder, BisectRunObserver& observer)
    : base_(std::move(base)), candidates_(std::move(candidates)), built_(candidates_.size()), rule_(rule),
      builder_(builder), observer_(observer) {
    // rounds_of doubles this number, so it has to be positive: zero would stay zero at every
    // attempt.
    if (base_.runs <= 0) {
        base_.runs = default_bisect_rounds(base_.metric);
    }
}

bool SuiteRunJudge::exact() const { return is_exact_count(parse_metric(base_.metric)); }

int SuiteRunJudge::rounds_of(int attempt) const {
    long rounds = base_.runs;
    // Each further attempt doubles the rounds, so 10 becomes 20, then 40. The loop stops at the
    // upper limit, which keeps a large attempt number from overflowing, and the minimum below
    // trims the last doubling.
    for (int i = 0; i < attempt && rounds < option_ranges::runs.high; ++i) {
        rounds *= 2;
    }
    return static_cast<int>(std::min<long>(rounds, static_cast<long>(option_ranges::runs.high)));
}

// Returns the configuration's text, or an empty string with `failure` set when the build fails. A
// successful build is kept in built_, so the control is built once for all judgements; a failed
// one is not kept and is tried again when next asked for.
std::string SuiteRunJudge::config_of(std::size_t index, std::string& failure) {
    const BisectCandidate& c = candidates_.at(index);
    if (c.commit.empty()) {
        return c.config_text;
    }
    if (built_[index].empty()) {
        if (builder_ == nullptr) {
            throw std::logic_error("a revision to judge without a builder");
        }
        const RevisionBuild build = builder_->build(c.commit);
        // The observer hears of the build before its outcome is checked, so it is told of failed
        // ones too.
        observer_.built(c, build);
        if (!build.failure.empty()) {
            failure = "the build of " + c.name + " failed: " + build.failure;
            return "";
        }
        built_[index] = c.name + ": " + quoted_item(build.build_dir.string());
    }
    return built_[index];
}

void SuiteRunJudge::keep_results_in(std::filesystem::path folder) {
    // The folder is created first, so if that throws, results_ stays as it was.
    std::filesystem::create_directories(folder);
    results_ = std::move(folder);
}

StepJudgement SuiteRunJudge::judge(std::size_t index, int attempt) {
    // The clock starts before config_of, so machine_seconds includes any builds.
    const auto start = std::chrono::steady_clock::now();
    RunOptions request = base_;
    request.runs = rounds_of(attempt);
    request.min_time_s = 0;
    // Counted even when a build then fails, so file numbers follow the judgements and may have
    // gaps. The third judgement, of abc at attempt 0, writes 03-abc-1.json.
    ++judgements_;
    if (!results_.empty()) {
        // Names are configuration names or commit hashes: letters, digits and "._+-" only.
        const std::string number = (judgements_ < 10 ? "0" : "") + std::to_string(judgements_);
        request.json_path =
            (results_ / (number + "-" + candidates_.at(index).name + "-" + std::to_string(attempt + 1) + ".json"))
                .string();
    }
    StepJudgement j;
    std::string failure;
    const std::string control = config_of(0, failure);
    // A failed control leaves nothing to compare with, so the candidate is not built.
    const std::string probed = failure.empty() ? config_of(index, failure) : "";
    if (!failure.empty()) {
        j = failed_judgement(failure);
    } else {
        // The order matters: the first configuration is the baseline, and judge_run takes the last
        // as the probed one.
        request.configs = {control, probed};
        j = judge_run(request);
    }
    j.rounds = request.runs;
    j.machine_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return j;
}

StepJudgement SuiteRunJudge::judge_run(const RunOptions& request) {
    SuiteRunOutcome run;
    try {
        run = run_suite(request, observer_);
    } catch (const RunRefused& e) {
        return failed_judgement(e.what());
    }
    // Stopped by a signal (Ctrl-C): the whole search stops, never a probe
    // set aside for it.
    if (run.status > 128) {
        // A status above 128 is 128 plus the signal number, so 130 gives signal 2, SIGINT.
        throw interrupt::Interrupted(run.status - 128);
    }
    if (run.status != 0) {
        return failed_judgement(unverified_detail(run));
    }
    CompareOptions compare;
    compare.metric = parse_metric(request.metric);
    compare.threshold = request.threshold;
    compare.refuse_unverified = false;
    // This holds a pointer into `run`, which must outlive the comparison.
    const std::vector<NamedReport> files{{&run.report, "this run"}};
    GateResult gate;
    try {
        gate = gate_comparison(compare_reports(files, compare), rule_);
    } catch (const std::invalid_argument& e) {
        return failed_judgement(e.what());
    }
    StepJudgement j;
    j.verdict = step_of(gate.decision);
    // An index past the findings means that none decided; the verdict then stands without a ratio
    // or a case.
    if (gate.deciding < gate.findings.size()) {
        const GateFinding& f = gate.findings[gate.deciding];
        j.ratio = f.ratio;
        // The probed configuration is the only side: its name after the case says nothing.
        const std::string side = " [" + request.configs.back().substr(0, request.configs.back().find(':')) + "]";
        // With the probed configuration abc, "prog/case [abc]" becomes "prog/case"; text without
        // that ending stays whole.
        j.what = f.what.size() > side.size() && f.what.compare(f.what.size() - side.size(), side.size(), side) == 0
                     ? f.what.substr(0, f.what.size() - side.size())
                     : f.what;
        if (j.verdict == StepVerdict::uncertain) {
            j.detail = f.verdict == RatioVerdict::no_significant_change
                           ? "no verdict, and the interval reaches past the threshold"
                           : f.verdict == RatioVerdict::not_compared ? "not compared" : verdict_name(f.verdict);
        }
    }
    return j;
}

}  // namespace suite
