#include "cli/run_view.hpp"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/compare.hpp"
#include "analysis/gate.hpp"
#include "analysis/warnings.hpp"
#include "cli/explain_command.hpp"
#include "cli/history_command.hpp"
#include "cli/progress.hpp"
#include "model/text_escape.hpp"
#include "output/comparison_text.hpp"
#include "output/gate_text.hpp"
#include "output/run_tables.hpp"

namespace suite {

namespace {

// The run's progress as a line on standard error; its warnings there too,
// even when progress is quiet.
class ProgressObserver : public RunObserver {
public:
    ProgressObserver(std::ostream& err, const RunOptions& o)
        : err_(err), progress_(err, mode_of(o), o.progress_in_place ? Progress::width_of(2) : 100) {}
    void update(const std::string& line) override { progress_.update(line); }
    void note(const std::string& line) override { progress_.note(line); }
    void warn(const std::string& line) override { err_ << "suite run: " << line << "\n"; }
    void finish() override { progress_.finish(); }

private:
    static Progress::Mode mode_of(const RunOptions& o) {
        return o.quiet ? Progress::Mode::quiet : o.progress_in_place ? Progress::Mode::in_place : Progress::Mode::lines;
    }
    std::ostream& err_;
    Progress progress_;
};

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

RunShape shape_of(const SuiteRunOutcome& run) {
    RunShape shape;
    shape.programs = run.programs;
    shape.size = run.options.size;
    shape.shard = run.shard;
    shape.skipped = run.skipped;
    shape.without_size = run.without_size;
    shape.skip_cause = run.skipped_for_sanitizers ? SkipCause::sanitizers : SkipCause::cachegrind;
    shape.tolerance = run.options.tolerance;
    return shape;
}

void print_run(const SuiteRunOutcome& run, std::ostream& out, std::ostream& err) {
    print_main_table(run.options, run.report, out, err);
    print_run_details(run.report, run.options.faults, out);
    out << "\n" << run_summary_line(run.report, shape_of(run));
    for (const auto& w : run_warnings(run.report)) {
        err << "suite run: warning: " << terminal_line(w) << "\n";
    }
    for (const auto& note : run.notes) {
        err << "suite run: " << note << "\n";
    }
}

// A run that ran to its end (its failed cases included: the store leaves
// them out) goes into the history; a stopped one does not, since its
// journal is the run still to finish.
int record_finished_run(const std::string& history, const std::string& json_path, const std::string& stopped,
                        int status, std::ostream& out, std::ostream& err) {
    if (history.empty() || !stopped.empty() || status == 2) {
        return status;
    }
    HistoryOptions record;
    const int recorded = record_history(history, {json_path}, record, out, err);
    return recorded != 0 ? recorded : status;
}


GateRule gate_rule_of(const RunOptions& options, const RunGateOptions& gate) {
    GateRule rule;
    rule.direction = parse_gate_direction(gate.fail_on);
    rule.scope = parse_gate_scope(gate.scope);
    rule.threshold = options.threshold;
    return rule;
}

// The gate's answer on a run that finished with status 0: its comparison on
// the run's own metric and threshold, as its table shows it.
int gate_status(const RunOptions& options, const RunReport& report, const GateRule& rule, std::ostream& out) {
    CompareOptions compare;
    compare.metric = parse_metric(options.metric);
    compare.threshold = options.threshold;
    compare.refuse_unverified = false;
    const std::vector<NamedReport> files{{&report, "this run"}};
    GateResult result;
    try {
        result = gate_comparison(compare_reports(files, compare), rule);
    } catch (const std::invalid_argument& e) {
        out << "gate --fail-on " << gate_rule_text(rule) << ": undecided: " << terminal_line(e.what()) << "\n";
        return gate_undecided_status;
    }
    const int status = result.decision == GateDecision::pass   ? gate_pass_status
                       : result.decision == GateDecision::fail ? gate_fail_status
                                                               : gate_undecided_status;
    out << "gate --fail-on " << gate_rule_text(rule) << ": " << gate_decision_name(result.decision) << ", exit "
        << status;
    if (result.deciding < result.findings.size()) {
        out << " (" << gate_finding_text(result.findings[result.deciding]) << ")";
    }
    out << "\n";
    return status;
}

// Every status of a run that did not finish cleanly, as the gate gives it:
// a stop by a signal stays itself (it stops a bisection), anything else is
// "could not decide".
int gate_status_of_unfinished(int status, std::ostream& out) {
    if (status > 128) {
        return status;
    }
    out << "gate: undecided, exit " << gate_undecided_status << " (the run ended with status " << status
        << ": a case failed, the run stopped, or its result could not be written or recorded)\n";
    return gate_undecided_status;
}

}  // namespace

int run_command(const RunOptions& options, std::ostream& out, std::ostream& err) {
    return run_command(options, RunGateOptions{}, out, err);
}

int run_command(const RunOptions& options, const RunGateOptions& gate, std::ostream& out, std::ostream& err) {
    const bool gated = !gate.fail_on.empty();
    const GateRule rule = gated ? gate_rule_of(options, gate) : GateRule{};
    // The sure cases only: a file or a matrix may hold one configuration,
    // which is found after the run.
    if (gated && options.resume.empty() && options.configs.size() < 2 && options.config_file.empty() &&
        options.matrix.empty()) {
        err << "suite run: --fail-on needs a baseline and at least one configuration to judge against it "
               "(--config twice, --configs or --matrix)\n";
        return gate_unusable_status;
    }
    if (!options.explain.empty()) {
        if (const auto why = explain_refusal(options.explain)) {
            err << "suite run: " << terminal_text(*why) << "\n";
            return gated ? gate_unusable_status : 2;
        }
    }
    try {
        ProgressObserver observer(err, options);
        const SuiteRunOutcome run = run_suite(options, observer);
        print_run(run, out, err);
        if (!options.explain.empty() && run.stopped.empty() && run.status != 2) {
            const int explained = explain_run(run.report, run.options, out, err);
            if (explained != 0) {
                return gated ? gate_undecided_status : explained;
            }
        }
        const int status =
            record_finished_run(run.options.history, run.options.json_path, run.stopped, run.status, out, err);
        if (!gated) {
            return status;
        }
        if (status != 0) {
            return gate_status_of_unfinished(status, out);
        }
        if (run.report.configurations.size() < 2) {
            err << "suite run: --fail-on needs a baseline and at least one configuration to judge against it\n";
            return gate_unusable_status;
        }
        return gate_status(run.options, run.report, rule, out);
    } catch (const RunRefused& e) {
        err << "suite run: " << e.what() << "\n";
        // A build or configuration this revision cannot run is no verdict on it.
        return gated ? gate_undecided_status : 2;
    } catch (const std::exception& e) {
        if (!gated) {
            throw;
        }
        // Any other error of this run (a file it could not read) is none of
        // the gate's verdicts either; status 2 would mark the revision bad.
        err << "suite run: " << terminal_text(e.what()) << "\n";
        return gate_undecided_status;
    }
}

}  // namespace suite
