// How a case's verification reads in tables and exports.
#pragma once

#include <string>

#include "results/result_model.hpp"

namespace suite {

// "yes" when every run printed exactly what the case expects, "within
// tolerance" when some run's numbers matched only within the run's
// tolerance, "NOT RUN", or "FAILED".
std::string verified_status(const CaseResult& result);

// A tolerance or a relative difference in two significant digits: "1e-09", "3.2e-10".
std::string tolerance_text(double value);

}  // namespace suite
