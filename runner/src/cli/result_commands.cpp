#include "cli/result_commands.hpp"

#include <new>
#include <ostream>
#include <stdexcept>

#include "output/comparison_text.hpp"
#include "analysis/warnings.hpp"
#include "model/json_text.hpp"
#include "model/text_escape.hpp"
#include "output/exporters.hpp"
#include "output/html_report.hpp"
#include "output/merge.hpp"
#include "output/report_text.hpp"
#include "output/result_set.hpp"
#include "output/file_output.hpp"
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

// `compare` takes one run per side: a merged file may hold many.
RunReport one_run(const std::string& path) {
    std::vector<LoadedRun> runs = read_runs(std::filesystem::path(path));
    if (runs.size() != 1) {
        throw std::invalid_argument(path + " holds " + counted(static_cast<long>(runs.size()), "run") +
                                    "; compare takes one run per side (suite report shows them all)");
    }
    return std::move(runs.front().report);
}

}  // namespace

int compare_command(const CompareCommandOptions& o, std::ostream& out, std::ostream& err) {
    return guarded("compare", err, [&] {
        std::vector<RunReport> reports;
        for (const auto& path : o.paths) {
            reports.push_back(one_run(path));
        }
        std::vector<NamedReport> files;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (machine_of(reports[0]) != machine_of(reports[i]) && !o.across_machines) {
                throw std::invalid_argument("the files come from different machines (" + machine_of(reports[0]) +
                                            "; " + machine_of(reports[i]) +
                                            "); --across-machines compares them anyway");
            }
            files.push_back({&reports[i], o.paths[i]});
        }
        for (const auto& w : condition_warnings(files)) {
            err << "suite compare: warning: " << terminal_line(w) << "\n";
        }
        CompareOptions options;
        options.metric = parse_metric(o.metric);
        options.threshold = o.threshold;
        print_comparison(compare_reports(files, options), files, o.markdown, out, o.faults);
        return 0;
    });
}

int export_command(const std::string& format, const std::vector<std::string>& files, const std::string& output,
                   std::ostream& out, std::ostream& err) {
    return guarded("export", err, [&] {
        check_output(output);  // before reading the files, not after
        write_output(output, export_results(read_runs(files), format), out);
        return 0;
    });
}

int merge_command(const std::vector<std::string>& files, const std::string& policy, const std::string& output,
                  std::ostream& out, std::ostream& err) {
    return guarded("merge", err, [&] {
        check_output(output);
        const auto merged = merge_runs(read_runs(files), merge_policy(policy));
        write_output(output, merged_text(merged), out);
        return 0;
    });
}

int report_command(const std::vector<std::string>& files, const ReportOptions& options, const std::string& output,
                   std::ostream& out, std::ostream& err) {
    return guarded("report", err, [&] {
        check_output(output);
        write_output(output, html_report(read_runs(files), options), out);
        return 0;
    });
}

}  // namespace suite
