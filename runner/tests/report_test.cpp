// Result files: written, read back and compared.
#include <functional>
#include <regex>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

#include "output/comparison_text.hpp"
#include "output/run_tables.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::CaseResult;
using suite::RunReport;
using suite::testing::TempDir;

// Sets the four figures the comparisons work with. The other fields keep the defaults of the
// struct.
suite::Sample sample(double wall, double user, double sys, long rss) {
    suite::Sample s;
    s.wall_s = wall;
    s.user_s = user;
    s.sys_s = sys;
    s.max_rss_kb = rss;
    return s;
}

// One sample per wall time, under the configuration "base". An empty list gives a case without
// samples, which several tests then fill themselves, but it still carries one warmup.
CaseResult result(const std::string& program, std::vector<double> walls, bool verified = true) {
    CaseResult r;
    r.program = program;
    r.case_name = "main";
    r.args = {"10"};
    r.verified = verified;
    // The text is set together with the flag, and the test of refused comparisons looks for the
    // start of this message.
    r.failure = verified ? "" : "run 1 of 5: exit status 1, expected 0";
    r.configuration = "base";
    for (double w : walls) {
        // A wall time of 2.0 becomes 1.5 user and 0.5 system, so ratios of CPU time and of wall
        // time agree. The 2048 KB appear as 2.0 MiB in the printed table.
        suite::Sample s = sample(w, w * 0.75, w * 0.25, 2048);  // CPU time = wall time
        // Read before the push, so the rounds count 0, 1, 2 and so on in the order of the samples.
        s.round = static_cast<int>(r.samples.size());
        r.samples.push_back(s);
    }
    r.warmups.push_back(sample(1.0, 0, 0, 2000));
    return r;
}

RunReport report(double scale) {
    RunReport r;
    r.metadata = suite::settings_from_json({{"size", "default"}, {"runs", 5}, {"date_utc", "2026-01-01T00:00:00Z"}});
    r.configurations.push_back({"base", "/b/release", {"LD_PRELOAD=/x.so"}, {{"compiler", "GNU 12"}}});
    r.results.push_back(result("alpha", {1.0 * scale, 1.01 * scale, 0.99 * scale, 1.0 * scale, 1.02 * scale}));
    r.results.push_back(result("beta", {2.0, 2.02, 1.98, 2.0, 2.01}));
    r.elapsed_s = 42;
    return r;
}

// Every field of the model set, each to a value of its own (no zero, no
// default, no two alike), so that a writer or reader that drops or swaps a
// field changes what comes back.
suite::HeapTally tally(std::uint64_t base) {
    suite::HeapTally t;
    t.malloc = base + 1;
    t.calloc = base + 2;
    t.realloc = base + 3;
    t.free = base + 4;
    t.posix_memalign = base + 5;
    t.aligned_alloc = base + 6;
    t.memalign = base + 7;
    t.bytes_requested = base + 8;
    t.live_blocks = base + 9;
    t.live_bytes = base + 10;
    t.peak_live_bytes = base + 11;
    t.largest_request = base + 12;
    // The two buckets are not neighbours, so a reader that numbered them by position would give 1
    // in place of 7.
    t.histogram = {{0, base + 13}, {7, base + 14}};
    return t;
}

// Sample k of a list: its figures all differ from each other and from those
// of every other k. Times are multiples of 1/64, exact in binary and in JSON.
suite::Sample every_field_sample(double wall, int k) {
    // User and system time are a half and a quarter of the wall time, so no two of the three are
    // equal and a swap shows.
    suite::Sample s = sample(wall, wall / 2, wall / 4, 3000 + k);
    s.minor_faults = 100 + k;
    s.major_faults = 200 + k;
    s.voluntary_switches = 300 + k;
    s.involuntary_switches = 400 + k;
    s.round = 10 + k;  // not the index, which a reader falls back to
    // One counter with readings and one that is unavailable with a reason, since both forms have
    // to survive the file.
    s.counters = {{"cycles", true, 5000u + k, 6000u + k, 7000u + k, ""},
                  {"cache_misses", false, 0, 0, 0, "not supported"}};
    s.instructions = 8000u + k;
    suite::HeapTraffic heap;
    heap.main_seen = true;
    // The two flags are opposite for each k and change from one sample to the next, so neither a
    // swap nor a constant goes unnoticed.
    heap.main_returned = k % 2 == 0;
    heap.incomplete = k % 2 == 1;
    // tally() adds at most 14 to its base, so bases 500 apart keep the figures of run and main
    // distinct: for k = 3 they are 3001 to 3014 and 3501 to 3514.
    heap.run = tally(1000u * k);
    heap.main = tally(1000u * k + 500);
    heap.sizes = {{16, 900u + k, 800u + k}, {4096, 3u + k, 2u + k}};
    s.heap = heap;
    return s;
}

