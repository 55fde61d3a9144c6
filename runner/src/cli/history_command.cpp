/*
 * Declares the options of the history subcommands and carries out the one chosen. Parsing fills a
 * single HistoryOptions, and a subcommand's callback only notes the action; history_command then
 * does the work, so it has to run after the parse. Adding goes to record_history, which resolves
 * the revision once and stores the files one by one. The other actions open the store for reading
 * in views: the dashboard builds series for each metric it shows, the rest share the one set made
 * by series_of. Standard exceptions end as a message and status 2, so that 1 and 3 stay answers of
 * check.
 */
#include "cli/history_command.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <new>
#include <ostream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "cli/history_confirm.hpp"
#include "cli/option_checks.hpp"
#include "measure/metadata.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "store/file_output.hpp"
#include "store/history_store.hpp"
#include "output/history_text.hpp"
#include "output/dashboard.hpp"
#include "output/trend_report.hpp"
#include "plan/case_table.hpp"
#include "plan/manifest.hpp"

namespace suite {

namespace {

// The default shown in --help is what o.db holds at this call, because capture_default_str reads
// the bound variable at once. So o must have its defaults before the options are added; the same
// goes for the other options here that use it.
void add_store_option(CLI::App& cmd, HistoryOptions& o) {
    cmd.add_option("--db", o.db,
                   "The history: an SQLite file (PATH or sqlite:PATH; add creates it, the others read an existing "
                   "one) or a server (postgresql://...)")
        ->capture_default_str();
}

// Shared by show, check, report and export, so that a selection written for one of them works for
// the others. All four bind the same fields of o, which works because one call accepts a single
// subcommand. add stays out: its --control is a condition on the files, not a ratio to judge by.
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
    // dashboard_series lists the same four names for a report without --metric, so a metric added
    // here has to be added there too.
    add_choice(cmd, "--metric", o.metric,
               "What the series hold (report's dashboard: only this one; by default there, every metric recorded)",
               metric_choices({"cpu", "wall", "rss", "instructions"}))
        ->capture_default_str();
    cmd.add_option("--threshold", o.threshold, "Smallest relative change reported (0.02: 2%)")
        ->check(relative_threshold())
        ->capture_default_str();
}

// The revision, order, labels and control given apply to the whole call: record_history passes the
// same ones with each file. Files that need different labels have to be added in separate calls.
void add_add(CLI::App& history, HistoryOptions& o) {
    auto* cmd = history.add_subcommand("add", "Record result files (their verified runs) in the history");
    cmd->add_option("FILE", o.files, "Result files (from run --json or merge)")->required();
    add_store_option(*cmd, o);
    cmd->add_option("--revision", o.revision,
                    "What the files measured, e.g. a commit or a date (default: the build's commit, else the "
                    "time of the run)");
    cmd->add_option("--repository", o.repository,
                    "The git repository a --revision that looks like a commit hash is resolved in, so that a short "
                    "and a full hash name one revision")
        ->capture_default_str();
    cmd->add_flag("--as-given", o.as_given, "Record --revision exactly as given, without resolving it");
    cmd->add_option("--order", o.order,
                    "A key that sorts revisions (e.g. a date or a zero-padded build number; default: the order "
                    "they are recorded in)");
    cmd->add_option("--label", o.labels, "K=V kept with the files (repeatable)");
    cmd->add_option("--control", o.control,
                    "A configuration every file must include (refused otherwise), kept as the label control")
        ->check(nonempty("a configuration's name"));
    cmd->callback([&o] { o.action = HistoryAction::add; });
}

// The callbacks here hold o by reference and run during the parse, so o must outlive the parser's
// use of them.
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
    check->add_option("--within", o.within, "How many of the newest revisions a change may start in (each counted once, however many runs it has)")
        ->check(within(option_ranges::within))
        ->capture_default_str();
    // The parser does not tie --confirm to --control; views refuses the one without the other
    // before it opens the store.
    check->add_flag("--confirm", o.confirm,
                    "Rerun each flagged change on this machine, interleaved with the --control, until its ratio "
                    "is precise; fail only on the changes the rerun confirms");
    check->add_option("--config", o.configs,
                      "With --confirm: the build of the control and of each flagged configuration, as for run "
                      "(NAME: BUILD_DIR [VAR=VALUE ...]; repeatable)");
    check->add_option("--size", o.size, "With --confirm: the size class the series were recorded at")
        ->capture_default_str();
    check->callback([&o] { o.action = HistoryAction::check; });
    auto* report = history.add_subcommand(
        "report", "Write the dashboard: a folder of static pages, an overview of every series and a page per series");
    add_series_options(*report, o);
    report->add_option("-o,--output", o.output,
                       "The folder to write the dashboard into (created if missing); a name ending in .html writes "
                       "the single trend page instead (- to standard output)")
        ->required();
    // o.metric is "cpu" both when --metric cpu was typed and when nothing was, so the count of the
    // option is what tells them apart. It is read in the callback because the count is known only
    // once the arguments are parsed.
    report->callback([&o, report] {
        o.action = HistoryAction::report;
        o.metric_given = report->get_option("--metric")->count() > 0;
    });
    // The trailing underscore, here and in HistoryAction, is needed because export is a C++
    // keyword.
    auto* export_ = history.add_subcommand("export", "Print the points of the series in a shape other tools read");
    add_series_options(*export_, o);
    add_format_option(*export_, o.format, history_export_formats());
    export_->add_option("-o,--output", o.output, "Write to this file instead of standard output");
    export_->callback([&o] { o.action = HistoryAction::export_; });
}

