// The opt-in measurements: heap traffic through the preloaded counter and the
// heap facts of a case, performance counters (really unavailable on a machine
// without hardware events, and injected), and instructions under cachegrind.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "measure/benchmark.hpp"
#include "measure/counter_probe.hpp"
#include "measure/heap_probe.hpp"
#include "measure/metadata.hpp"
#include "output/measure_tables.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::BenchmarkOptions;
using suite::Case;
using suite::CaseResult;
using suite::HeapFact;
using suite::HeapFacts;
using suite::HeapTally;

suite::Launcher& launcher() {
    static suite::Launcher l(suite::default_launcher_path());
    return l;
}

Case fake_case(std::vector<std::string> actions, const std::string& program = HEAP_FAKE_PATH) {
    Case c;
    c.program = std::filesystem::path(program).filename().string();
    c.name = "measured";
    c.args = std::move(actions);
    c.timeout_s = 60;
    return c;
}

CaseResult measure(const Case& c, suite::Measures what, const std::string& binary = HEAP_FAKE_PATH,
                   std::vector<std::string> env = {}) {
    BenchmarkOptions o;
    o.runs = 2;
    o.warmups = 0;
    o.measure = what;
    o.env = std::move(env);
    o.heap_counter = suite::heap_counter_path(suite::default_launcher_path());
    o.valgrind = suite::find_on_path("valgrind");
    return suite::benchmark_case(launcher(), binary, c, o);
}

suite::Measures heap_only() {
    suite::Measures m;
    m.heap = true;
    return m;
}

// --- heap traffic ---------------------------------------------------------

struct HeapCase {
    const char* name;
    std::vector<std::string> actions;
    HeapTally main;  // expected during main, computed by hand
};

HeapTally tally(std::uint64_t malloc, std::uint64_t calloc, std::uint64_t realloc, std::uint64_t free,
                std::uint64_t aligned, std::uint64_t posix, std::uint64_t memalign, std::uint64_t bytes,
                std::uint64_t live_blocks, std::uint64_t live_bytes, std::uint64_t peak, std::uint64_t largest,
                std::vector<std::pair<int, std::uint64_t>> histogram) {
    HeapTally t;
    t.malloc = malloc;
    t.calloc = calloc;
    t.realloc = realloc;
    t.free = free;
    t.aligned_alloc = aligned;
    t.posix_memalign = posix;
    t.memalign = memalign;
    t.bytes_requested = bytes;
    t.live_blocks = live_blocks;
    t.live_bytes = live_bytes;
    t.peak_live_bytes = peak;
    t.largest_request = largest;
    t.histogram = std::move(histogram);
    return t;
}

class HeapCounter : public ::testing::TestWithParam<HeapCase> {};

// Each call is counted once, realloc moves a block from its old size to its
// new one, and the histogram's bucket k holds sizes in (2^(k-1), 2^k].
TEST_P(HeapCounter, CountsTheCallsOfMainByHand) {
    const HeapCase& hc = GetParam();
    const CaseResult r = measure(fake_case(hc.actions), heap_only());
    ASSERT_TRUE(r.verified) << r.failure;
    ASSERT_TRUE(r.samples.back().heap);
    const suite::HeapTraffic& h = *r.samples.back().heap;
    EXPECT_TRUE(h.main_seen && h.main_returned && !h.incomplete);
    const HeapTally& got = h.main;
    const HeapTally& want = hc.main;
    EXPECT_EQ(got.malloc, want.malloc);
    EXPECT_EQ(got.calloc, want.calloc);
    EXPECT_EQ(got.realloc, want.realloc);
    EXPECT_EQ(got.free, want.free);
    EXPECT_EQ(got.aligned_alloc, want.aligned_alloc);
    EXPECT_EQ(got.posix_memalign, want.posix_memalign);
    EXPECT_EQ(got.memalign, want.memalign);
    EXPECT_EQ(got.bytes_requested, want.bytes_requested);
    EXPECT_EQ(got.live_blocks, want.live_blocks);
    EXPECT_EQ(got.live_bytes, want.live_bytes);
    EXPECT_EQ(got.peak_live_bytes, want.peak_live_bytes);
    EXPECT_EQ(got.largest_request, want.largest_request);
    EXPECT_EQ(got.histogram, want.histogram);
    // The whole process holds at least what main did.
    EXPECT_GE(h.run.bytes_requested, got.bytes_requested);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, HeapCounter,
    ::testing::Values(
        HeapCase{"nothing", {}, tally(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {})},
        // 100 and 10 * 8 = 80 both lie in (64, 128]
        HeapCase{"malloc_calloc_free",
                 {"malloc", "100", "calloc", "10", "8", "free"},
                 tally(1, 1, 0, 2, 0, 0, 0, 180, 0, 0, 180, 100, {{7, 2}})},
        HeapCase{"aligned_forms_kept",
                 {"aligned", "100", "posix", "200", "memalign", "300"},
                 tally(0, 0, 0, 0, 1, 1, 1, 600, 3, 600, 600, 300, {{7, 1}, {8, 1}, {9, 1}})},
        // 100 + 200 + 300 + 400 + 500 requested; one block of 500 left
        HeapCase{"growth_by_realloc",
                 {"grow", "100", "5"},
                 tally(0, 0, 5, 0, 0, 0, 0, 1500, 1, 500, 500, 500, {{7, 1}, {8, 1}, {9, 3}})},
        HeapCase{"zero_bytes", {"malloc", "0", "free"}, tally(1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, {{0, 1}})}),
    [](const ::testing::TestParamInfo<HeapCase>& p) { return std::string(p.param.name); });