// alpha: verified within tolerance, wall times 1.0, 1.25, 0.75, 1.5, 2.0;
// beta, under the second configuration: failed; gamma: never run.
RunReport every_field_report() {
    RunReport r;
    r.metadata = suite::settings_from_json({{"size", "large"}, {"runs", 5}, {"tolerance", 0.125}, {"date_utc", "2026-02-03T04:05:06Z"}});
    r.configurations = {{"base", "/b/release", {"LD_PRELOAD=/x.so", "A=1"},
                         {{"compiler", "GNU 12"}, {"sanitized", false}}},
                        {"other", "/b/other", {"B=2"}, {{"compiler", "Clang 14"}, {"commit", "abc"}}}};
    CaseResult alpha = result("alpha", {});
    alpha.args = {"10", "x y"};
    alpha.within_tolerance = true;
    alpha.largest_difference = 0.0625;
    const double walls[] = {1.0, 1.25, 0.75, 1.5, 2.0};
    for (int k = 0; k < 5; ++k) {
        alpha.samples.push_back(every_field_sample(walls[k], k));
    }
    alpha.warmups = {every_field_sample(3.0, 5)};
    CaseResult beta = result("beta", {}, false);
    beta.configuration = "other";
    beta.warmups = {every_field_sample(0.25, 7)};
    beta.case_name = "second";
    beta.samples = {every_field_sample(0.5, 6)};
    CaseResult gamma = result("gamma", {}, false);
    gamma.failure = "not run: the run was interrupted";
    gamma.not_run = true;
    gamma.warmups.clear();
    r.results = {alpha, beta, gamma};
    r.elapsed_s = 42.5;
    return r;
}

// Field by field, for what a writer could leave out and its reader then
// default on both passes of a round trip (the documents would still agree).
void expect_same_sample(const suite::Sample& a, const suite::Sample& b) {
    // A field added to Sample has to be added to this list as well. If the writer dropped it, both
    // documents of the round trip would still agree and only this comparison could tell.
    const auto figures = [](const suite::Sample& s) {
        return std::make_tuple(s.wall_s, s.user_s, s.sys_s, s.max_rss_kb, s.minor_faults, s.major_faults,
                               s.voluntary_switches, s.involuntary_switches, s.round, s.instructions);
    };
    EXPECT_EQ(figures(b), figures(a));
    // The sizes are asserted before indexing, as a shorter list in b would otherwise be read past
    // its end. A failed ASSERT leaves this function only, and the caller goes on with the next
    // sample.
    ASSERT_EQ(b.counters.size(), a.counters.size());
    for (std::size_t i = 0; i < a.counters.size(); ++i) {
        const auto reading = [](const suite::CounterReading& c) {
            return std::make_tuple(c.name, c.available, c.value, c.enabled_ns, c.running_ns, c.unavailable);
        };
        EXPECT_EQ(reading(b.counters[i]), reading(a.counters[i]));
    }
    // Both must have heap figures or both must lack them before either is dereferenced below.
    ASSERT_EQ(static_cast<bool>(b.heap), static_cast<bool>(a.heap));
    if (a.heap) {
        const auto heap = [](const suite::HeapTraffic& h) {
            return std::make_tuple(h.main_seen, h.main_returned, h.incomplete);
        };
        const auto tally_fields = [](const suite::HeapTally& t) {
            // Lists the tally's fields once for its two uses, the whole run and the part within
            // main.
            return std::make_tuple(t.malloc, t.calloc, t.realloc, t.free, t.posix_memalign, t.aligned_alloc,
                                   t.memalign, t.bytes_requested, t.live_blocks, t.live_bytes, t.peak_live_bytes,
                                   t.largest_request, t.histogram);
        };
        EXPECT_EQ(heap(*b.heap), heap(*a.heap));
        EXPECT_EQ(tally_fields(b.heap->run), tally_fields(a.heap->run));
        EXPECT_EQ(tally_fields(b.heap->main), tally_fields(a.heap->main));
        ASSERT_EQ(b.heap->sizes.size(), a.heap->sizes.size());
        for (std::size_t i = 0; i < a.heap->sizes.size(); ++i) {
            const auto& x = a.heap->sizes[i];
            const auto& y = b.heap->sizes[i];
            EXPECT_EQ(std::make_tuple(y.size, y.allocations, y.releases),
                      std::make_tuple(x.size, x.allocations, x.releases));
        }
    }
}

