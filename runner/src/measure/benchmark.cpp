#include "measure/benchmark.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "measure/heap_probe.hpp"
#include "measure/instruction_probe.hpp"
#include "measure/launch_protocol.hpp"
#include "measure/verify.hpp"
#include "model/text_escape.hpp"

namespace suite {

// A scratch folder for the probes' files, removed with them at the end.
class ProbeFiles {
public:
    ProbeFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "suite-probe-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable string, and
        // path_ is taken from it only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch folder in " +
                                     std::filesystem::temp_directory_path().string());
        }
        path_ = pattern;
    }
    ~ProbeFiles() {
        // A destructor must not throw, so a folder that cannot be removed is left behind silently.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it; measurements share one
    // through a shared_ptr instead.
    ProbeFiles(const ProbeFiles&) = delete;
    ProbeFiles& operator=(const ProbeFiles&) = delete;

    std::string heap_report() const { return (path_ / "heap-report").string(); }
    std::string cachegrind_out() const { return (path_ / "cachegrind.out").string(); }
    std::string cachegrind_log() const { return (path_ / "cachegrind.log").string(); }

    // Before each run: a file left by the run before must not pass for its own.
    void clear() const {
        for (const auto& file : {heap_report(), cachegrind_out(), cachegrind_log()}) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }

private:
    std::filesystem::path path_;
};

namespace {

// A file that cannot be opened reads as empty text, which the callers take to mean that the probe
// wrote nothing.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The block sizes the case's heap facts count apart.
std::vector<std::uint64_t> watched_sizes(const Case& c) {
    std::vector<std::uint64_t> sizes;
    if (c.heap) {
        for (const auto& fact : c.heap->facts) {
            // Facts about the same size share one entry: sizes 64, 32, 64 give {64, 32}. A fact
            // without a size adds none.
            if (fact.size && std::find(sizes.begin(), sizes.end(), *fact.size) == sizes.end()) {
                sizes.push_back(*fact.size);
            }
        }
    }
    return sizes;
}

// The figures of a run as a sample counts them.
Sample sample_of(const RunResult& run) {
    Sample sample;
    copy_usage(sample, run);
    sample.counters = run.counters;
    return sample;
}

}  // namespace

Measures Measures::parse(const std::vector<std::string>& names) {
    Measures m;
    for (const auto& name : names) {
        if (name == "counters") {
            m.counters = true;
        } else if (name == "instructions") {
            m.instructions = true;
        } else if (name == "heap") {
            m.heap = true;
        } else {
            throw std::invalid_argument("unknown measurement '" + name + "' (use counters, instructions or heap)");
        }
    }
    // Counting through names() counts kinds, not arguments: "heap" given twice is accepted as one,
    // "heap" with "counters" is refused.
    if (m.names().size() > 1) {
        throw std::invalid_argument(
            "measure one of counters, instructions and heap per run: each changes the run that the others would "
            "measure");
    }
    return m;
}

std::vector<std::string> Measures::names() const {
    std::vector<std::string> n;
    if (counters) {
        n.emplace_back("counters");
    }
    if (instructions) {
        n.emplace_back("instructions");
    }
    if (heap) {
        n.emplace_back("heap");
    }
    return n;
}

CaseMeasurement::CaseMeasurement(const std::string& binary, const Case& c, const BenchmarkOptions& options)
    : case_(c), measure_(options.measure) {
    request_.program = binary;
    request_.args = c.args;
    request_.env_overrides = options.env;
    // A stretched case timeout stays within the longest one a run may have.
    request_.timeout_s = options.timeout_override_s > 0
                             ? options.timeout_override_s
                             : std::min(launch::max_timeout_s, c.timeout_s * options.timeout_factor);
    request_.memory_limit_mb = c.memory_limit_mb;
    request_.cpu = options.cpu;
    expect_output_of(request_, c, options.tolerance);
    request_.counters = measure_.counters;
    if (measure_.heap || measure_.instructions) {
        files_ = std::make_shared<ProbeFiles>();
    }
    if (measure_.heap) {
        // This replaces the overrides set above, so options.env is handed in again for the result
        // to build on.
        request_.env_overrides = with_heap_counter(options.env, options.heap_counter, files_->heap_report(), watched_sizes(c));
    }
    if (measure_.instructions) {
        // The whole request is wrapped and replaced, so this step comes last, once the program,
        // arguments, limits and environment are set.
        request_ = under_cachegrind(request_, options.valgrind, files_->cachegrind_out(), files_->cachegrind_log());
    }
}

namespace {

// The library the run preloads: the last LD_PRELOAD of its overrides, else
// the runner's own; empty for none.
std::string preloaded_library(const std::vector<std::string>& overrides) {
    std::string preload;
    bool given = false;
    for (const auto& e : overrides) {
        if (e.rfind("LD_PRELOAD=", 0) == 0) {
            preload = e.substr(std::strlen("LD_PRELOAD="));
            given = true;
        }
    }
    const char* inherited = std::getenv("LD_PRELOAD");
    return given ? preload : inherited != nullptr ? inherited : "";
}

}  // namespace

