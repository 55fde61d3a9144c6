// The commands that read result files: compare, export, merge, report. Each
// returns the exit status: 0 done, 2 unusable files or options (the reason
// on `err`).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/compare.hpp"
#include "output/html_report.hpp"

namespace suite {

// One run compared as if its file were given on its own.
struct ComparedRun {
    RunReport report;
    std::string name;    // "a.json", or "all.json: a.json" for a run of a merged file
    std::string origin;  // the file the run was first written to
};

// Every run of every file, the baseline's first; refuses (std::invalid_argument)
// when they hold fewer than two configurations.
std::vector<ComparedRun> runs_to_compare(const std::vector<std::string>& paths);
// The runs by their names; runs from different machines are refused unless asked for.
std::vector<NamedReport> named_reports(const std::vector<ComparedRun>& runs, bool across_machines);

struct CompareCommandOptions {
    std::vector<std::string> paths;  // the baseline's file first; each run of a merged file is a side
    bool markdown = false;
    bool faults = false;  // also the table of page faults and context switches
    bool across_machines = false;
    std::string metric = "cpu";
    double threshold = 0.01;
    double drift = -1;  // --drift: allowed drift between files recorded apart; below 0: none given
};
int compare_command(const CompareCommandOptions& o, std::ostream& out, std::ostream& err);

// Each writes to `output`, or to `out` when it is "-" (export also when it is
// empty); an output that is no regular file is refused before any file is read.
int export_command(const std::string& format, const std::vector<std::string>& files, const std::string& output,
                   std::ostream& out, std::ostream& err);

int merge_command(const std::vector<std::string>& files, const std::string& policy, const std::string& output,
                  std::ostream& out, std::ostream& err);

int report_command(const std::vector<std::string>& files, const ReportOptions& options, const std::string& output,
                   std::ostream& out, std::ostream& err);

}  // namespace suite
