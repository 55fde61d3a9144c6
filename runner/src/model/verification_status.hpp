// How a case's verification reads in tables and exports.
#pragma once

#include <string>
#include <vector>

#include "model/result_model.hpp"

namespace suite {

// "yes" when every run printed exactly what the case expects, "within
// tolerance" when some run's numbers matched only within the run's
// tolerance, "NOT RUN", or "FAILED".
std::string verified_status(const CaseResult& result);

// A tolerance or a relative difference in two significant digits: "1e-09", "3.2e-10".
std::string tolerance_text(double value);

// A case verified only within its run's tolerance, for the notes below a table.
struct ToleranceNote {
    std::string what;         // "spectral/order_10", with " [configuration]" where there are several
    double tolerance = 0;     // the run's (metadata "tolerance"); nan when the file does not say
    double largest = 0;       // the largest relative difference of its numbers
};

// The tolerance a run's metadata records; nan when it records none.
double run_tolerance(const nlohmann::json& metadata);

// "verified within tolerance, not exactly:" and a line per case, after a
// blank line; empty when there are none.
std::string within_tolerance_notes(const std::vector<ToleranceNote>& notes, bool markdown = false);

}  // namespace suite
