#include "measure/benchmark.hpp"

#include <algorithm>

#include "measure/launch_protocol.hpp"
#include "measure/verify.hpp"

namespace suite {

CaseMeasurement::CaseMeasurement(const std::string& binary, const Case& c, const BenchmarkOptions& options,
                                 std::string configuration)
    : case_(c) {
    result_.program = c.program;
    result_.case_name = c.name;
    result_.configuration = std::move(configuration);
    result_.args = c.args;
    request_.program = binary;
    request_.args = c.args;
    request_.env_overrides = options.env;
    // A stretched case timeout stays within the longest one a run may have.
    request_.timeout_s = options.timeout_override_s > 0
                             ? options.timeout_override_s
                             : std::min(launch::max_timeout_s, c.timeout_s * options.timeout_factor);
    request_.memory_limit_mb = c.memory_limit_mb;
    request_.cpu = options.cpu;
    expect_output_of(request_, c);
}

bool CaseMeasurement::run(Launcher& launcher, bool warmup, int round, int count, const ProgressFn& progress) {
    if (failed()) {
        return false;
    }
    const RunResult run = launcher.run(request_);
    if (progress) {
        progress(warmup, round + 1, count, run);
    }
    const Verdict verdict = verify(case_, run);
    if (!verdict.ok) {
        result_.failure = std::string(warmup ? "warm-up " : "run ") + std::to_string(round + 1) + " of " +
                          std::to_string(count) + ": " + verdict.reason;
        return false;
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
    sample.round = round;
    (warmup ? result_.warmups : result_.samples).push_back(sample);
    return true;
}

double CaseMeasurement::counted_wall_s() const {
    double total = 0;
    for (const auto& s : result_.samples) {
        total += s.wall_s;
    }
    return total;
}

CaseResult CaseMeasurement::finish() {
    result_.verified = !failed() && !result_.samples.empty();
    if (!result_.verified && result_.failure.empty()) {
        result_.failure = "no counted runs";
    }
    return result_;
}

CaseResult benchmark_case(Launcher& launcher, const std::string& binary, const Case& c, const BenchmarkOptions& options,
                          const ProgressFn& progress) {
    CaseMeasurement m(binary, c, options);
    for (int i = 0; i < options.warmups && m.run(launcher, true, i, options.warmups, progress); ++i) {
    }
    for (int i = 0; i < options.runs && m.run(launcher, false, i, options.runs, progress); ++i) {
    }
    return m.finish();
}

}  // namespace suite
