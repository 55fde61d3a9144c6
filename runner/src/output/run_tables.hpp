// What `suite run` prints on standard output once its cases are measured:
// the table of the cases, the tables of the opt-in measurements, the
// failures, and one summary line.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/result_model.hpp"
#include "plan/shard.hpp"

namespace suite {

// The table of a run with one configuration: a row per case. (A run of
// several prints their comparison instead; see comparison_text.hpp.)
void print_run_table(const RunReport& report, std::ostream& out);

// The tables of the opt-in measurements and the reasons for failures, below
// the main table; with `faults`, also the page faults and context switches.
void print_run_details(const RunReport& report, bool faults, std::ostream& out);

// Why the cases a run skipped could not run where it ran them.
enum class SkipCause { sanitizers, cachegrind };

// What the summary line says of the run beyond its results.
struct RunShape {
    std::size_t programs = 0;
    std::string size;
    std::optional<Shard> shard;
    int skipped = 0;
    SkipCause skip_cause = SkipCause::sanitizers;
    std::vector<std::string> without_size;  // programs skipped for want of a case of the size
    double tolerance = 0;
};

// "2 programs, 3 cases at size test: 3 verified, 0 failed; 6 runs in 1.2 s",
// wrapped to the width of the tables.
std::string run_summary_line(const RunReport& report, const RunShape& shape);

}  // namespace suite