HeapFact fact(const std::string& text, const std::string& count, const std::string& relation, std::uint64_t value,
              std::optional<std::uint64_t> size = std::nullopt) {
    HeapFact f;
    f.fact = text;
    f.count = count;
    f.relation = relation;
    f.value = value;
    f.size = size;
    return f;
}

struct FactCase {
    const char* name;
    std::vector<std::string> actions;
    std::string failure;  // empty: the facts hold
};

class HeapFactCheck : public ::testing::TestWithParam<FactCase> {};

// The facts of a program that grows one block in 100-byte steps to 5000 bytes
// and allocates two 24-byte nodes: a different growth step, or one node
// fewer, fails the case with a message naming the fact.
TEST_P(HeapFactCheck, FailsTheCaseNamingTheFact) {
    Case c = fake_case(GetParam().actions);
    c.heap = HeapFacts{{fact("one realloc per 100 bytes of growth", "realloc", "equals", 50),
                        fact("two nodes", "allocations", "equals", 2, 24),
                        fact("nothing released", "releases", "at_most", 0, 24),
                        fact("the block and the nodes still held", "live_bytes_at_end", "equals", 5000 + 48),
                        fact("no blocks but the 50 growths and the nodes", "allocations", "at_most", 52)},
                       "by hand"};
    const CaseResult r = measure(c, heap_only());
    const std::string& want = GetParam().failure;
    EXPECT_EQ(r.verified, want.empty()) << r.failure;
    if (!want.empty()) {
        EXPECT_NE(r.failure.find(want), std::string::npos) << r.failure;
        EXPECT_EQ(r.failure.rfind("run 1 of 2: ", 0), 0u) << r.failure;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, HeapFactCheck,
    ::testing::Values(
        FactCase{"as_stated", {"grow", "100", "50", "malloc", "24", "malloc", "24"}, ""},
        FactCase{"halved_growth_step",
                 {"grow", "50", "100", "malloc", "24", "malloc", "24"},
                 "heap fact \"one realloc per 100 bytes of growth\" does not hold: realloc during main: expected 50, "
                 "got 100"},
        FactCase{"one_node_missing",
                 {"grow", "100", "50", "malloc", "24", "malloc", "48"},
                 "heap fact \"two nodes\" does not hold: allocations of 24 bytes during main: expected 2, got 1"},
        FactCase{"an_extra_block",
                 {"grow", "100", "50", "malloc", "24", "malloc", "24", "malloc", "0"},
                 "heap fact \"no blocks but the 50 growths and the nodes\" does not hold: allocations during main: "
                 "expected at most 52, got 53"},
        FactCase{"main_left_through_exit",
                 {"grow", "100", "50", "malloc", "24", "malloc", "24", "exit", "0"},
                 "heap facts: main did not return"}),
    [](const ::testing::TestParamInfo<FactCase>& p) { return std::string(p.param.name); });

// With an allocator preloaded by a configuration, the counter goes first and
// forwards to it: glibc's own allocation profiler, preloaded second, sees the
// same 3 mallocs during main (and reports them on standard error at exit).
TEST(HeapCounterComposition, GoesInFrontOfAPreloadedAllocator) {
    const std::string profiler = "/usr/lib/x86_64-linux-gnu/libmemusage.so";
    if (access(profiler.c_str(), R_OK) != 0) {
        GTEST_SKIP() << "no " << profiler;
    }
    const auto env = suite::with_heap_counter({"LD_PRELOAD=" + profiler, "A=1"}, "/lib/counter.so", "/tmp/r", {24, 7});
    ASSERT_EQ(env.size(), 5u);
    EXPECT_EQ(env[2], "LD_PRELOAD=/lib/counter.so:" + profiler);
    EXPECT_EQ(env[3], "SUITE_HEAP_REPORT=/tmp/r");
    EXPECT_EQ(env[4], "SUITE_HEAP_WATCH=24,7");

    Case c = fake_case({"malloc", "1000", "malloc", "2000", "malloc", "3000", "free"});
    c.stderr_nonempty = true;
    c.heap = HeapFacts{{fact("three blocks", "malloc", "equals", 3)}, ""};
    const CaseResult r = measure(c, heap_only(), HEAP_FAKE_PATH, {"LD_PRELOAD=" + profiler});
    ASSERT_TRUE(r.verified) << r.failure;
    EXPECT_EQ(r.samples.back().heap->main.bytes_requested, 6000u);
}

// A preloaded library that cannot start within a case's address-space
// limit fails the case in words naming it, once the same run without it is
// seen to pass; a failure of the program's own stays as it is.
TEST(PreloadUnderMemoryLimit, IsNamedWhenTheRunPassesWithoutIt) {
    const std::string greedy = std::string("LD_PRELOAD=") + GREEDY_PRELOAD_PATH;
    const std::string named = "the preloaded library (" + greedy + ") cannot run within the case's address-space "
                              "limit of 64 MB: the same run without it passes; with it: ";
    const struct {
        const char* what;
        std::vector<std::string> env;
        std::optional<long> limit_mb;
        std::string printed;  // what the case expects on standard output
        std::string failure;  // empty: verified; otherwise the start of the reason
    } cases[] = {
        {"preload under the limit", {greedy}, 64, "ok", named + "killed by signal 6"},
        {"preload without a limit", {greedy}, std::nullopt, "ok", ""},
        {"no preload, program's own failure", {}, 64, "other", "standard output differs"},
        {"preload, failing without it too", {greedy}, 64, "other", "killed by signal 6"},
        {"preload emptied", {greedy, "LD_PRELOAD="}, 64, "ok", ""},
    };
    for (const auto& c : cases) {
        Case k = fake_case({"print", "ok"});
        k.expected_stdout = c.printed;
        k.memory_limit_mb = c.limit_mb;
        const CaseResult r = measure(k, suite::Measures{}, HEAP_FAKE_PATH, c.env);
        EXPECT_EQ(r.verified, c.failure.empty()) << c.what << ": " << r.failure;
        EXPECT_EQ(r.failure.rfind("run 1 of 2: " + c.failure, 0), c.failure.empty() ? std::string::npos : 0u)
            << c.what << ": " << r.failure;
        EXPECT_EQ(r.failure.find("preloaded library") != std::string::npos, c.failure.rfind(named, 0) == 0)
            << c.what << ": " << r.failure;
    }
}

// --- counters -------------------------------------------------------------

// Each counter is either read (and ran no longer than it was enabled) or
// unavailable with the errno and the paranoid level; either way the run
// itself is measured and verified as usual. On a virtual machine without
// hardware events this is the unavailable path for real.
TEST(Counters, AreReadOrUnavailableWithTheReason) {
    suite::Measures m;
    m.counters = true;
    Case c = fake_case({"print", "ok"}, RUNNER_FAKE_PATH);
    c.expected_stdout = "ok";
    const CaseResult ok = measure(c, m, RUNNER_FAKE_PATH);
    ASSERT_TRUE(ok.verified) << ok.failure;
    const auto& counters = ok.samples.back().counters;
    ASSERT_EQ(counters.size(), 7u);
    for (const auto& reading : counters) {
        SCOPED_TRACE(reading.name);
        if (reading.available) {
            EXPECT_LE(reading.running_ns, reading.enabled_ns);
        } else {
            EXPECT_NE(reading.unavailable.find("errno "), std::string::npos) << reading.unavailable;
            EXPECT_NE(reading.unavailable.find("perf_event_paranoid"), std::string::npos) << reading.unavailable;
        }
    }
    EXPECT_EQ(counters[0].name, "cycles");
    EXPECT_EQ(counters[6].name, "task_clock");
    if (counters[6].available) {
        EXPECT_GT(counters[6].value, 0u);
    }
}

// Injected into the parsing of the launcher's answer: the table shows the
// counts, instructions per cycle and miss rates, says once why the missing
// ones are missing, and the result file keeps every count with its times.
TEST(Counters, InjectedValuesReachTheTableAndTheResultFile) {
    suite::launch::CounterValue values[suite::launch::counter_count] = {};
    values[0] = {2000000, 1000, 1000, 1, 0};  // cycles
    values[1] = {3000000, 1000, 500, 1, 0};   // instructions, multiplexed half the time
    values[2] = {400000, 1000, 1000, 1, 0};   // branches
    values[3] = {4000, 1000, 1000, 1, 0};     // branch misses: 1%
    values[4] = {0, 0, 0, 0, ENOENT};
    values[5] = {0, 0, 0, 0, ENOENT};
    values[6] = {1500000, 1500000, 1500000, 1, 0};  // task clock: 1.5 ms
    suite::RunReport report;
    suite::Configuration base;
    base.name = "base";
    report.configurations.push_back(base);
    suite::CaseResult r;
    r.program = "alpha";
    r.case_name = "main";
    r.configuration = "base";
    r.verified = true;
    suite::Sample s;
    s.wall_s = 0.002;
    s.max_rss_kb = 1500;
    s.counters = suite::counters_from_reply(values, 2);
    r.samples = {s, s, s};
    report.results.push_back(r);

    const std::string table = suite::counter_table(report);
    // cycles, instructions, IPC 3/2, branches, 1% misses, no cache figures, task clock
    EXPECT_TRUE(std::regex_search(
        table, std::regex("clock ms\n.*\nalpha +main +2.00M +3.00M +1.50 +400k +1.00% +- +- +1.500\n")))
        << table;
    EXPECT_NE(table.find("unavailable: cache_misses, cache_references: errno 2 (No such file or directory),\n"
                         "  perf_event_paranoid 2\n"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("multiplexed"), std::string::npos) << table;

    const auto doc = suite::to_json(report);
    const auto& counters = doc["results"][0]["samples"][0]["counters"];
    EXPECT_EQ(counters[1], nlohmann::json({{"name", "instructions"},
                                           {"available", true},
                                           {"value", 3000000},
                                           {"enabled_ns", 1000},
                                           {"running_ns", 500}}));
    EXPECT_EQ(counters[4]["available"], false);
    const suite::RunReport back = suite::report_from_json(doc, "x");
    EXPECT_EQ(suite::counter_table(back), table);
}

// --- instructions ---------------------------------------------------------

// The count of valgrind run by hand on the same command ("I refs" of its
// own summary on standard error).
std::uint64_t hand_count(const std::string& program, const std::vector<std::string>& args) {
    suite::RunRequest r;
    r.program = suite::find_on_path("valgrind");
    r.args = {"--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=/dev/null", program};
    r.args.insert(r.args.end(), args.begin(), args.end());
    r.timeout_s = 120;
    const suite::RunResult run = suite::run_process(r);
    std::smatch m;
    const std::regex refs("I\\s+refs:\\s+([0-9,]+)");
    if (!std::regex_search(run.err, m, refs)) {
        ADD_FAILURE() << "no instruction count in: " << run.err;
        return 0;
    }
    std::string digits = m[1];
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return std::stoull(digits);
}

// Two runs under the runner give the same count, which is the one valgrind
// gives by hand; the program's own output is still verified, undisturbed by
// valgrind's messages.
TEST(Instructions, EqualAHandRunOfValgrindAndRepeat) {
#ifdef SUITE_SANITIZED_BUILD
    GTEST_SKIP() << "instruction counts are refused in sanitizer builds";
#endif
    if (suite::find_on_path("valgrind").empty()) {
        GTEST_FAIL() << "valgrind is missing; tools/bootstrap --tests installs it";
    }
    suite::Measures m;
    m.instructions = true;
    const std::string sieve = (std::filesystem::path(SUITE_BINARY_PATH).parent_path() / "eratos-fmt").string();
    struct Command {
        std::string program;
        std::vector<std::string> args;
        std::string out;
    };
    std::vector<Command> commands{{RUNNER_FAKE_PATH, {"print", "counted\n", "output", "5000"}, ""}};
    if (access(sieve.c_str(), X_OK) == 0) {
        commands.push_back({sieve, {"2"}, "Primes up to    40000     4203\nPrimes up to    20000     2262\n"
                                          "Primes up to    10000     1229\n"});
    }
    for (const auto& command : commands) {
        SCOPED_TRACE(command.program);
        Case c = fake_case(command.args, command.program);
        c.expected_stdout = command.out.empty() ? "counted\n" + std::string(5000, 'x') : command.out;
        const CaseResult r = measure(c, m, command.program);
        ASSERT_TRUE(r.verified) << r.failure;
        ASSERT_EQ(r.samples.size(), 2u);
        ASSERT_TRUE(r.samples[0].instructions && r.samples[1].instructions);
        EXPECT_EQ(*r.samples[0].instructions, *r.samples[1].instructions);
        EXPECT_EQ(*r.samples[0].instructions, hand_count(command.program, command.args));
    }
}

}  // namespace

namespace {

// Counts under cachegrind repeat exactly: one counted run and no warm-up
// unless asked for, whatever the metric and however many configurations;
// the table marks the times and memory as the instrumented runs' and
// groups the count's digits.
TEST(Instructions, OneCountedRunByDefaultMarkedAsInstrumented) {
#ifdef SUITE_SANITIZED_BUILD
    GTEST_SKIP() << "instruction counts are refused in sanitizer builds";
#endif
    if (suite::find_on_path("valgrind").empty()) {
        GTEST_SKIP() << "valgrind is missing (tools/bootstrap --tests installs it): nothing here can count instructions";
    }
    suite::testing::TempDir dir;
    suite::testing::write_fake_build(dir, {{"counted", {"print", "ok\n"}, "ok\n"}});
    const auto json_path = (dir.path() / "result.json").string();
    const struct {
        std::vector<std::string> options;
        std::size_t runs;
        std::size_t warmups;
    } cases[] = {
        {{}, 1, 0},
        {{"--runs", "2", "--warmups", "1"}, 2, 1},
        {{"--warmups", "1"}, 1, 1},
        {{"--config", "a", "--config", "b"}, 1, 0},
        {{"--config", "a", "--config", "b", "--metric", "instructions"}, 1, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"run",     "--build-dir", dir.path().string(), "--size", "test", "--measure",
                                      "instructions", "--quiet", "--json",          json_path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = suite::testing::suite_command(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const suite::RunReport report = suite::read_report(json_path);
        EXPECT_EQ(suite::settings_json(report.metadata)["runs"], c.runs) << r.out;
        EXPECT_EQ(suite::settings_json(report.metadata)["warmups"], c.warmups) << r.out;
        for (const auto& result : report.results) {
            EXPECT_EQ(result.samples.size(), c.runs) << r.out;
            EXPECT_EQ(result.warmups.size(), c.warmups) << r.out;
        }
        if (c.options.empty()) {
            EXPECT_TRUE(std::regex_search(r.out, std::regex(" wall (ms|us|s)\\* .* RSS (KiB|MiB)\\* +instructions\n")))
                << r.out;
            // The case's row: under its program's own line when the table is wider than the terminal, beside
            // it otherwise, and its arguments under both when it is wider still; which depends on how wide the
            // measured times print, and so on the machine's load.
            EXPECT_TRUE(std::regex_search(
                r.out, std::regex("\n(counted)? +(main|print ok\\\\n) .* [1-9][0-9]{0,2}(,[0-9]{3})+\n")))
                << r.out;
            EXPECT_NE(r.out.find("\n* under cachegrind: the times and memory of the instrumented runs, valgrind's "
                                 "included, not\ncomparable with plain runs; the instructions are the program's own, "
                                 "exact\n"),
                      std::string::npos)
                << r.out;
        }
    }
}

}  // namespace
