// How a case's verification reads in tables and exports.
#pragma once

#include <string>
#include <vector>

#include "model/result_model.hpp"

namespace suite {

// Where a case ended. Every count of cases (the console's summary, the
// result file's, the report) goes by this one reading of a CaseResult, so
// that a case never counts as failed in one place and as not run in another.
enum class CaseState {
    verified,          // every run printed exactly what the case expects
    within_tolerance,  // verified, but some run's numbers matched only within the run's tolerance
    failed,            // it ran, and a run did not match or did not finish
    not_run,           // never started: the run stopped before it
};

CaseState case_state(const CaseResult& result);

// "yes", "within tolerance", "FAILED" or "NOT RUN".
std::string case_state_name(CaseState state);
// The name of the case's state.
std::string verified_status(const CaseResult& result);

// The cases of a report by state.
struct CaseCounts {
    int verified = 0;  // exactly
    int within_tolerance = 0;
    int failed = 0;
    int not_run = 0;

    // Verified at all, exactly or within the tolerance.
    int all_verified() const { return verified + within_tolerance; }
};

CaseCounts count_cases(const std::vector<CaseResult>& results);

// A tolerance or a relative difference in two significant digits: "1e-09", "3.2e-10".
std::string tolerance_text(double value);

// A case verified only within its run's tolerance, for the notes below a table.
struct ToleranceNote {
    std::string what;         // "spectral/order_10", with " [configuration]" where there are several
    double tolerance = 0;     // the run's (metadata "tolerance"); nan when the file does not say
    double largest = 0;       // the largest relative difference of its numbers
};

// The tolerance a run's metadata records; nan when it records none.
double run_tolerance(const RunSettings& settings);

// "verified within tolerance, not exactly:" and a line per case, after a
// blank line; empty when there are none.
std::string within_tolerance_notes(const std::vector<ToleranceNote>& notes, bool markdown = false);

}  // namespace suite
