#include "measure/benchmark.hpp"

#include <algorithm>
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
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch folder in " +
                                     std::filesystem::temp_directory_path().string());
        }
        path_ = pattern;
    }
    ~ProbeFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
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
            if (fact.size && std::find(sizes.begin(), sizes.end(), *fact.size) == sizes.end()) {
                sizes.push_back(*fact.size);
            }
        }
    }
    return sizes;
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

CaseMeasurement::CaseMeasurement(const std::string& binary, const Case& c, const BenchmarkOptions& options,
                                 std::string configuration)
    : case_(c), measure_(options.measure) {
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
    expect_output_of(request_, c, options.tolerance);
    request_.counters = measure_.counters;
    if (measure_.heap || measure_.instructions) {
        files_ = std::make_shared<ProbeFiles>();
    }
    if (measure_.heap) {
        request_.env_overrides = with_heap_counter(options.env, options.heap_counter, files_->heap_report(), watched_sizes(c));
    }
    if (measure_.instructions) {
        request_ = under_cachegrind(request_, options.valgrind, files_->cachegrind_out(), files_->cachegrind_log());
    }
}

bool CaseMeasurement::run(Launcher& launcher, bool warmup, int round, int count, const ProgressFn& progress) {
    if (failed()) {
        return false;
    }
    if (files_) {
        files_->clear();
    }
    const RunResult run = launcher.run(request_);
    if (progress) {
        progress(warmup, round + 1, count, run);
    }
    Sample sample;
    Verdict verdict = verify(case_, run);
    const bool within_tolerance = verdict.within_tolerance;
    const double distance = verdict.distance;
    if (verdict.ok && measure_.instructions) {
        sample.instructions = read_cachegrind_instructions(files_->cachegrind_out());
        if (!sample.instructions) {
            const std::string log = read_text(files_->cachegrind_log());
            // The log is quoted into the result file, which holds UTF-8 only.
            verdict = {false, "cachegrind counted no instructions" +
                                  (log.empty() ? "" : ": " + utf8_escaped(truncated(log, 400)))};
        }
    }
    if (verdict.ok && measure_.heap) {
        const std::string text = read_text(files_->heap_report());
        try {
            sample.heap = parse_heap_report(text);
        } catch (const std::exception& e) {
            // Only a case with heap facts needs the figures to pass.
            if (case_.heap) {
                verdict = {false, std::string("heap facts: ") +
                                      (text.empty() ? "the heap counter wrote no report" : e.what())};
            }
        }
        if (verdict.ok && case_.heap && sample.heap) {
            verdict = verify_heap(*case_.heap, *sample.heap);
        }
    }
    if (!verdict.ok) {
        result_.failure = std::string(warmup ? "warm-up " : "run ") + std::to_string(round + 1) + " of " +
                          std::to_string(count) + ": " + verdict.reason;
        return false;
    }
    if (within_tolerance) {
        result_.within_tolerance = true;
        result_.largest_difference = std::max(result_.largest_difference, distance);
    }
    copy_usage(sample, run);
    sample.counters = run.counters;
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
    if (!result_.verified) {
        result_.within_tolerance = false;
        result_.largest_difference = 0;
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