// The trace adds the sample's index to a failure message, which would otherwise show bare tuples.
void expect_same_samples(const std::vector<suite::Sample>& a, const std::vector<suite::Sample>& b) {
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        expect_same_sample(a[i], b[i]);
    }
}

// a is what was written and b what came back. Like the helpers it calls, it compares against a as
// the expected side.
void expect_same_report(const RunReport& a, const RunReport& b) {
    EXPECT_EQ(b.metadata, a.metadata);
    EXPECT_EQ(b.elapsed_s, a.elapsed_s);
    ASSERT_EQ(b.configurations.size(), a.configurations.size());
    for (std::size_t i = 0; i < a.configurations.size(); ++i) {
        const auto config = [](const suite::Configuration& c) {
            return std::make_tuple(c.name, c.build_dir, c.env, c.build);
        };
        EXPECT_EQ(config(b.configurations[i]), config(a.configurations[i]));
    }
    ASSERT_EQ(b.results.size(), a.results.size());
    for (std::size_t i = 0; i < a.results.size(); ++i) {
        // Names the program in each failure below, including those reported from the sample
        // helpers.
        SCOPED_TRACE(a.results[i].program);
        const auto fields = [](const CaseResult& r) {
            return std::make_tuple(r.program, r.case_name, r.configuration, r.args, r.verified, r.within_tolerance,
                                   r.largest_difference, r.failure, r.not_run);
        };
        EXPECT_EQ(fields(b.results[i]), fields(a.results[i]));
        expect_same_samples(a.results[i].warmups, b.results[i].warmups);
        expect_same_samples(a.results[i].samples, b.results[i].samples);
    }
}

// Comparing parsed documents leaves out white space and the order of keys, which carry no meaning
// in JSON.
nlohmann::json parsed(const std::filesystem::path& path) {
    return nlohmann::json::parse(suite::testing::file_text(path));
}

// Written, read and written again: the two files hold the same document, and
// the model read back is the one written.
TEST(Report, RoundTripKeepsEveryField) {
    TempDir dir;
    const RunReport original = every_field_report();
    suite::write_report(original, dir.path() / "a.json");
    const RunReport back = suite::read_report(dir.path() / "a.json");
    suite::write_report(back, dir.path() / "b.json");
    const auto first = parsed(dir.path() / "a.json");
    const auto second = parsed(dir.path() / "b.json");
    // On failure the difference is printed as a JSON patch, which is far shorter than two whole
    // documents.
    EXPECT_TRUE(first == second) << nlohmann::json::diff(first, second).dump(2);
    const auto direct = suite::to_json(original);  // the streaming writer lays out the same document
    EXPECT_TRUE(first == direct) << nlohmann::json::diff(first, direct).dump(2);
    // The documents alone could agree although a field was lost on the first write, so the models
    // are compared too.
    expect_same_report(original, back);
}

