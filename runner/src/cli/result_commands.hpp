// The commands that read result files: compare, export, merge, report. Each
// returns the exit status: 0 done, 2 unusable files or options (the reason
// on `err`).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "output/html_report.hpp"

namespace suite {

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