// A case run under an address-space limit (its program's own out-of-memory
// path) fails under a preloaded allocator that reserves more address space
// at start than the limit allows: ropeknit under jemalloc dies of signal 11,
// ropeknit-raw's loader cannot map libc (status 127), before any output. The
// failure is then the allocator's, not the program's; that is said only when
// it is shown: the same run without the preload passes.
std::string CaseMeasurement::preload_failure(Launcher& launcher, const std::string& reason) const {
    const std::string preload = preloaded_library(request_.env_overrides);
    if (!request_.memory_limit_mb || preload.empty()) {
        return reason;
    }
    RunRequest plain = request_;
    plain.env_overrides.push_back("LD_PRELOAD=");
    if (!verify(case_, launcher.run(plain)).ok) {
        return reason;
    }
    return "the preloaded library (LD_PRELOAD=" + preload + ") cannot run within the case's address-space limit of " +
           std::to_string(*request_.memory_limit_mb) + " MB: the same run without it passes; with it: " + reason;
}

RunOutcome CaseMeasurement::run(Launcher& launcher) {
    if (files_) {
        files_->clear();
    }
    RunOutcome outcome;
    outcome.run = launcher.run(request_);
    outcome.sample = sample_of(outcome.run);
    outcome.verdict = verify(case_, outcome.run);
    if (!outcome.verdict.ok) {
        outcome.verdict.reason = preload_failure(launcher, outcome.verdict.reason);
    }
    if (outcome.verdict.ok) {
        // The output's own verdict stands (whether it passed only within
        // the tolerance) unless a probe's figures fail the run.
        Verdict probes = read_probes(outcome.sample);
        if (!probes.ok) {
            outcome.verdict = std::move(probes);
        }
    }
    return outcome;
}

Verdict CaseMeasurement::read_probes(Sample& sample) const {
    Verdict verdict{true, ""};
    if (measure_.instructions) {
        verdict = read_instructions(sample);
    }
    // A failed instruction count skips the heap, so that its reason is the one reported.
    if (verdict.ok && measure_.heap) {
        verdict = read_heap(sample);
    }
    return verdict;
}

// Without a count the run fails even though its output was right, since the count is what was
// asked for. Up to 400 characters or so of cachegrind's log are quoted to explain why.
Verdict CaseMeasurement::read_instructions(Sample& sample) const {
    sample.instructions = read_cachegrind_instructions(files_->cachegrind_out());
    if (sample.instructions) {
        return {true, ""};
    }
    const std::string log = read_text(files_->cachegrind_log());
    // The log is quoted into the result file, which holds UTF-8 only.
    return {false, "cachegrind counted no instructions" + (log.empty() ? "" : ": " + utf8_escaped(truncated(log, 400)))};
}

Verdict CaseMeasurement::read_heap(Sample& sample) const {
    const std::string text = read_text(files_->heap_report());
    try {
        // When parsing throws, sample.heap stays unset. A case without heap facts still passes
        // then, merely without heap figures.
        sample.heap = parse_heap_report(text);
    } catch (const std::exception& e) {
        // Only a case with heap facts needs the figures to pass.
        if (case_.heap) {
            return {false, std::string("heap facts: ") + (text.empty() ? "the heap counter wrote no report" : e.what())};
        }
    }
    if (case_.heap && sample.heap) {
        return verify_heap(*case_.heap, *sample.heap);
    }
    return {true, ""};
}

// measurements_ is sized from the member, because the parameter has already been moved from. This
// relies on setups_ being declared before measurements_ in the class.
LaunchedCase::LaunchedCase(Launcher& launcher, const Case& c, std::vector<Setup> setups)
    : launcher_(launcher), case_(c), setups_(std::move(setups)), measurements_(setups_.size()) {}

CaseResult LaunchedCase::named(std::size_t configuration) const {
    CaseResult r;
    r.program = case_.program;
    r.case_name = case_.name;
    r.configuration = setups_[configuration].configuration;
    r.args = case_.args;
    return r;
}

// The slot is ignored: warm-ups and counted runs are made and verified alike. A null entry marks a
// configuration that has not run yet, and the index must be below configurations().
RunOutcome LaunchedCase::run(std::size_t configuration, const RunSlot&) {
    auto& m = measurements_[configuration];
    if (!m) {
        const Setup& setup = setups_[configuration];
        m = std::make_unique<CaseMeasurement>(setup.binary, case_, setup.options);
    }
    return m->run(launcher_);
}

CaseResult benchmark_case(Launcher& launcher, const std::string& binary, const Case& c, const BenchmarkOptions& options,
                          const ProgressFn& progress) {
    ScheduleOptions schedule;
    schedule.warmups = options.warmups;
    schedule.runs = options.runs;
    Scheduler scheduler(schedule, 0);  // one configuration: every round's order is the same
    LaunchedCase runs(launcher, c, {{binary, options, ""}});
    // Rounds count from 0 and progress from 1, so round 0 of 5 is reported as 1 of 5. The
    // configuration index is dropped, there being only one.
    ScheduledCase done = scheduler.run_case(runs, [&](std::size_t, const RunSlot& slot, const RunResult& run) {
        if (progress) {
            progress(slot.warmup, slot.round + 1, slot.count, run);
        }
    });
    // run_case can return after a stop, with the cause held by the scheduler. Rethrowing it before
    // the results are touched keeps a case cut short from passing as a finished one.
    if (scheduler.stopped()) {
        std::rethrow_exception(scheduler.stop_cause());
    }
    return std::move(done.results.front());
}

}  // namespace suite
