#include "measure/benchmark.hpp"


#include "measure/verify.hpp"

namespace suite {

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
    request.timeout_s = options.timeout_override_s > 0 ? options.timeout_override_s : c.timeout_s * options.timeout_factor;
    request.memory_limit_mb = c.memory_limit_mb;

    const int total = options.warmups + options.runs;
    for (int i = 0; i < total; ++i) {
        const bool warmup = i < options.warmups;
        const int index = warmup ? i + 1 : i - options.warmups + 1;
        const int count = warmup ? options.warmups : options.runs;
        const RunResult run = launcher.run(request);
        if (progress) {
            progress(warmup, index, count, run);
        }
        const Verdict verdict = verify(c, run);
        if (!verdict.ok) {
            result.failure = std::string(warmup ? "warm-up " : "run ") + std::to_string(index) + " of " +
                             std::to_string(count) + ": " + verdict.reason;
            return result;
        }
        Sample sample;
        sample.wall_s = run.wall_s;
        sample.user_s = run.user_s;
        sample.sys_s = run.sys_s;
        sample.max_rss_kb = run.max_rss_kb;
        sample.minor_faults = run.minor_faults;
        sample.major_faults = run.major_faults;
        sample.voluntary_switches = run.voluntary_switches;
        sample.involuntary_switches = run.involuntary_switches;
        (warmup ? result.warmups : result.samples).push_back(sample);
    }
    result.verified = !result.samples.empty();
    if (!result.verified) {
        result.failure = "no counted runs";
    }
    return result;
}

}  // namespace suite
