// `suite history add|show|check|report|export`: result files recorded over
// time in one store, their series, change points and trend pages.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "store/file_output.hpp"

namespace CLI {
class App;
}

namespace suite {

enum class HistoryAction { add, show, check, report, export_ };

struct HistoryOptions {
    HistoryAction action = HistoryAction::show;
    std::string db = "suite-history.db";
    std::vector<std::string> files;
    std::string revision;
    std::string repository = ".";  // where a short commit given as --revision is resolved
    bool as_given = false;         // record --revision without looking it up
    std::string order;
    std::vector<std::string> labels;
    std::string program;
    std::string case_name;
    std::string configuration;
    std::string machine;
    std::string control;
    std::size_t last = 0;
    bool markdown = false;
    std::string metric = "cpu";
    bool metric_given = false;  // report: only that metric (else every metric recorded)
    double threshold = 0.02;
    std::size_t within = 3;
    // check --confirm: each flagged change rerun against the control, the
    // builds given as --config (see cli/history_confirm.hpp), at this size.
    bool confirm = false;
    std::vector<std::string> configs;
    std::string size = "default";
    std::string output;
    std::string format;
};

// The subcommands of `history`, each with its options.
void add_history_options(CLI::App& history, HistoryOptions& o);
// 0 done (check: no change at the newest revision), 1 check found one,
// 2 an unusable store, file or option (the reason on `err`), 3 check could
// judge nothing (no series selected, or none with enough points).
int history_command(const HistoryOptions& o, std::ostream& out, std::ostream& err);


// Records result files, as `history add` and `run --history` do; prints a
// line per file; 2 when any could not be recorded.
int record_history(const std::string& db, const std::vector<std::string>& files, const HistoryOptions& o,
                   std::ostream& out, std::ostream& err);

}  // namespace suite