// alpha's wall times 1.0, 1.25, 0.75, 1.5, 2.0, by hand: sorted 0.75 1.0
// 1.25 1.5 2.0, median 1.25; distances from it 0.25 0 0.5 0.25 0.75, sorted
// 0 0.25 0.25 0.5 0.75, so the (unscaled) MAD is 0.25.
TEST(Report, FileSummaryHoldsHandWorkedFigures) {
    const auto doc = suite::to_json(every_field_report());
    EXPECT_EQ(doc["format_version"], suite::report_format_version);  // alpha is only within tolerance
    EXPECT_EQ(suite::to_json(report(1.0))["format_version"], 2);      // every case exactly verified
    const auto& alpha = doc["results"][0]["summary"];
    // Exact equality is sound here because the wall times are multiples of 1/4 and so have no
    // rounding error.
    EXPECT_EQ(alpha["median_wall_s"], 1.25);
    EXPECT_EQ(alpha["mad_wall_s"], 0.25);
    EXPECT_EQ(alpha["min_wall_s"], 0.75);
    EXPECT_EQ(alpha["max_wall_s"], 2.0);
    // Each system time is a quarter of its wall time, so the median follows the same sample: 1.25
    // / 4 = 0.3125.
    EXPECT_EQ(alpha["median_sys_s"], 1.25 / 4);
    // The five samples hold 100 to 104, whose middle is 102. The switches and instructions below
    // follow in the same way from 400 + k and 8000 + k.
    EXPECT_EQ(alpha["median_minor_faults"], 102);
    EXPECT_EQ(alpha["median_involuntary_switches"], 402);
    EXPECT_EQ(alpha["median_instructions"], 8002);
    EXPECT_FALSE(doc["results"][2].contains("summary"));  // gamma never ran
    EXPECT_EQ(doc["summary"]["cases"], 3);
    // Only alpha counts: beta failed its check and gamma was not run. Being within tolerance is
    // enough to count as verified.
    EXPECT_EQ(doc["summary"]["verified"], 1);
    // Five samples of alpha and one of beta. The warmups are left out.
    EXPECT_EQ(doc["summary"]["counted_runs"], 6);
    EXPECT_EQ(doc["summary"]["elapsed_s"], 42.5);
}

// Two files recorded separately, without blocks or a control: not paired,
// intervals widened by the drift the user allows. A halved program is
// faster, the unchanged one is not significantly different, and the
// geometric mean is sqrt(0.5 * 1).
TEST(Report, CompareSeparateFiles) {
    TempDir dir;
    suite::write_report(report(1.0), dir.path() / "a.json");
    suite::write_report(report(0.5), dir.path() / "b.json");
    const RunReport a = suite::read_report(dir.path() / "a.json");
    const RunReport b = suite::read_report(dir.path() / "b.json");
    const std::vector<suite::NamedReport> files{{&a, "a.json"}, {&b, "b.json"}};
    suite::CompareOptions allowing;
    allowing.drift = 0.05;
    const suite::Comparison c = suite::compare_reports(files, allowing);
    ASSERT_EQ(c.sides.size(), 2u);
    EXPECT_EQ(c.sides[1].label, "b");  // both configurations are called "base"
    EXPECT_FALSE(c.sides[1].interleaved);
    ASSERT_EQ(c.rows.size(), 4u);  // per case: the baseline, then b
    EXPECT_TRUE(c.rows[0].baseline);
    EXPECT_EQ(c.rows[1].program, "alpha");
    EXPECT_DOUBLE_EQ(c.rows[1].ratio.ratio, 0.5);
    EXPECT_EQ(c.rows[1].verdict, "faster");
    // Resampled medians stay within each sample's range; then the 5% widening.
    EXPECT_GE(c.rows[1].ratio.low, 0.5 * 0.99 / 1.02 / 1.05);
    EXPECT_LE(c.rows[1].ratio.high, 0.5 * 1.02 / 0.99 * 1.05);
    EXPECT_DOUBLE_EQ(c.rows[3].ratio.ratio, 1.0);
    EXPECT_EQ(c.rows[3].verdict, "no significant change");
    ASSERT_EQ(c.geometric.size(), 1u);
    EXPECT_NEAR(c.geometric[0].ratio.ratio, std::sqrt(0.5), 1e-12);
    EXPECT_EQ(c.geometric[0].verdict, "faster");
    EXPECT_TRUE(c.unmatched.empty());

    std::ostringstream md;
    suite::print_comparison(c, files, true, md);
    // One unit per column: the shortest time is 0.5 s, so milliseconds.
    EXPECT_NE(md.str().find("| program | case | configuration | wall ms | cpu ms | RSS MiB | ratio |"),
              std::string::npos)
        << md.str();
    // Each column with the decimals of its smallest figure, 500.0: one.
    EXPECT_NE(md.str().find("| alpha | main | a | 1000.0 | 1000.0 | 2.0 |"), std::string::npos) << md.str();
    EXPECT_NE(md.str().find("|  |  | b | 500.0 | 500.0 | 2.0 |"), std::string::npos) << md.str();
    EXPECT_NE(md.str().find("| 0.500 | ["), std::string::npos) << md.str();
    EXPECT_NE(md.str().find("env LD_PRELOAD=/x.so"), std::string::npos) << md.str();
    EXPECT_NE(md.str().find("b: recorded apart from the baseline: intervals widened by the allowed drift of 5.0%"),
              std::string::npos)
        << md.str();
}

