// The text tables of the opt-in measurements, printed under the main table
// of `suite run`: hardware and software counters, and heap traffic. Each is
// empty when no run of the report carries its figures.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/result_model.hpp"

namespace suite {

// Medians per case of every counter, with instructions per cycle and the miss
// rates; a counter that could not be opened shows "-" and the reason is said
// once below the table.
std::string counter_table(const RunReport& report, bool markdown = false);

// The heap calls of each case's last counted run, whole process.
std::string heap_table(const RunReport& report, bool markdown = false);

// One case's page faults and context switches, medians per run.
struct FaultRow {
    std::string program;
    std::string case_name;
    std::string configuration;  // empty when there is only one
    bool failed = false;        // no figures
    double minor_faults = 0;
    double major_faults = 0;
    double voluntary_switches = 0;
    double involuntary_switches = 0;
};
std::string faults_table(const std::vector<FaultRow>& rows, bool markdown = false);

}  // namespace suite
