#include "cli/result_commands.hpp"

#include <algorithm>
#include <new>
#include <ostream>
#include <stdexcept>

#include "output/comparison_text.hpp"
#include "output/explanation_text.hpp"
#include "analysis/explain.hpp"
#include "analysis/warnings.hpp"
#include "model/json_text.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "output/exporters.hpp"
#include "output/html_report.hpp"
#include "store/journal.hpp"
#include "store/merge.hpp"
#include "store/report_text.hpp"
#include "store/result_files.hpp"
#include "store/file_output.hpp"
#include "output/text_table.hpp"

namespace suite {

namespace {

// Runs the command, turning any error into its message and status 2.
template <typename Body>
int guarded(const char* command, std::ostream& err, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        throw;  // main names the files that did not fit
    } catch (const std::exception& e) {
        err << "suite " << command << ": " << terminal_text(e.what()) << "\n";
        return 2;
    }
}

bool has_results(const RunReport& report, const std::string& configuration) {
    return std::any_of(report.results.begin(), report.results.end(),
                       [&](const CaseResult& r) { return r.configuration == configuration; });
}

// A merged run without the configurations whose results all went into an
// earlier run when their runs were pooled (`merge --policy append`).
void drop_pooled_configurations(RunReport& report) {
    auto& configurations = report.configurations;
    configurations.erase(std::remove_if(configurations.begin(), configurations.end(),
                                        [&](const Configuration& c) { return !has_results(report, c.name); }),
                         configurations.end());
}

// The runs of one file: a result file's run, or each run of a merged file
// that still has results, in order. Shards of a run hold different cases,
// so that one shard against another compares nothing: refused.
void add_runs_of(const std::string& path, std::vector<ComparedRun>& runs) {
    std::vector<LoadedRun> loaded = read_runs(std::filesystem::path(path));
    const bool merged = loaded.size() != 1 || loaded.front().origin != path;
    for (auto& run : loaded) {
        if (!merged) {
            runs.push_back({std::move(run.report), path, path});
            continue;
        }
        const std::string name = path + ": " + run.origin;
        if (run.report.metadata.shard.given()) {
            throw std::invalid_argument(name + " is a shard, and each shard holds other cases: compare the whole " +
                                        "runs' files (before merging), or show the shards together with suite " +
                                        "report " + path);
        }
        drop_pooled_configurations(run.report);
        if (!run.report.configurations.empty()) {
            runs.push_back({std::move(run.report), name, run.origin});
        }
    }
}

}  // namespace

// Every run of every file, the baseline's first; refuses when they hold
// fewer than two configurations, as then there is nothing to compare.
std::vector<ComparedRun> runs_to_compare(const std::vector<std::string>& paths) {
    std::vector<ComparedRun> runs;
    for (const auto& path : paths) {
        add_runs_of(path, runs);
    }
    std::size_t configurations = 0;
    for (const auto& run : runs) {
        configurations += run.report.configurations.size();
    }
    if (configurations < 2) {
        const std::string what = runs.empty() ? joined(paths, ", ") + " holds no results"
                                              : runs.front().name + " holds one configuration (" +
                                                    runs.front().report.configurations.front().name + ")";
        throw std::invalid_argument("nothing to compare: " + what + "; give a second result file to compare " +
                                    "with, or a run of several configurations (suite run --config A --config B)");
    }
    return runs;
}

// The runs by their names; runs from different machines are refused unless
// asked for.
std::vector<NamedReport> named_reports(const std::vector<ComparedRun>& runs, bool across_machines) {
    std::vector<NamedReport> files;
    for (const auto& run : runs) {
        const std::string first = machine_of(runs.front().report), here = machine_of(run.report);
        if (first != here && !across_machines) {
            throw std::invalid_argument("the files come from different machines (" + first + "; " + here +
                                        "); --across-machines compares them anyway");
        }
        files.push_back({&run.report, run.name, run.origin});
    }
    return files;
}

