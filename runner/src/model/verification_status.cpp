/*
 * Reduces a case's result to one state and builds the status texts and the counts on it. Names and
 * counts both go through case_state, so they agree on every case. The rest formats tolerances,
 * with nan passing from run_tolerance to the notes as the mark of a tolerance that was not
 * recorded.
 */
#include "model/verification_status.hpp"

#include <cmath>
#include <cstdio>

#include "model/text_escape.hpp"

namespace suite {

CaseState case_state(const CaseResult& r) {
    // The order matters: within_tolerance is read only for a verified case, and not_run only for
    // one that is not verified.
    if (r.verified) {
        return r.within_tolerance ? CaseState::within_tolerance : CaseState::verified;
    }
    return r.not_run ? CaseState::not_run : CaseState::failed;
}

std::string case_state_name(CaseState state) {
    switch (state) {
        case CaseState::verified: return "yes";
        case CaseState::within_tolerance: return "within tolerance";
        case CaseState::failed: return "FAILED";
        case CaseState::not_run: return "NOT RUN";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string verified_status(const CaseResult& r) { return case_state_name(case_state(r)); }

CaseCounts count_cases(const std::vector<CaseResult>& results) {
    CaseCounts counts;
    for (const auto& r : results) {
        // Each result adds to exactly one counter, so the four sum to the number of results.
        switch (case_state(r)) {
            case CaseState::verified: ++counts.verified; break;
            case CaseState::within_tolerance: ++counts.within_tolerance; break;
            case CaseState::failed: ++counts.failed; break;
            case CaseState::not_run: ++counts.not_run; break;
        }
    }
    return counts;
}

std::string tolerance_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", value);
    return text;
}

double run_tolerance(const RunSettings& settings) { return settings.tolerance.value_or(std::nan("")); }

std::string within_tolerance_notes(const std::vector<ToleranceNote>& notes, bool markdown) {
    if (notes.empty()) {
        return "";
    }
    std::string out = markdown ? "\nVerified within tolerance, not exactly:\n\n" : "\nverified within tolerance, not exactly:\n";
    for (const auto& n : notes) {
        const std::string what = markdown ? "- " + markdown_text(n.what) : "  " + terminal_line(n.what);
        // Nan compares unequal even to itself, so the missing tolerance has to be found with
        // isnan.
        out += what + ": tolerance " +
               (std::isnan(n.tolerance) ? std::string("not recorded") : tolerance_text(n.tolerance)) +
               ", largest relative difference " + tolerance_text(n.largest) + "\n";
    }
    return out;
}

}  // namespace suite