// One file with several configurations run round by round: ratios per
// round, the median of them, and the verdict rule.
TEST(Report, CompareInterleavedConfigurations) {
    struct Config {
        const char* name;
        double factor;   // on every round's baseline figure
        int rounds;
        const char* verdict;
    };
    const std::vector<Config> configs{
        {"slower30", 1.3, 10, "slower"},
        {"faster20", 0.8, 10, "faster"},
        {"same", 1.0, 10, "no significant change"},
        {"within_threshold", 1.005, 10, "no significant change"},  // certain, but only 0.5%
        {"few", 1.3, 5, "too few runs"},
    };
    RunReport r;
    r.configurations.push_back({"base", "", {}, {}});
    CaseResult base = result("alpha", {});
    // The baseline moves through 1.0, 1.1 and 1.2 from round to round. This spread is larger than
    // some of the effects sought and cancels only if each round is divided by its own baseline.
    for (int round = 0; round < 10; ++round) {
        // The values are wall, user and system time and memory. With no system time, the CPU time
        // equals the wall time.
        suite::Sample s{1.0 + 0.1 * (round % 3), 1.0 + 0.1 * (round % 3), 0, 1000};
        s.round = round;
        base.samples.push_back(s);
    }
    r.results.push_back(base);
    for (const auto& config : configs) {
        r.configurations.push_back({config.name, "", {}, {}});
        // Copying the baseline keeps its round numbers, which are what the samples of two
        // configurations are paired by.
        CaseResult other = base;
        other.configuration = config.name;
        // Cuts the list to the first rounds: "few" keeps rounds 0 to 4 of the ten.
        other.samples.resize(static_cast<std::size_t>(config.rounds));
        // Per-round noise of -0.2% .. +0.2%, symmetric, so the median ratio is the factor.
        for (auto& s : other.samples) {
            // Rounds 0 to 4 give -2, 0, 2, -1 and 1 thousandths, and rounds 5 to 9 repeat them. So
            // five rounds and ten rounds both have a middle value of exactly 1.
            const double noise = 1 + 0.001 * ((s.round * 7) % 5 - 2);
            // user_s still holds the baseline's figure of the same round here, so the ratio per
            // round is the factor times the noise. The wall time is then set to match.
            s.user_s *= config.factor * noise;
            s.wall_s = s.user_s;
        }
        r.results.push_back(other);
    }
    const std::vector<suite::NamedReport> files{{&r, "run.json"}};
    const suite::Comparison c = suite::compare_reports(files);
    // There is a single case, so the table has its baseline row and one row per configuration, in
    // the order of configs.
    ASSERT_EQ(c.rows.size(), 1 + configs.size());
    for (std::size_t i = 0; i < configs.size(); ++i) {
        SCOPED_TRACE(configs[i].name);
        const auto& row = c.rows[i + 1];
        EXPECT_TRUE(c.sides[row.side].interleaved);
        // The pairs are the rounds that both sides have, so "few" has 5 although the baseline has
        // 10.
        EXPECT_EQ(row.pairs, static_cast<std::size_t>(configs[i].rounds));
        EXPECT_NEAR(row.ratio.ratio, configs[i].factor, 1e-12);
        // A median of per-round ratios cannot leave their range, which is 0.2% to either side of
        // the factor. The 1e-12 allows for rounding.
        EXPECT_GE(row.ratio.low, configs[i].factor * 0.998 - 1e-12);
        EXPECT_LE(row.ratio.high, configs[i].factor * 1.002 + 1e-12);
        // The interval of within_threshold starts no lower than 1.005 * 0.998, about 1.003, so it
        // excludes 1 and still counts as no change. The ratio of "few" is as clear as that of
        // slower30, but five pairs are not enough for a verdict.
        EXPECT_EQ(row.verdict, configs[i].verdict);
    }
    std::ostringstream plain;
    suite::print_comparison(c, files, false, plain);
    EXPECT_EQ(plain.str().find("warning: not interleaved"), std::string::npos) << plain.str();
    EXPECT_NE(plain.str().find("slower30"), std::string::npos) << plain.str();
}