// Builds the series of one metric, o.metric. dashboard_series fills SeriesOptions from the same
// fields for its several metrics; the two have to stay alike, or a series would show other points
// or changes on the dashboard than in show and check.
std::vector<Series> series_of(HistoryStore& store, const HistoryOptions& o) {
    HistoryFilter filter{o.program, o.case_name, o.configuration, o.machine, o.control};
    SeriesOptions options;
    options.metric = parse_metric(o.metric);
    options.control = o.control;
    options.last = o.last;
    options.rule.threshold = o.threshold;
    return build_series(store.runs(filter), options, store.files());
}

// For example "a.json: recorded at revision R: 12 points, 3 runs; 2 runs already recorded, skipped
// (4 unverified results left out)"; the last two parts appear only when their count is above zero.
// A file already recorded gets the short line, without revision or points.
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
    // The precision, the limit on runs and the window are no options of check, so they keep the
    // defaults of ConfirmOptions.
    ConfirmOptions c;
    c.configs = o.configs;
    c.control = o.control;
    c.size = o.size;
    c.metric = o.metric;
    c.threshold = o.threshold;
    out << "confirming " << counted(static_cast<long>(flagged.size()), "flagged change")
        << " by a rerun against " << terminal_line(o.control) << ":\n";
    // A rerun that yields no ratio throws here, and history_command turns that into status 2, so
    // it is not mistaken for "not confirmed".
    const ConfirmOutcome r = confirm_flagged(flagged, c, suite_rerunner(err), out);
    out << counted(static_cast<long>(r.confirmed), "change") << " confirmed of " << r.flagged << " flagged\n";
    return r.confirmed > 0 ? 1 : 0;
}

// `check`'s status: 1 when a judged series changed, 3 when not one series
// could be judged (a nightly job must not take that for "no change").
int check_series(const std::vector<Series>& series, const HistoryOptions& o, std::ostream& out,
                 std::ostream& err) {
    // Without this case an empty selection, such as a misspelt program name, would reach the
    // comparison of sizes below as 0 == 0 and be reported as series "named above" when none is.
    if (series.empty()) {
        err << "suite history check: nothing to judge: no series matches the selection\n";
        return 3;
    }
    DetectionRule rule;
    const auto unjudged = unjudged_series(series, rule, parse_metric(o.metric), o.control);
    const auto flagged = changes_at_newest(series, o.within);
    out << check_text(flagged, series.size() - unjudged.size(), unjudged, o.threshold);
    // With --confirm the rerun alone decides from here on: three changes flagged and none
    // confirmed gives 0, even when other series could not be judged.
    if (!flagged.empty() && o.confirm) {
        return confirm_status(flagged, o, out, err);
    }
    // A flagged change outranks unjudged series, so this test comes before the one for status 3.
    if (!flagged.empty()) {
        return 1;
    }
    // Only when no series at all could be judged. With ten series, nine unjudged and one
    // unchanged, the status is 0, and the nine are handed to check_text for the printed report.
    if (unjudged.size() == series.size()) {
        err << "suite history check: nothing could be judged (" << counted(static_cast<long>(series.size()), "series",
                                                                          "series")
            << ", each named above with the reason)\n";
        return 3;
    }
    return 0;
}

