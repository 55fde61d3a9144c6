#include "cli/history_command.hpp"

#include <new>
#include <ostream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "cli/history_confirm.hpp"
#include "cli/option_checks.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "store/file_output.hpp"
#include "store/history_store.hpp"
#include "output/history_text.hpp"
#include "output/trend_report.hpp"

namespace suite {

namespace {

void add_store_option(CLI::App& cmd, HistoryOptions& o) {
    cmd.add_option("--db", o.db,
                   "The history: an SQLite file (PATH or sqlite:PATH; add creates it, the others read an existing "
                   "one) or a server (postgresql://...)")
        ->capture_default_str();
}

void add_series_options(CLI::App& cmd, HistoryOptions& o) {
    add_store_option(cmd, o);
    cmd.add_option("--program", o.program, "Only this program's series");
    cmd.add_option("--case", o.case_name, "Only this case's series");
    cmd.add_option("--configuration", o.configuration, "Only this configuration's series");
    cmd.add_option("--machine", o.machine, "Only this machine's series (its host name)");
    cmd.add_option("--control", o.control,
                   "A configuration every recorded run includes: the others are judged on their ratio to it in "
                   "the same round, so that the machine's drift between runs cancels")
        ->check(nonempty("a configuration's name"));
    cmd.add_option("--last", o.last, "Only the newest K points of each series")->check(within(option_ranges::last));
    add_choice(cmd, "--metric", o.metric, "What the series hold",
               metric_choices({"cpu", "wall", "rss", "instructions"}))
        ->capture_default_str();
    cmd.add_option("--threshold", o.threshold, "Smallest relative change reported (0.02: 2%)")
        ->check(relative_threshold())
        ->capture_default_str();
}

void add_add(CLI::App& history, HistoryOptions& o) {
    auto* cmd = history.add_subcommand("add", "Record result files (their verified runs) in the history");
    cmd->add_option("FILE", o.files, "Result files (from run --json or merge)")->required();
    add_store_option(*cmd, o);
    cmd->add_option("--revision", o.revision,
                    "What the files measured, e.g. a commit or a date (default: the build's commit, else the "
                    "time of the run)");
    cmd->add_option("--order", o.order,
                    "A key that sorts revisions (e.g. a date or a zero-padded build number; default: the order "
                    "they are recorded in)");
    cmd->add_option("--label", o.labels, "K=V kept with the files (repeatable)");
    cmd->add_option("--control", o.control,
                    "A configuration every file must include (refused otherwise), kept as the label control")
        ->check(nonempty("a configuration's name"));
    cmd->callback([&o] { o.action = HistoryAction::add; });
}

void add_views(CLI::App& history, HistoryOptions& o) {
    auto* show = history.add_subcommand("show", "Each series' newest point, its changes and change points");
    add_series_options(*show, o);
    show->add_flag("--markdown", o.markdown, "Print a Markdown table");
    show->callback([&o] { o.action = HistoryAction::show; });
    auto* check = history.add_subcommand(
        "check", "Judge the newest revisions of each series (for CI). Exit status: 0 no change, 1 a series changed "
                 "beyond the threshold, 2 an unusable store or option, 3 nothing could be judged (no series "
                 "matches the selection, or none has enough points or figures)");
    add_series_options(*check, o);
    check->add_option("--within", o.within, "How many of the newest points a change may start in")
        ->check(within(option_ranges::within))
        ->capture_default_str();
    check->add_flag("--confirm", o.confirm,
                    "Rerun each flagged change on this machine, interleaved with the --control, until its ratio "
                    "is precise; fail only on the changes the rerun confirms");
    check->add_option("--config", o.configs,
                      "With --confirm: the build of the control and of each flagged configuration, as for run "
                      "(NAME: BUILD_DIR [VAR=VALUE ...]; repeatable)");
    check->add_option("--size", o.size, "With --confirm: the size class the series were recorded at")
        ->capture_default_str();
    check->callback([&o] { o.action = HistoryAction::check; });
    auto* report = history.add_subcommand("report", "Write an HTML page of every series' trend");
    add_series_options(*report, o);
    report->add_option("-o,--output", o.output, "The HTML file to write")->required();
    report->callback([&o] { o.action = HistoryAction::report; });
    auto* export_ = history.add_subcommand("export", "Print the points of the series in a shape other tools read");
    add_series_options(*export_, o);
    add_format_option(*export_, o.format, history_export_formats());
    export_->add_option("-o,--output", o.output, "Write to this file instead of standard output");
    export_->callback([&o] { o.action = HistoryAction::export_; });
}

std::vector<Series> series_of(HistoryStore& store, const HistoryOptions& o) {
    HistoryFilter filter{o.program, o.case_name, o.configuration, o.machine, o.control};
    SeriesOptions options;
    options.metric = parse_metric(o.metric);
    options.control = o.control;
    options.last = o.last;
    options.rule.threshold = o.threshold;
    return build_series(store.runs(filter), options);
}

std::string added_line(const std::string& file, const AddResult& r) {
    if (r.outcome == AddOutcome::already_recorded) {
        return file + ": already recorded (" + counted(static_cast<long>(r.skipped), "run", "runs") + "), skipped";
    }
    return file + ": recorded at revision " + r.revision + ": " + std::to_string(r.points) + " points, " +
           std::to_string(r.runs) + " runs" +
           (r.skipped > 0 ? "; " + counted(static_cast<long>(r.skipped), "run", "runs") + " already recorded, skipped"
                          : "") +
           (r.unverified > 0 ? " (" + std::to_string(r.unverified) + " unverified results left out)" : "");
}

// With --confirm, 1 only when a rerun confirmed a flagged change.
int confirm_status(const std::vector<FlaggedChange>& flagged, const HistoryOptions& o, std::ostream& out,
                   std::ostream& err) {
    ConfirmOptions c;
    c.configs = o.configs;
    c.control = o.control;
    c.size = o.size;
    c.metric = o.metric;
    c.threshold = o.threshold;
    out << "confirming " << counted(static_cast<long>(flagged.size()), "flagged change")
        << " by a rerun against " << terminal_line(o.control) << ":\n";
    const ConfirmOutcome r = confirm_flagged(flagged, c, suite_rerunner(err), out);
    out << counted(static_cast<long>(r.confirmed), "change") << " confirmed of " << r.flagged << " flagged\n";
    return r.confirmed > 0 ? 1 : 0;
}

// `check`'s status: 1 when a judged series changed, 3 when not one series
// could be judged (a nightly job must not take that for "no change").
int check_series(const std::vector<Series>& series, const HistoryOptions& o, std::ostream& out,
                 std::ostream& err) {
    if (series.empty()) {
        err << "suite history check: nothing to judge: no series matches the selection\n";
        return 3;
    }
    DetectionRule rule;
    const auto unjudged = unjudged_series(series, rule, parse_metric(o.metric), o.control);
    const auto flagged = changes_at_newest(series, o.within);
    out << check_text(flagged, series.size() - unjudged.size(), unjudged, o.threshold);
    if (!flagged.empty() && o.confirm) {
        return confirm_status(flagged, o, out, err);
    }
    if (!flagged.empty()) {
        return 1;
    }
    if (unjudged.size() == series.size()) {
        err << "suite history check: nothing could be judged (" << counted(static_cast<long>(series.size()), "series",
                                                                          "series")
            << ", each named above with the reason)\n";
        return 3;
    }
    return 0;
}

int views(const HistoryOptions& o, std::ostream& out, std::ostream& err) {
    if (o.confirm && o.control.empty()) {
        throw std::invalid_argument("check --confirm needs --control: a flagged configuration is rerun against it");
    }
    const auto store = open_history(o.db, StoreAccess::read);
    const std::vector<Series> series = series_of(*store, o);
    const Metric metric = parse_metric(o.metric);
    switch (o.action) {
        case HistoryAction::check:
            return check_series(series, o, out, err);
        case HistoryAction::report: {
            TrendOptions options;
            options.metric = metric;
            write_file_atomically(o.output, trend_report(series, options));
            out << "wrote " << terminal_line(o.output) << " (" << series.size() << " series)\n";
            return 0;
        }
        case HistoryAction::export_:
            write_output(o.output.empty() ? "-" : o.output, history_export(series, metric, o.format), out);
            return 0;
        default:
            out << (series.empty() ? std::string("no series recorded\n")
                                   : history_table(series, {metric, DetectionRule{}.window, o.markdown, o.control}));
            return 0;
    }
}

}  // namespace

void add_history_options(CLI::App& history, HistoryOptions& o) {
    history.require_subcommand(1);
    add_add(history, o);
    add_views(history, o);
}

int record_history(const std::string& db, const std::vector<std::string>& files, const HistoryOptions& o,
                   std::ostream& out, std::ostream& err) {
    const auto store = open_history(db);
    int status = 0;
    for (const auto& file : files) {
        try {
            const AddResult r = store->add({file, o.revision, o.order, o.labels, o.control});
            out << terminal_line(added_line(file, r)) << "\n";
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const StoreLost& e) {
            err << "suite history add: " << terminal_line(e.what()) << "\n";
            return 2;  // the files after it would each fail the same way
        } catch (const std::exception& e) {
            err << "suite history add: " << terminal_line(e.what()) << "\n";
            status = 2;
        }
    }
    return status;
}

int history_command(const HistoryOptions& o, std::ostream& out, std::ostream& err) {
    try {
        if (o.action == HistoryAction::add) {
            return record_history(o.db, o.files, o, out, err);
        }
        check_output(o.output);
        check_not_kept(o.output, history_files(o.db));
        return views(o, out, err);
    } catch (const std::exception& e) {
        err << "suite history: " << terminal_line(e.what()) << "\n";
        return 2;
    }
}

}  // namespace suite
