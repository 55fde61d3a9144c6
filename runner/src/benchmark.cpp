/*
 * Measures one case by running its program repeatedly through a launcher, and reduces counted runs
 * to medians and a memory peak. One request serves the warm-ups and then the counted runs; each
 * run goes to the progress callback, then to verification, and then into its list of samples. The
 * first run that does not verify ends the case, which can leave no samples, while the summary
 * refuses an empty list.
 */
#include "benchmark.hpp"

#include <algorithm>
#include <stdexcept>

#include "verify.hpp"

namespace suite {

CaseSummary summarize(const std::vector<Sample>& samples) {
    if (samples.empty()) {
        throw std::invalid_argument("no samples to summarize");
    }
    std::vector<double> wall, user, sys;
    CaseSummary s;
    for (const auto& x : samples) {
        wall.push_back(x.wall_s);
        user.push_back(x.user_s);
        sys.push_back(x.sys_s);
        s.peak_rss_kb = std::max(s.peak_rss_kb, x.max_rss_kb);
    }
    s.median_wall_s = median(wall);
    s.wall = spread_of(wall);
    s.median_user_s = median(user);
    s.median_sys_s = median(sys);
    return s;
}

CaseResult benchmark_case(Launcher& launcher, const std::string& binary, const Case& c, const BenchmarkOptions& options,
                          const ProgressFn& progress) {
    CaseResult result;
    result.program = c.program;
    result.case_name = c.name;
    result.args = c.args;

    RunRequest request;
    request.program = binary;
    request.args = c.args;
    request.env_overrides = options.env;
    // The factor does not touch an override: a case's 10 s with factor 3 gives 30 s, but an
    // override of 5 gives 5 s.
    request.timeout_s = options.timeout_override_s > 0 ? options.timeout_override_s : c.timeout_s * options.timeout_factor;
    request.memory_limit_mb = c.memory_limit_mb;

    const int total = options.warmups + options.runs;
    for (int i = 0; i < total; ++i) {
        const bool warmup = i < options.warmups;
        // With 2 warm-ups, i = 0 and 1 are warm-ups 1 and 2, and i = 2 is counted run 1.
        const int index = warmup ? i + 1 : i - options.warmups + 1;
        const int count = warmup ? options.warmups : options.runs;
        const RunResult run = launcher.run(request);
        // Reported before it is verified, so a failing run is shown too.
        if (progress) {
            progress(warmup, index, count, run);
        }
        const Verdict verdict = verify(c, run);
        if (!verdict.ok) {
            result.failure = std::string(warmup ? "warm-up " : "run ") + std::to_string(index) + " of " +
                             std::to_string(count) + ": " + verdict.reason;
            return result;
        }
        const Sample sample{run.wall_s, run.user_s, run.sys_s, run.max_rss_kb};
        (warmup ? result.warmups : result.samples).push_back(sample);
    }
    // With no counted runs asked for, the loop ends without a failure, yet nothing was measured.
    result.verified = !result.samples.empty();
    if (!result.verified) {
        result.failure = "no counted runs";
    }
    return result;
}

}  // namespace suite
