// `suite compare A.json B.json`: how B's timings relate to A's.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/statistics.hpp"
#include "results/result_file.hpp"

namespace suite {

// Below this many counted runs on either side an interval says little, so no
// verdict is given.
constexpr std::size_t min_runs_for_verdict = 3;

struct CaseComparison {
    std::string program;
    std::string case_name;
    double median_a = 0;
    double median_b = 0;
    RatioEstimate ratio;  // median B / median A with its interval
    std::string verdict;  // "faster", "slower", "no significant change", "too few runs"
    // Medians of the page faults (minor and major) and context switches
    // (voluntary and involuntary) per run, A and B: shown beside the times.
    double faults_a = 0;
    double faults_b = 0;
    double switches_a = 0;
    double switches_b = 0;
};

struct Comparison {
    std::vector<CaseComparison> cases;
    RatioEstimate geometric_mean;
    std::string geometric_verdict;
    std::vector<std::string> unmatched;  // cases only one side has, or with different arguments
};

// Throws std::invalid_argument listing every unverified case of either file:
// a failed run has no timings worth comparing.
Comparison compare_reports(const RunReport& a, const std::string& a_name, const RunReport& b,
                           const std::string& b_name);

// "faster" when the whole interval lies below 1, "slower" when above.
std::string verdict_for(const RatioEstimate& ratio, bool enough_runs);

void print_comparison(const Comparison& c, const RunReport& a, const std::string& a_name, const RunReport& b,
                      const std::string& b_name, bool markdown, std::ostream& out);

}  // namespace suite