// The single page of `report -o FILE.html` (or `-o -`, to standard
// output), kept for the jobs that publish it; any other name is the
// dashboard's folder.
bool single_page(const std::string& output) {
    if (output == "-") {
        return true;
    }
    // The name must be longer than the suffix, which also keeps the unsigned subtraction from
    // wrapping on short names. "trend.html" has 10 characters, so the comparison starts at 5 and
    // matches; ".html" alone counts as a folder, and so does "trend.HTML", as case matters.
    const auto ends = [&output](const std::string& suffix) {
        return output.size() > suffix.size() && output.compare(output.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return ends(".html") || ends(".htm");
}

// Each case table's tags by program, from the build this runner belongs to;
// none when it has no manifest or a table cannot be read (the dashboard
// then offers no tag filter).
std::map<std::string, std::vector<std::string>> program_tags() {
    std::map<std::string, std::vector<std::string>> tags;
    try {
        for (const auto& p : load_manifest(default_build_dir()).programs) {
            // A program without a table simply gets no entry in the map.
            if (!p.table.empty()) {
                tags[p.name] = load_case_table(p.table).tags;
            }
        }
    } catch (const std::exception&) {
        // One unreadable table drops the tags already gathered as well, so the dashboard gets
        // either the tags of every program with a table or none.
        return {};
    }
    return tags;
}

// Every metric recorded (one with no figure in any series is left out),
// or the one asked for.
std::vector<MetricSeries> dashboard_series(HistoryStore& store, const HistoryOptions& o) {
    std::vector<MetricSeries> all;
    const std::vector<std::string> names =
        o.metric_given ? std::vector<std::string>{o.metric} : std::vector<std::string>{"cpu", "wall", "rss", "instructions"};
    // The store is read once and the same runs serve each metric, so that all of them show the
    // same state of the history.
    const std::vector<StoredRun> runs = store.runs({o.program, o.case_name, o.configuration, o.machine, o.control});
    const RecordedFiles files = store.files();
    for (const auto& name : names) {
        SeriesOptions options;
        options.metric = parse_metric(name);
        options.control = o.control;
        options.last = o.last;
        options.rule.threshold = o.threshold;
        MetricSeries m{options.metric, build_series(runs, options, files)};
        // build_series can return series without points, so the points are what is tested, not the
        // number of series. A metric asked for by name is kept even when empty.
        const bool any = std::any_of(m.series.begin(), m.series.end(), [](const Series& s) { return !s.points.empty(); });
        if (any || o.metric_given) {
            all.push_back(std::move(m));
        }
    }
    return all;
}

// Writes the dashboard's files into the folder, each atomically; none of
// them may be the store itself.
int write_dashboard(HistoryStore& store, const HistoryOptions& o, std::ostream& out) {
    DashboardOptions options;
    options.control = o.control;
    options.tags = program_tags();
    options.rule.threshold = o.threshold;
    const std::vector<MetricSeries> all = dashboard_series(store, o);
    const std::vector<DashboardFile> files = history_dashboard(all, options);
    const std::filesystem::path folder(o.output);
    // Taken before anything is written, since both the folder and each file in it are checked
    // against this list.
    const auto kept = history_files(o.db);
    check_not_kept(o.output, kept);  // a folder named like the store would be refused as a folder anyway
    std::error_code error;
    // The error is not tested by itself: what counts is whether a folder is there afterwards. It
    // only supplies the reason when there is none.
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder)) {
        cannot_write(folder, error ? error.message() : std::string("not a folder"));
    }
    for (const auto& f : files) {
        check_not_kept((folder / f.name).string(), kept);
        write_file_atomically(folder / f.name, f.text);
    }
    // A sum over the metrics: ten series shown for each of four metrics count as 40.
    std::size_t series = 0;
    for (const auto& m : all) {
        series += m.series.size();
    }
    // The overview, index.html, is named by itself and taken off the count: 13 files are reported
    // as the overview and 12 pages. This relies on the list not being empty.
    out << "wrote the dashboard " << terminal_line((folder / "index.html").string()) << " and "
        << counted(static_cast<long>(files.size() - 1), "page", "pages") << " (" << series << " series)\n";
    return 0;
}

