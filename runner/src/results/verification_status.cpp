/*
 * Turns a case's flags into its table wording, consulting not_run only when the case is
 * unverified, and formats tolerances compactly.
 */
#include "results/verification_status.hpp"

#include <cstdio>

namespace suite {

std::string verified_status(const CaseResult& r) {
    if (r.verified) {
        return r.within_tolerance ? "within tolerance" : "yes";
    }
    return r.not_run ? "NOT RUN" : "FAILED";
}

std::string tolerance_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", value);
    return text;
}

}  // namespace suite
