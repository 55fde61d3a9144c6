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
    // The round it ran in (0-based; warm-ups count their own rounds). The
    // samples of one round of a case, one per configuration, ran back to back
    // and form a pair with the baseline's.
    int round = 0;
};

// One way of running the programs that a run measures: a build and
// environment overrides. The first configuration of a run is the baseline.
struct Configuration {
    std::string name;
    std::string build_dir;
    std::vector<std::string> env;                      // NAME=VALUE overrides, in order
    nlohmann::json build = nlohmann::json::object();  // from the build's suite-manifest.json
};

// One case under one configuration.
struct CaseResult {
    std::string program;
    std::string case_name;              // empty when the program had no case to run
    std::string configuration;          // the name of the configuration it ran under
    std::vector<std::string> args;
    bool verified = false;              // every run, warm-ups included, matched the case
    std::string failure;                // why not, when not verified
    bool not_run = false;               // never started: the run stopped before it
    std::vector<Sample> warmups;
    std::vector<Sample> samples;        // counted runs
};

struct RunReport {
    nlohmann::json metadata = nlohmann::json::object();  // see FORMAT.md
    std::vector<Configuration> configurations;          // the baseline first
    std::vector<CaseResult> results;
    double elapsed_s = 0;

    const Configuration* find_configuration(const std::string& name) const {
        for (const auto& c : configurations) {
            if (c.name == name) {
                return &c;
            }
        }
        return nullptr;
    }
};

}  // namespace suite