int views(const HistoryOptions& o, std::ostream& out, std::ostream& err) {
    // Asked before the store is opened, so that a wrong combination of options fails at once.
    if (o.confirm && o.control.empty()) {
        throw std::invalid_argument("check --confirm needs --control: a flagged configuration is rerun against it");
    }
    const auto store = open_history(o.db, StoreAccess::read);
    // The dashboard branches off before series_of because it builds its own series, for several
    // metrics.
    if (o.action == HistoryAction::report && !single_page(o.output)) {
        return write_dashboard(*store, o, out);
    }
    const std::vector<Series> series = series_of(*store, o);
    const Metric metric = parse_metric(o.metric);
    switch (o.action) {
        case HistoryAction::check:
            return check_series(series, o, out, err);
        case HistoryAction::report: {
            TrendOptions options;
            options.metric = metric;
            write_output(o.output, trend_report(series, options), out);
            // With "-" the page itself goes to out, and this line would end up inside it.
            if (o.output != "-") {
                out << "wrote " << terminal_line(o.output) << " (" << series.size()
                    << " series); -o FOLDER writes the dashboard\n";
            }
            return 0;
        }
        case HistoryAction::export_:
            write_output(o.output.empty() ? "-" : o.output, history_export(series, metric, o.format), out);
            return 0;
        // Only show arrives here, as history_command handles add before calling views. A new
        // action without a case of its own would print the table.
        default:
            out << (series.empty() ? std::string("no series recorded\n")
                                   : history_table(series, {metric, DetectionRule{}.window, o.markdown, o.control}));
            return 0;
    }
}

// The revision to record the files at: --revision resolved to the full
// commit where it names one, refused when it could name several; empty when
// none is given (each file's build commit, which is full).
std::string revision_to_record(const HistoryOptions& o, std::ostream& out) {
    // An empty revision is passed on empty: one call may add files from different builds, so no
    // single name could be filled in here.
    if (o.revision.empty() || o.as_given) {
        return o.revision;
    }
    // An ambiguous name throws, and record_history reports it before any file is stored. Any other
    // note is only printed, and the name returned is recorded.
    const ResolvedRevision r = resolve_recorded_revision(o.revision, o.repository);
    if (r.lookup == RevisionLookup::ambiguous) {
        throw std::invalid_argument(r.note);
    }
    if (!r.note.empty()) {
        out << terminal_line(r.note) << "\n";
    }
    return r.name;
}

}  // namespace

// Exactly one subcommand is required, so that the action is set by a callback and does not stay at
// its default, show.
void add_history_options(CLI::App& history, HistoryOptions& o) {
    history.require_subcommand(1);
    add_add(history, o);
    add_views(history, o);
}

// The revision is settled before the store is opened, so a refused one leaves the store untouched.
// Failing to open the store is not caught here; the exception goes to the caller.
int record_history(const std::string& db, const std::vector<std::string>& files, const HistoryOptions& o,
                   std::ostream& out, std::ostream& err) {
    std::string revision;
    try {
        revision = revision_to_record(o, out);
    } catch (const std::invalid_argument& e) {
        err << "suite history add: " << terminal_line(e.what()) << "\n";
        return 2;
    }
    const auto store = open_history(db);
    int status = 0;
    for (const auto& file : files) {
        // Each file stands by itself: one that fails sets the status to 2, the next is still
        // tried, and those already recorded stay. The handlers go from special to general, as
        // std::exception would otherwise catch the others first.
        try {
            const AddResult r = store->add({file, revision, o.order, o.labels, o.control});
            out << terminal_line(added_line(file, r)) << "\n";
        } catch (const std::bad_alloc&) {
            // Running out of memory says nothing about this file, so it ends the whole call
            // instead of counting as one bad file.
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

// Views throw for unusable options, stores and files alike; turning that into 2 here keeps a
// broken setup from looking like a found change, which is 1.
int history_command(const HistoryOptions& o, std::ostream& out, std::ostream& err) {
    try {
        if (o.action == HistoryAction::add) {
            return record_history(o.db, o.files, o, out, err);
        }
        // The output is checked before the store is read, so that an unusable name fails early.
        // The dashboard is left out because its output is a folder: write_dashboard checks that
        // and each file in it.
        if (o.action != HistoryAction::report || single_page(o.output)) {
            check_output(o.output);
            check_not_kept(o.output, history_files(o.db));
        }
        return views(o, out, err);
    } catch (const std::exception& e) {
        err << "suite history: " << terminal_line(e.what()) << "\n";
        return 2;
    }
}

}  // namespace suite
