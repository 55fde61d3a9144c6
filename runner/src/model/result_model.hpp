// The result model: what a run of the suite measured, case by case and run
// by run. It is the hub of the runner: probes add fields to it, and every
// exporter and report (JSON file, text table, comparison) is a function from
// it to text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/build_recipe.hpp"

#include "model/explanation.hpp"
#include "model/run_settings.hpp"
#include "model/usage.hpp"

namespace suite {

// One counter of `--measure counters` in one run. A counter that could not be
// opened has available false and the reason; one that was multiplexed ran
// for less time than it was enabled.
struct CounterReading {
    std::string name;  // cycles, instructions, branches, branch_misses, cache_references, cache_misses, task_clock
    bool available = false;
    std::uint64_t value = 0;       // events (task_clock: nanoseconds), user space only
    std::uint64_t enabled_ns = 0;  // time the counter was enabled
    std::uint64_t running_ns = 0;  // time it actually counted
    std::string unavailable;       // why not, when not available
};

// The heap calls of one scope of a run (`--measure heap`): the whole process,
// or the program's main function from entry to return.
struct HeapTally {
    std::uint64_t malloc = 0;
    std::uint64_t calloc = 0;
    std::uint64_t realloc = 0;
    std::uint64_t free = 0;  // of non-null pointers
    std::uint64_t posix_memalign = 0;
    std::uint64_t aligned_alloc = 0;
    std::uint64_t memalign = 0;  // with valloc and pvalloc
    std::uint64_t bytes_requested = 0;
    std::uint64_t live_blocks = 0;  // at the end of the scope
    std::uint64_t live_bytes = 0;
    std::uint64_t peak_live_bytes = 0;
    std::uint64_t largest_request = 0;
    // Blocks handed out (realloc results included) by size class: bucket k
    // counts requests of more than 2^(k-1) and at most 2^k bytes (bucket 0: 0
    // and 1). Only non-empty buckets, in increasing k.
    std::vector<std::pair<int, std::uint64_t>> histogram;
};

// Blocks of one exact size during main, for a case's heap facts.
struct HeapSizeCount {
    std::uint64_t size = 0;
    std::uint64_t allocations = 0;
    std::uint64_t releases = 0;
};

struct HeapTraffic {
    bool main_seen = false;      // the counter saw main start
    bool main_returned = false;  // and return (not exit() from inside it)
    bool incomplete = false;     // a block could not be recorded; live figures are low
    HeapTally run;
    HeapTally main;
    std::vector<HeapSizeCount> sizes;
};

// An optional value kept on the heap: a sample without it costs a pointer,
// not the value's size (a heap tally is larger than all the other figures
// of a run together, and a result file may hold millions of runs).
template <typename T>
class Boxed {
public:
    Boxed() = default;
    Boxed(const T& value) : value_(std::make_unique<T>(value)) {}  // NOLINT: implicit, like std::optional
    Boxed(const Boxed& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) { return *this = Boxed(other); }
    Boxed& operator=(Boxed&&) noexcept = default;

    explicit operator bool() const { return value_ != nullptr; }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }

private:
    std::unique_ptr<T> value_;
};

// The figures of one run.
struct Sample : Usage {
    Sample() = default;
    // The figures every run has had since the first result file.
    Sample(double wall, double user, double sys, long rss_kb) {
        wall_s = wall;
        user_s = user;
        sys_s = sys;
        max_rss_kb = rss_kb;
    }

    // The round it ran in (0-based; warm-ups count their own rounds). The
    // samples of one round of a case, one per configuration, ran back to back
    // and form a pair with the baseline's.
    int round = 0;
    // The block it ran in (0-based; see `suite run --repeat`): the rounds of
    // a case run as blocks apart in time, and the spread between the blocks
    // shows how the machine's state moves the figures.
    int block = 0;
    // Opt-in measurements; empty when not asked for.
    std::vector<CounterReading> counters{};
    std::optional<std::uint64_t> instructions{};  // executed, counted by cachegrind
    Boxed<HeapTraffic> heap{};
};

// One way of running the programs that a run measures: a build and
// environment overrides. The first configuration of a run is the baseline.
struct Configuration {
    std::string name;
    std::string build_dir;
    std::vector<std::string> env;                      // NAME=VALUE overrides, in order
    nlohmann::json build = nlohmann::json::object();  // from the build's suite-manifest.json
    std::optional<RecipeRecord> recipe = std::nullopt;  // when the suite built it from a recipe
};

// One case under one configuration.
struct CaseResult {
    std::string program;
    std::string case_name;              // empty when the program had no case to run
    std::string configuration;          // the name of the configuration it ran under
    std::vector<std::string> args;
    bool verified = false;              // every run, warm-ups included, matched the case
    // Verified, but only because the numbers of some run's standard output
    // were allowed to differ by the run's tolerance (metadata "tolerance");
    // the largest relative difference among them (see number_distance).
    bool within_tolerance = false;
    double largest_difference = 0;
    std::string failure;                // why not, when not verified
    bool not_run = false;               // never started: the run stopped before it
    std::vector<Sample> warmups;
    std::vector<Sample> samples;        // counted runs
    // The profile `suite run --explain` took of the case under this
    // configuration, in runs of its own apart from the samples: the
    // functions above a small share of the total, and the total.
    std::optional<Profile> profile{};
};

struct RunReport {
    RunSettings metadata;  // see FORMAT.md
    std::vector<Configuration> configurations;          // the baseline first
    std::vector<CaseResult> results;
    double elapsed_s = 0;
    // The configuration that every case of the run included as a reference
    // (`suite run --control`); empty when none.
    std::string control;

    const Configuration* find_configuration(const std::string& name) const {
        for (const auto& c : configurations) {
            if (c.name == name) {
                return &c;
            }
        }
        return nullptr;
    }
};

}  // namespace suite
