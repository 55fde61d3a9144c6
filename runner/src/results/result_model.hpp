// The result model: what a run of the suite measured, case by case and run
// by run. It is the hub of the runner: probes add fields to it, and every
// exporter and report (JSON file, text table, comparison) is a function from
// it to text.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace suite {

// The figures of one run.
struct Sample {
    double wall_s = 0;
    double user_s = 0;
    double sys_s = 0;
    long max_rss_kb = 0;
    // From the program's own resource usage, like the times.
    long minor_faults = 0;
    long major_faults = 0;
    long voluntary_switches = 0;
    long involuntary_switches = 0;
};

struct CaseResult {
    std::string program;
    std::string case_name;              // empty when the program had no case to run
    std::vector<std::string> args;
    bool verified = false;              // every run, warm-ups included, matched the case
    std::string failure;                // why not, when not verified
    std::vector<Sample> warmups;
    std::vector<Sample> samples;        // counted runs
};

struct RunReport {
    nlohmann::json metadata = nlohmann::json::object();  // see FORMAT.md
    std::vector<CaseResult> results;
    double elapsed_s = 0;
};

}  // namespace suite
