/*
 * Decides whether flagged changes hold up by measuring them again next to the control.
 * confirm_flagged first checks that each change can be rerun here, then runs each program and
 * configuration once through the Rerunner it is given, picks the flagged case's ratio out of the
 * report and compares it with the level before the change. suite_rerunner supplies the Rerunner
 * that runs the suite itself; any other function of that shape can take its place.
 */
#include "cli/history_confirm.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>

#include "analysis/compare.hpp"
#include "analysis/confirm.hpp"
#include "measure/metadata.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "plan/configuration.hpp"

namespace suite {

namespace {

// Warnings of the rerun go to standard error; its progress nowhere.
class RerunObserver : public RunObserver {
public:
    // Keeps a reference, so the stream must outlive the observer.
    explicit RerunObserver(std::ostream& err) : err_(err) {}
    void update(const std::string&) override {}
    void note(const std::string& line) override { err_ << "suite history check: rerun: " << line << "\n"; }
    void warn(const std::string& line) override { err_ << "suite history check: rerun: " << line << "\n"; }
    void finish() override {}

private:
    std::ostream& err_;
};

// The --config text of the configuration of that name; refuses naming
// what to give when there is none, or when its build folder is gone.
std::string config_named(const ConfirmOptions& o, const std::string& name) {
    // The first entry with the name wins; a later one of the same name is not looked at.
    for (const auto& text : o.configs) {
        const ConfigurationSpec config = parse_configuration(text);
        if (config.name != name) {
            continue;
        }
        // A configuration without a build folder passes; only a folder that is named has to exist.
        if (!config.build_dir.empty() && !std::filesystem::is_directory(config.build_dir)) {
            throw std::invalid_argument("--confirm: the build of " + name + " (" + config.build_dir +
                                        ") is not on disk");
        }
        // The text is returned, not the parsed form, because the run request takes configurations
        // as text.
        return text;
    }
    throw std::invalid_argument("--confirm needs the build of " + name + ": give --config '" + name +
                                ": BUILD_DIR' (as for suite run)");
}

// Everything a rerun needs, checked before the first one starts.
void check_confirmable(const std::vector<FlaggedChange>& flagged, const ConfirmOptions& o) {
    if (o.control.empty()) {
        throw std::invalid_argument("--confirm needs --control: a flagged configuration is rerun against it");
    }
    // Called only for its exceptions; rerun_request looks the text up again.
    config_named(o, o.control);
    // A host that cannot be determined becomes the empty name, so a series recorded under a
    // machine's name is then refused.
    const std::string here = machine_facts().host.value_or("");
    // Goes through all changes first, so that a missing build for the last one does not surface
    // after the others have been measured.
    for (const auto& f : flagged) {
        config_named(o, f.series->key.configuration);
        if (f.series->key.machine != here) {
            throw std::invalid_argument("--confirm reruns on this machine (" + here + "), but " +
                                        series_name(f.series->key) + " was recorded on another");
        }
    }
}

// Asks for the whole program, not just the flagged case, in the control and the flagged
// configuration. That is why one report can serve several flagged cases in confirm_flagged.
RunOptions rerun_request(const FlaggedChange& f, const ConfirmOptions& o) {
    RunOptions r;
    r.size = o.size;
    r.programs = {f.series->key.program};
    r.configs = {config_named(o, o.control), config_named(o, f.series->key.configuration)};
    r.control = o.control;
    r.metric = o.metric;
    r.threshold = o.threshold;
    r.precision = o.precision;
    r.max_runs = o.max_runs;
    r.quiet = true;
    return r;
}

// The flagged case's row of the rerun: its ratio to the control. Throws
// when the rerun has no such case or the case failed.
RerunFigures rerun_figures(const RunReport& report, const FlaggedChange& f, const ConfirmOptions& o) {
    CompareOptions options;
    options.metric = parse_metric(o.metric);
    options.threshold = o.threshold;
    // Unverified results elsewhere in the program must not stop the comparison; the flagged case's
    // own row is checked below.
    options.refuse_unverified = false;
    const std::vector<NamedReport> files{{&report, "rerun"}};
    const Comparison c = compare_reports(files, options);
    const SeriesKey& key = f.series->key;
    for (const auto& row : c.rows) {
        if (row.program != key.program || row.case_name != key.case_name ||
            c.sides[row.side].configuration != key.configuration) {
            continue;
        }
        // Leads to the exception below: a failed case has no figures to use, and the baseline's
        // row is not a ratio to the control.
        if (row.failed || row.no_ratio || row.baseline) {
            break;
        }
        return {row.ratio, row.pairs};
    }
    // Ends the whole confirmation, not just this change; decisions already printed stay on the
    // output.
    throw std::invalid_argument("the rerun of " + series_name(key) + " gave no ratio to " + o.control +
                                " (the case failed, or is not at size " + o.size + ")");
}

std::string figures(const RatioEstimate& r) { return fixed(r.ratio, 3) + " " + interval_text(r.low, r.high); }

// "spectral/order_5500 new on vm: flagged slower by +3.0% (...) from
// revision R; rerun of 24 rounds: 1.031 [1.022, 1.040] to control, level
// before 1.001: +3.0% (...): confirmed"
std::string decision_line(const FlaggedChange& f, const RerunFigures& rerun, const ConfirmDecision& d,
                          const std::string& control) {
    // c.index points at the series' point where the change starts, which gives the revision named
    // in the line.
    const auto& c = f.change;
    return series_name(f.series->key) + ": flagged " + verdict_name(c.verdict) + " by " +
           change_percent(c.change.ratio) + " (" + change_percent(c.change.low) + " to " +
           change_percent(c.change.high) + ") from revision " + f.series->points[c.index].revision + "; rerun of " +
           counted(static_cast<long>(rerun.rounds), "round") + ": " + figures(rerun.ratio) + " to " + control +
           ", against the level before (" + fixed(d.level_before, 3) + ") " + change_percent(d.against_before.ratio) +
           " (" + change_percent(d.against_before.low) + " to " + change_percent(d.against_before.high) + "): " +
           (d.state == Confirmation::confirmed ? "confirmed" : "not confirmed");
}

}  // namespace

// The returned function holds err by reference and must not outlive it. A refused run is rethrown
// as invalid_argument, with --confirm named in the message; other exceptions pass unchanged.
Rerunner suite_rerunner(std::ostream& err) {
    return [&err](const RunOptions& request) {
        RerunObserver observer(err);
        try {
            return run_suite(request, observer).report;
        } catch (const RunRefused& e) {
            throw std::invalid_argument(std::string("--confirm: the rerun cannot start: ") + e.what());
        }
    };
}

// Works through the changes in the order given and prints each decision as soon as it is made. An
// empty list returns zero counts without a rerun, provided the control and its build are given.
ConfirmOutcome confirm_flagged(const std::vector<FlaggedChange>& flagged, const ConfirmOptions& o,
                               const Rerunner& rerun, std::ostream& out) {
    check_confirmable(flagged, o);
    ConfirmOutcome outcome;
    outcome.flagged = flagged.size();
    std::map<std::pair<std::string, std::string>, RunReport> reruns;  // by program and configuration
    for (const auto& f : flagged) {
        // Two flagged cases of one program and configuration share a rerun, while the same program
        // in two configurations is run twice, each time with the control.
        const auto which = std::make_pair(f.series->key.program, f.series->key.configuration);
        if (reruns.count(which) == 0) {
            reruns.emplace(which, rerun(rerun_request(f, o)));
        }
        const RerunFigures figures = rerun_figures(reruns.at(which), f, o);
        // The rerun's ratio is judged against the series' own level before the change, not against
        // 1: a configuration that was already slower than the control is not confirmed for that
        // alone.
        const ConfirmDecision d = confirm_change(f.change, level_before(*f.series, f.change, o.window), figures,
                                                 o.threshold);
        outcome.confirmed += d.state == Confirmation::confirmed ? 1 : 0;
        out << terminal_line(decision_line(f, figures, d, o.control)) << "\n";
    }
    return outcome;
}

}  // namespace suite
