#include "measure/benchmark.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "measure/heap_probe.hpp"
#include "measure/instruction_probe.hpp"
#include "measure/verify.hpp"

namespace suite {

namespace {

// A scratch folder for the probes' files, removed with them at the end.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "suite-probe-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch folder in " +
                                     std::filesystem::temp_directory_path().string());
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The file's path, with any file of that name from an earlier run removed.
    std::string fresh(const std::string& name) const {
        const auto file = path_ / name;
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return file.string();
    }

private:
    std::filesystem::path path_;
};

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

Sample sample_of(const RunResult& run) {
    Sample sample;
    sample.wall_s = run.wall_s;
    sample.user_s = run.user_s;
    sample.sys_s = run.sys_s;
    sample.max_rss_kb = run.max_rss_kb;
    sample.minor_faults = run.minor_faults;
    sample.major_faults = run.major_faults;
    sample.voluntary_switches = run.voluntary_switches;
    sample.involuntary_switches = run.involuntary_switches;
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
    expect_output_of(request, c);
    request.counters = options.measure.counters;

    std::optional<Scratch> scratch;
    std::string heap_report, cachegrind_out, cachegrind_log;
    if (options.measure.heap || options.measure.instructions) {
        scratch.emplace();
    }
    if (options.measure.heap) {
        heap_report = scratch->fresh("heap-report");
        request.env_overrides = with_heap_counter(options.env, options.heap_counter, heap_report, watched_sizes(c));
    }
    if (options.measure.instructions) {
        cachegrind_out = scratch->fresh("cachegrind.out");
        cachegrind_log = scratch->fresh("cachegrind.log");
        request = under_cachegrind(request, options.valgrind, cachegrind_out, cachegrind_log);
    }

    const int total = options.warmups + options.runs;
    for (int i = 0; i < total; ++i) {
        const bool warmup = i < options.warmups;
        const int index = warmup ? i + 1 : i - options.warmups + 1;
        const int count = warmup ? options.warmups : options.runs;
        if (scratch) {
            // A file left by the run before must not pass for this run's.
            for (const auto* file : {&heap_report, &cachegrind_out, &cachegrind_log}) {
                if (!file->empty()) {
                    scratch->fresh(std::filesystem::path(*file).filename().string());
                }
            }
        }
        const RunResult run = launcher.run(request);
        if (progress) {
            progress(warmup, index, count, run);
        }
        Sample sample = sample_of(run);
        Verdict verdict = verify(c, run);
        if (verdict.ok && options.measure.instructions) {
            sample.instructions = read_cachegrind_instructions(cachegrind_out);
            if (!sample.instructions) {
                std::string log = read_text(cachegrind_log);
                verdict = {false, "cachegrind counted no instructions" + (log.empty() ? "" : ": " + log.substr(0, 400))};
            }
        }
        if (verdict.ok && options.measure.heap) {
            const std::string text = read_text(heap_report);
            try {
                sample.heap = parse_heap_report(text);
            } catch (const std::exception& e) {
                // Only a case with heap facts needs the figures to pass.
                if (c.heap) {
                    verdict = {false, std::string("heap facts: ") +
                                          (text.empty() ? "the heap counter wrote no report" : e.what())};
                }
            }
            if (verdict.ok && c.heap && sample.heap) {
                verdict = verify_heap(*c.heap, *sample.heap);
            }
        }
        if (!verdict.ok) {
            result.failure = std::string(warmup ? "warm-up " : "run ") + std::to_string(index) + " of " +
                             std::to_string(count) + ": " + verdict.reason;
            return result;
        }
        (warmup ? result.warmups : result.samples).push_back(std::move(sample));
    }
    result.verified = !result.samples.empty();
    if (!result.verified) {
        result.failure = "no counted runs";
    }
    return result;
}

}  // namespace suite