namespace {

// Before any file is read: an output that can be written, and that is none
// of the files read nor the journal beside one (the finished cases of a
// stopped run), which the write would replace.
void check_target(const std::string& output, const std::vector<std::string>& files) {
    check_output(output);
    std::vector<KeptFile> kept;
    for (const auto& file : files) {
        kept.push_back({file, KeptRole::input});
        kept.push_back({journal_path(file), KeptRole::journal});
    }
    check_not_kept(output, kept);
}

// The unverified cases of the files compared, with their reasons, one line
// each however long (a reason quotes the program's output); how many.
std::size_t print_failures(const std::vector<NamedReport>& files, bool markdown, std::ostream& out) {
    std::size_t failed = 0;
    for (const auto& f : files) {
        for (const auto& r : f.report->results) {
            if (r.verified && !r.samples.empty()) {
                continue;
            }
            out << (failed++ == 0 ? (markdown ? "\nFailed, not compared:\n\n" : "\nfailed, not compared:\n") : "");
            const std::string line = f.name + ": " + r.program + "/" + r.case_name +
                                     (f.report->configurations.size() > 1 ? " [" + r.configuration + "]" : "") + ": " +
                                     (r.failure.empty() ? "no verified samples" : r.failure);
            out << (markdown ? "- " + markdown_text(line) : "  " + terminal_line(line)) << "\n";
        }
    }
    return failed;
}

// Whether some side had a case in common with the baseline to compare.
bool compared_any(const Comparison& c) {
    return std::any_of(c.geometric.begin(), c.geometric.end(), [](const GeometricRow& g) { return g.cases > 0; });
}

}  // namespace

// Every refusal comes before any warning: the warnings are about figures
// that a refused comparison never shows. Failed cases are left out, listed
// with their reasons, and make the status 1; nothing compared at all makes
// it 3, so that a script notices either.
int compare_command(const CompareCommandOptions& o, std::ostream& out, std::ostream& err) {
    return guarded("compare", err, [&] {
        CompareOptions options;
        options.metric = parse_metric(o.metric);
        options.threshold = o.threshold;
        options.refuse_unverified = false;
        if (o.drift >= 0) {
            options.drift = o.drift;
        }
        const std::vector<ComparedRun> runs = runs_to_compare(o.paths);
        const std::vector<NamedReport> files = named_reports(runs, o.across_machines);
        const Comparison comparison = compare_reports(files, options);
        print_comparison(comparison, files, o.markdown, out, o.faults);
        out << kept_explanations_text(kept_explanations(comparison, files), o.markdown);
        const std::size_t failed = print_failures(files, o.markdown, out);
        for (const auto& w : condition_warnings(files)) {
            err << "suite compare: warning: " << terminal_line(w) << "\n";
        }
        if (!compared_any(comparison)) {
            err << "suite compare: nothing compared: no case was verified in the baseline and another side\n";
            return 3;
        }
        if (failed > 0) {
            err << "suite compare: " << counted(static_cast<long>(failed), "case") << " failed, left out\n";
            return 1;
        }
        return 0;
    });
}

int export_command(const std::string& format, const std::vector<std::string>& files, const std::string& output,
                   std::ostream& out, std::ostream& err) {
    return guarded("export", err, [&] {
        check_target(output, files);
        const std::vector<LoadedRun> runs = read_runs(files);
        write_output(output, [&](const TextSink& sink) { export_results(runs, format, sink); }, out);
        return 0;
    });
}

int merge_command(const std::vector<std::string>& files, const std::string& policy, const std::string& output,
                  std::ostream& out, std::ostream& err) {
    return guarded("merge", err, [&] {
        check_target(output, files);
        const auto merged = merge_runs(read_runs(files), merge_policy(policy));
        write_output(output, merged_text(merged), out);
        return 0;
    });
}

int report_command(const std::vector<std::string>& files, const ReportOptions& options, const std::string& output,
                   std::ostream& out, std::ostream& err) {
    return guarded("report", err, [&] {
        check_target(output, files);
        write_output(output, html_report(read_runs(files), options), out);
        return 0;
    });
}

}  // namespace suite