TEST(Report, CompareListsCasesOnlyOneSideHas) {
    RunReport a = report(1.0), b = report(1.0);
    // b loses beta and gains gamma, while alpha below differs in its arguments. So each case falls
    // out of the comparison for a reason of its own.
    b.results.pop_back();
    b.results.push_back(result("gamma", {1, 1, 1}));
    // The same name with other arguments is other work, so the two alphas must not be set against
    // each other.
    a.results[0].args = {"11"};
    const suite::Comparison c = suite::compare_reports({{&a, "A"}, {&b, "B"}});
    EXPECT_EQ(c.rows.size(), 2u);  // the baseline's two cases, with nothing beside them
    const std::vector<std::string> unmatched{"alpha/main: arguments differ in B", "beta/main: not in B",
                                             "gamma/main: only in B"};
    EXPECT_EQ(c.unmatched, unmatched);
    // The side keeps its entry although no case is left for a mean, and the verdict says so.
    ASSERT_EQ(c.geometric.size(), 1u);
    EXPECT_EQ(c.geometric[0].verdict, "nothing to compare");
}

TEST(Report, CompareRefusesUnverifiedRunsAndNamesThem) {
    RunReport a = report(1.0), b = report(1.0);
    // One failed case in the second report is enough to refuse the whole comparison, although
    // alpha is verified on both sides.
    b.results[1] = result("beta", {}, false);
    try {
        suite::compare_reports({{&a, "A"}, {&b, "B"}});
        FAIL() << "compared an unverified run";
    } catch (const std::invalid_argument& e) {
        // The message has to give the side, the case and the recorded failure, so that the user
        // knows which run to repeat.
        EXPECT_NE(std::string(e.what()).find("B: beta/main: run 1 of 5: exit status 1"), std::string::npos) << e.what();
    }
}

// The table of one configuration lines up each column: every figure with
// the decimals of the column's smallest (four significant figures), in the
// unit of the wall time (milliseconds: the smallest is 8.58 ms), CPU time
// (user + sys) among them. Figures by hand: 782.5 + 4.073 = 786.573 ms.
TEST(Report, ARunTableLinesUpEachColumn) {
    RunReport r;
    r.configurations.push_back({});
    r.configurations.back().name = "c";
    auto add = [&](const std::string& program, double wall, double user, double sys, long rss_kb) {
        CaseResult c;
        c.program = program;
        c.case_name = "main";
        c.configuration = "c";
        c.verified = true;
        c.samples.assign(3, sample(wall, user, sys, rss_kb));
        r.results.push_back(c);
    };
    add("slow", 2.373, 0.7825, 0.004073, 15667);   // 15.30 MiB
    add("fast", 0.00858, 0.003494, 0.004989, 6042);  // 5.90 MiB
    std::ostringstream out;
    suite::print_run_table(r, out);
    const std::string text = out.str();
    EXPECT_TRUE(std::regex_search(text, std::regex("wall ms +MAD ms +min\\.\\.max ms +cpu ms +user ms +sys ms +RSS MiB")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("slow +main +2373\\.000 +0\\.000 +2373\\.000\\.\\.2373\\.000 +786\\.573 "
                                                   "+782\\.500 +4\\.073 +15\\.3\n")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("fast +main +8\\.580 +0\\.000 +8\\.580\\.\\.8\\.580 +8\\.483 +3\\.494 "
                                                   "+4\\.989 +5\\.9\n")))
        << text;
}

// A version-1 file held one build and one environment in its metadata: it
// reads as one configuration named after the build folder, each run a round.
TEST(Report, AVersionOneFileReadsAsOneConfiguration) {
    const auto doc = nlohmann::json::parse(R"({
        "format": "suite-run", "format_version": 1,
        "metadata": {"size": "default", "env": ["MALLOC_PERTURB_=1"], "commit": "abc",
                     "build": {"build_dir": "/w/build/clang/", "compiler": "Clang 14"}},
        "results": [{"program": "p", "case": "c", "args": [], "verified": true, "failure": null,
                     "warmups": [], "samples": [{"wall_s": 1, "user_s": 1, "sys_s": 0, "max_rss_kb": 9},
                                                {"wall_s": 2, "user_s": 2, "sys_s": 0, "max_rss_kb": 9}]}],
        "summary": {"elapsed_s": 3}})");
    const RunReport r = suite::report_from_json(doc, "old.json");
    ASSERT_EQ(r.configurations.size(), 1u);
    EXPECT_EQ(r.configurations[0].name, "clang");
    EXPECT_EQ(r.configurations[0].build_dir, "/w/build/clang/");
    EXPECT_EQ(r.configurations[0].env, std::vector<std::string>{"MALLOC_PERTURB_=1"});
    EXPECT_EQ(r.configurations[0].build["compiler"], "Clang 14");
    EXPECT_EQ(r.configurations[0].build["commit"], "abc");
    EXPECT_FALSE(suite::settings_json(r.metadata).contains("build"));
    EXPECT_FALSE(suite::settings_json(r.metadata).contains("env"));
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].configuration, "clang");
    EXPECT_EQ(r.results[0].samples[1].round, 1);
}

// Each refusal names the file, the field and what is wrong with it.
TEST(Report, ReadingRefusesOtherFormatsAndVersions) {
    // Built from the constant, so raising the format version does not break the expected messages.
    const std::string newest = std::to_string(suite::report_format_version);
    const std::string versions = " is not supported (this runner reads versions 1 to " + newest + ")";
    struct Refusal {
        const char* what;
        // Changes one thing in an otherwise good document, so the message can only be about that
        // change.
        std::function<void(nlohmann::json&)> change;
        std::string message;
    };
    const std::vector<Refusal> refusals{
        {"a newer version", [](auto& doc) { doc["format_version"] = suite::report_format_version + 1; },
         "x: format_version: version " + std::to_string(suite::report_format_version + 1) + versions},
        {"version 0", [](auto& doc) { doc["format_version"] = 0; }, "x: format_version: version 0" + versions},
        {"a version as text", [](auto& doc) { doc["format_version"] = "2"; },
         "x: format_version: version \"2\"" + versions},
        {"a fractional version", [](auto& doc) { doc["format_version"] = 2.5; },
         "x: format_version: version 2.5" + versions},
        {"another format", [](auto& doc) { doc["format"] = "something-else"; }, "x: not a suite run result file"},
        {"an unknown configuration", [](auto& doc) { doc["results"][0]["configuration"] = "nosuch"; },
         "x: results[0].configuration: names an unknown configuration 'nosuch'"},
        {"no samples", [](auto& doc) { doc["results"][0].erase("samples"); }, "x: results[0].samples: missing"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // Each row starts from a fresh document, so the damage of one row does not reach the next.
        auto doc = suite::to_json(report(1.0));
        refusal.change(doc);
        try {
            suite::report_from_json(doc, "x");
            // ADD_FAILURE records the failure and carries on, so the remaining rows are still
            // tried.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            // The whole message is compared, including the file name "x" that was passed in. An
            // exception not derived from runtime_error would escape this handler and fail the
            // test.
            EXPECT_EQ(std::string(e.what()), refusal.message);
        }
    }
}

}  // namespace
