// Explaining a difference by functions: cachegrind's and perf's output read
// per function, clones folded, objects told, rows reconciled exactly with
// the totals (on small profiles written here, figures by hand); and `suite
// explain` end to end on two builds of a tiny program, one with an extra
// function.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/explain.hpp"
#include "measure/explain_probe.hpp"
#include "measure/metadata.hpp"
#include "model/number_format.hpp"
#include "output/explanation_text.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::ExplanationRow;
using suite::FunctionPresence;
using suite::ObjectKind;
using suite::Profile;

// Two fl= blocks of one function (code inlined from a header), a second
// function with a clone, a libc function and one of its local helpers
// (same source file, not among the dynamic symbols), one without debug
// information that no object defines. Ir is the second event.
const char* const cachegrind_file =
    "desc: I1 cache: 32768 B, 64 B, 8-way associative\n"
    "cmd: ./tiny 5\n"
    "events: Dr Ir\n"
    "fl=/src/tiny.cpp\n"
    "fn=_Z4workj\n"
    "10 3 100\n"
    "11 0 50\n"
    "fl=/usr/include/c++/12/bits/stl_vector.h\n"
    "fn=_Z4workj\n"
    "900 1 7\n"
    "fl=/src/tiny.cpp\n"
    "fn=_Z4workj.constprop.0\n"
    "12 0 40\n"
    "fn=main\n"
    "20 0 3\n"
    "fl=./malloc/./malloc/malloc.c\n"
    "fn=malloc@@GLIBC_2.2.5\n"
    "3000 5 30\n"
    "fn=_int_malloc\n"
    "4000 9 20\n"
    "fl=???\n"
    "fn=mystery\n"
    "0 0 5\n"
    "summary: 18 255\n";

TEST(CachegrindReading, FunctionsAreSummedOverTheirFilesAndAddUpToTheSummary) {
    const suite::RawProfile raw = suite::parse_cachegrind(cachegrind_file);
    EXPECT_EQ(raw.total, 255u);
    ASSERT_EQ(raw.functions.size(), 6u);
    EXPECT_EQ(raw.functions[0].symbol, "_Z4workj");
    EXPECT_EQ(raw.functions[0].count, 157u);  // 100 + 50 + 7
    EXPECT_EQ(raw.functions[0].file, "/src/tiny.cpp");
    EXPECT_EQ((raw.functions[0].lines.at({"/usr/include/c++/12/bits/stl_vector.h", 900})), 7u);
    EXPECT_EQ(raw.functions[5].file, "???");
}

TEST(CachegrindReading, RefusesFilesThatDoNotAddUpOrAreCut) {
    const std::string text = cachegrind_file;
    const std::vector<std::pair<std::string, std::string>> bad{
        {text.substr(0, text.find("summary:")), "no summary line"},
        {std::string(text).replace(text.find("summary: 18 255"), 15, "summary: 18 256"), "add up to 255"},
        {"events: Dr\nfl=a\nfn=f\n1 2\nsummary: 2\n", "no Ir event"},
        {"events: Ir\n1 2\nsummary: 2\n", "counts outside a function"},
        {"events: Ir\nfl=a\nfn=f\n1 x2\nsummary: 2\n", "not a number"},
    };
    for (const auto& [file, message] : bad) {
        try {
            suite::parse_cachegrind(file);
            ADD_FAILURE() << "accepted: " << file;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(FunctionNames, ClonesAndVersionsFoldIntoTheirFunction) {
    const std::vector<std::pair<std::string, std::string>> names{
        {"_Z4workj", "work(unsigned int)"},
        {"_Z4workj.constprop.0", "work(unsigned int)"},
        {"_ZN2ns5Plain3runEv.isra.0", "ns::Plain::run()"},
        {"_ZL4stepi.part.0.cold", "step(int)"},
        {"helper.cold", "helper"},
        {"helper.lto_priv.3", "helper"},
        {"__libc_start_main@@GLIBC_2.34", "__libc_start_main"},
        {"memcpy@GLIBC_2.2.5", "memcpy"},
        {"name.with.dots", "name.with.dots"},  // not a clone's suffix: kept whole
        {"_Zbroken", "_Zbroken"},              // not demangled: kept as it is
    };
    for (const auto& [symbol, name] : names) {
        EXPECT_EQ(suite::function_name(symbol), name) << symbol;
    }
    EXPECT_EQ(suite::clone_folded_name("work(unsigned int) [clone .constprop.0]"), "work(unsigned int)");
    EXPECT_EQ(suite::clone_folded_name("helper.isra.0"), "helper");
}

TEST(FunctionObjects, KindsByFileAndLoadOrder) {
    const std::string program = "/b/bin/tiny";
    const std::vector<std::string> preloads{"/opt/lib/libfastalloc.so"};
    const std::vector<std::pair<std::string, ObjectKind>> kinds{
        {"/b/bin/tiny", ObjectKind::program},
        {"/opt/lib/libfastalloc.so", ObjectKind::preloaded},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", ObjectKind::c_library},
        {"/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", ObjectKind::c_library},
        {"/usr/lib/x86_64-linux-gnu/libm.so.6", ObjectKind::c_library},
        {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30", ObjectKind::cpp_library},
        {"/usr/libexec/valgrind/vgpreload_core-amd64-linux.so", ObjectKind::tool},
        {"[kernel.kallsyms]", ObjectKind::kernel},
        {"/usr/lib/x86_64-linux-gnu/libz.so.1", ObjectKind::other},
    };
    for (const auto& [path, kind] : kinds) {
        EXPECT_EQ(suite::object_kind(path, program, preloads), kind) << path;
    }
    EXPECT_EQ(suite::object_label(ObjectKind::preloaded, "/opt/lib/libfastalloc.so"), "preloaded libfastalloc.so");
    EXPECT_EQ(suite::object_label(ObjectKind::other, "/usr/lib/libz.so.1"), "libz.so.1");
}

TEST(FunctionObjects, ValgrindLogNamesTheObjectsInLoadOrder) {
    const std::string log =
        "==1== Cachegrind, a cache and branch-prediction profiler\n"
        "--1-- Reading syms from /b/bin/tiny\n"
        "--1-- Reading syms from /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2\n"
        "--1--   Considering /usr/lib/debug/.build-id/aa/bb.debug ..\n"
        "--1-- Reading syms from /usr/lib/x86_64-linux-gnu/libc.so.6\n"
        "--1-- Reading syms from /b/bin/tiny\n";
    EXPECT_EQ(suite::objects_in_valgrind_log(log),
              (std::vector<std::string>{"/b/bin/tiny", "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
                                        "/usr/lib/x86_64-linux-gnu/libc.so.6"}));
}

const suite::FunctionFigure* find(const Profile& p, const std::string& object, const std::string& function) {
    for (const auto& f : p.functions) {
        if (f.object == object && f.function == function) {
            return &f;
        }
    }
    return nullptr;
}

// A preloaded allocator defines malloc too, and takes its place; _int_malloc
// is in no table but in malloc.c, which only the C library's functions use.
TEST(FunctionObjects, SymbolsBindPreloadFirstAndLocalFunctionsGoByTheirFile) {
    const suite::RawProfile raw = suite::parse_cachegrind(cachegrind_file);
    const std::vector<suite::LoadedObject> plain{
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", ObjectKind::c_library, {"malloc", "free"}},
        {"/b/bin/tiny", ObjectKind::program, {"_Z4workj", "_Z4workj.constprop.0", "main"}},
    };
    const Profile p = suite::instruction_profile(raw, plain, false);
    EXPECT_EQ(p.total, 255u);
    ASSERT_NE(find(p, "program", "work(unsigned int)"), nullptr);
    EXPECT_EQ(find(p, "program", "work(unsigned int)")->count, 197u);  // 157 + its clone's 40
    ASSERT_NE(find(p, "C library", "malloc"), nullptr);
    ASSERT_NE(find(p, "C library", "_int_malloc"), nullptr);
    ASSERT_NE(find(p, "unknown object", "mystery"), nullptr);
    std::uint64_t sum = 0;
    for (const auto& f : p.functions) {
        sum += f.count;
    }
    EXPECT_EQ(sum, p.total);

    std::vector<suite::LoadedObject> preloaded = plain;
    preloaded.push_back({"/opt/libfastalloc.so", ObjectKind::preloaded, {"malloc"}});
    const Profile q = suite::instruction_profile(raw, preloaded, false);
    EXPECT_NE(find(q, "preloaded libfastalloc.so", "malloc"), nullptr);
    EXPECT_EQ(find(q, "C library", "malloc"), nullptr);
}

Profile profile_of(std::uint64_t total, std::vector<suite::FunctionFigure> functions) {
    Profile p;
    p.total = total;
    p.functions = std::move(functions);
    return p;
}

// Baseline: f 100, g 50, malloc 30 and 20 in functions a kept profile left
// out (total 200). Other: f 160, g 45, malloc 30, h 20 (inlined in the
// baseline), 20 left out (total 275). Difference 75; the functions move by
// +60, -5, 0, +20: 85 in all.
const Profile baseline = profile_of(200, {{"f", "program", 100, {}, {}},
                                          {"g", "program", 50, {}, {}},
                                          {"malloc", "C library", 30, {}, {}}});
const Profile other = profile_of(275, {{"f", "program", 160, {}, {}},
                                       {"g", "program", 45, {}, {}},
                                       {"malloc", "C library", 30, {}, {}},
                                       {"h", "program", 20, {}, {}}});

std::int64_t rows_sum(const suite::Explanation& e) {
    std::int64_t sum = e.rest.difference;
    for (const auto& r : e.rows) {
        sum += r.difference;
    }
    return sum;
}

TEST(Reconciling, RowsUntilTheShareIsCoveredThenEverythingElseExactly) {
    // 90% of 85 is 76.5: f covers 60, f and h 80.
    const suite::Explanation e = suite::explain_profiles(baseline, other, {0.9, 15, 5});
    EXPECT_EQ(e.difference, 75);
    ASSERT_EQ(e.rows.size(), 2u);
    EXPECT_EQ(e.rows[0].function, "f");
    EXPECT_EQ(e.rows[0].difference, 60);
    EXPECT_DOUBLE_EQ(e.rows[0].share, 60.0 / 75.0);
    EXPECT_EQ(e.rows[1].function, "h");
    EXPECT_EQ(e.rows[1].presence, FunctionPresence::other_only);
    EXPECT_EQ(e.rows[1].baseline, 0u);
    // Everything else: g's -5, the unchanged malloc, and what was left out.
    EXPECT_EQ(e.rest.difference, -5);
    EXPECT_EQ(e.rest.baseline, 100u);  // 200 - 100
    EXPECT_EQ(e.rest.other, 95u);      // 275 - 160 - 20
    EXPECT_EQ(e.rest_functions, 1u);
    EXPECT_EQ(rows_sum(e), e.difference);

    const suite::Explanation one = suite::explain_profiles(baseline, other, {0.9, 1, 5});
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rest.difference, 15);
    EXPECT_EQ(one.rest_functions, 2u);
    EXPECT_EQ(rows_sum(one), 75);

    // The other way round: h is the baseline's only, and the signs turn.
    const suite::Explanation back = suite::explain_profiles(other, baseline, {1.0, 15, 5});
    ASSERT_EQ(back.rows.size(), 3u);
    EXPECT_EQ(back.rows[1].presence, FunctionPresence::baseline_only);
    EXPECT_EQ(rows_sum(back), -75);
}

// --lines: the lines of a function whose counts changed, the most first;
// counts without a line table (line 0 of ???) are no source line.
TEST(Reconciling, SourceLinesOfTheRowsWhereTheBuildsHaveLineTables) {
    const std::vector<suite::LoadedObject> objects{{"/b/bin/tiny", ObjectKind::program, {"_Z4workj", "main", "mystery"}}};
    const Profile a = suite::instruction_profile(suite::parse_cachegrind(cachegrind_file), objects, true);
    std::string changed = cachegrind_file;
    changed.replace(changed.find("11 0 50"), 7, "11 0 80");
    changed.replace(changed.find("0 0 5\n"), 6, "0 0 9\n");
    changed.replace(changed.find("summary: 18 255"), 15, "summary: 18 289");
    const Profile b = suite::instruction_profile(suite::parse_cachegrind(changed), objects, true);
    EXPECT_TRUE(a.has_lines);
    suite::Explanation e = suite::explain_profiles(a, b, {1.0, 15, 5});
    ASSERT_EQ(e.rows.size(), 2u);
    EXPECT_EQ(e.rows[0].function, "work(unsigned int)");
    ASSERT_EQ(e.rows[0].lines.size(), 1u);
    EXPECT_EQ(e.rows[0].lines[0].file, "/src/tiny.cpp");
    EXPECT_EQ(e.rows[0].lines[0].line, 11);
    EXPECT_EQ(e.rows[0].lines[0].difference, 30);
    EXPECT_TRUE(e.rows[1].lines.empty());  // mystery: no line table
    e.lines_asked = true;
    const std::string text = suite::explanation_text(e);
    EXPECT_NE(text.find("/src/tiny.cpp:11  50 -> 80 (+30)"), std::string::npos) << text;
    EXPECT_NE(text.find("its object has no line tables"), std::string::npos) << text;

    const std::string no_lines = "events: Ir\nfl=???\nfn=main\n0 10\nsummary: 10\n";
    const Profile c = suite::instruction_profile(suite::parse_cachegrind(no_lines), objects, true);
    EXPECT_FALSE(c.has_lines);
    suite::Explanation none = suite::explain_profiles(c, c, {});
    none.lines_asked = true;
    EXPECT_NE(suite::explanation_text(none).find("build with -g"), std::string::npos);
}

TEST(Reconciling, TheTextShowsEveryRowAndTheTotals) {
    suite::Explanation e = suite::explain_profiles(baseline, other, {0.9, 15, 5});
    e.program = "tiny";
    e.case_name = "main";
    e.baseline = "a";
    e.other = "b";
    const std::string text = suite::explanation_text(e);
    for (const char* part : {"instructions executed", "other only", "+60", "80.0%", "everything else (1 function)",
                             "-5", "275", "+75", "100.0%"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
    const std::string markdown = suite::explanation_text(e, true);
    EXPECT_NE(markdown.find("| f | program |"), std::string::npos) << markdown;
}

// perf report's lines: samples, object, [k] or [.] and the name.
TEST(PerfReading, SamplesByFunctionWithTheKernelApart) {
    const std::string report =
        "    40          \ttiny               \t[.] work(unsigned int)\n"
        "    10          \ttiny               \t[.] work(unsigned int) [clone .constprop.0]\n"
        "     6          \tlibc.so.6          \t[.] _int_free\n"
        "     3          \t[kernel.kallsyms]  \t[k] clear_page_erms\n"
        "     1          \tlibstdc++.so.6.0.30\t[.] malloc@plt\n"
        "     2          \tlibfastalloc.so    \t[.] malloc\n";
    const suite::SampledRun run = suite::parse_perf_report(report, "/b/bin/tiny", {"/opt/libfastalloc.so"});
    EXPECT_EQ(run.total, 62u);
    EXPECT_EQ((run.samples.at({"program", "work(unsigned int)"})), 50u);
    EXPECT_EQ((run.samples.at({"C library", "_int_free"})), 6u);
    EXPECT_EQ((run.samples.at({"kernel", "clear_page_erms"})), 3u);
    EXPECT_EQ((run.samples.at({"C++ library", "malloc@plt"})), 1u);
    EXPECT_EQ((run.samples.at({"preloaded libfastalloc.so", "malloc"})), 2u);
    EXPECT_THROW(suite::parse_perf_report("40 tiny work\n", "/b/bin/tiny", {}), std::invalid_argument);
}

suite::SampledRun sampled(std::uint64_t f, std::uint64_t g) {
    suite::SampledRun run;
    run.samples[{"program", "f"}] = f;
    run.samples[{"C library", "g"}] = g;
    run.total = f + g;
    return run;
}

// Shares over the runs: a function with the same share in every run has an
// interval of that share alone; one whose share moves has an interval
// within the lowest and highest run's share.
TEST(TimeProfile, SharesOverTheRunsWithTheirInterval) {
    const Profile a = suite::time_profile({sampled(30, 10), sampled(60, 20), sampled(15, 5)}, 0.25);
    const Profile b = suite::time_profile({sampled(40, 10), sampled(30, 30), sampled(50, 10)}, 0.25);
    EXPECT_EQ(a.total, 140u);
    EXPECT_EQ(a.run_totals, (std::vector<std::uint64_t>{40, 80, 20}));
    const suite::Explanation e = suite::explain_profiles(a, b, {1.0, 15, 5});
    EXPECT_EQ(e.difference, 170 - 140);
    EXPECT_EQ(rows_sum(e), e.difference);
    for (const auto& r : e.rows) {
        ASSERT_TRUE(r.baseline_time && r.other_time);
        const double expected = r.function == "f" ? 0.75 : 0.25;  // every run of a: 3 to 1
        EXPECT_DOUBLE_EQ(r.baseline_time->share, expected);
        EXPECT_DOUBLE_EQ(r.baseline_time->low, expected);
        EXPECT_DOUBLE_EQ(r.baseline_time->high, expected);
        const double low = r.function == "f" ? 0.5 : 1.0 / 6, high = r.function == "f" ? 5.0 / 6 : 0.5;
        EXPECT_GE(r.other_time->low, low - 1e-12);
        EXPECT_LE(r.other_time->high, high + 1e-12);
        EXPECT_LE(r.other_time->low, r.other_time->share);
        EXPECT_GE(r.other_time->high, r.other_time->share);
    }
    suite::Explanation shown = e;
    shown.program = "tiny";
    shown.case_name = "main";
    shown.baseline = "a";
    shown.other = "b";
    const std::string text = suite::explanation_text(shown);
    EXPECT_NE(text.find("sampled shares have noise"), std::string::npos) << text;
    EXPECT_NE(text.find("kernel's own functions are included"), std::string::npos) << text;
}

using suite::testing::TempDir;

struct ExplainedBuilds {
    TempDir dir;
    std::filesystem::path result = dir.path() / "r.json";
    std::filesystem::path extra = dir.path() / "extra-copy";

    ExplainedBuilds() {
        std::filesystem::copy_file(EXPLAIN_FAKE_EXTRA_PATH, extra);
        std::filesystem::permissions(extra, std::filesystem::perms::owner_all);
        suite::testing::write_fake_build(dir.path() / "a", {{"tiny", {}, "done\n", EXPLAIN_FAKE_PATH}});
        suite::testing::write_fake_build(dir.path() / "b", {{"tiny", {}, "done\n", extra.string()}});
    }
    suite::RunResult record() const {
        return suite::testing::suite_command({"run", "--size", "test", "--measure", "instructions", "--quiet",
                                              "--config", "a: " + (dir.path() / "a").string(), "--config",
                                              "b: " + (dir.path() / "b").string(), "--json", result.string()});
    }
    std::uint64_t recorded(const std::string& configuration) const {
        std::ifstream in(result);
        const auto doc = nlohmann::json::parse(in);
        for (const auto& r : doc["results"]) {
            if (r["configuration"] == configuration) {
                return r["samples"][0]["instructions"].get<std::uint64_t>();
            }
        }
        return 0;
    }
};

// The symbol tables of a real ELF file, read without any tool: the extra
// function is among the extra build's functions and not the plain one's;
// a file that is no ELF file, or none at all, has none.
TEST(FunctionObjects, SymbolTablesOfTheBuiltFakes) {
    auto has_extra = [](const std::vector<std::string>& symbols) {
        return std::any_of(symbols.begin(), symbols.end(),
                           [](const std::string& s) { return s.find("extra_work") != std::string::npos; });
    };
    const auto extra = suite::function_symbols(EXPLAIN_FAKE_EXTRA_PATH);
    EXPECT_TRUE(has_extra(extra));
    EXPECT_NE(std::find(extra.begin(), extra.end(), "main"), extra.end());
    EXPECT_FALSE(has_extra(suite::function_symbols(EXPLAIN_FAKE_PATH)));
    TempDir dir;
    EXPECT_TRUE(suite::function_symbols(dir.write("text", "\x7f" "ELF but not really").string()).empty());
    EXPECT_TRUE(suite::function_symbols((dir.path() / "missing").string()).empty());
}

// Where perf is missing or may not sample, the refusal says how to fix it.
TEST(PerfRefusal, SaysWhatIsMissingAndHowToAllowIt) {
    const auto missing = suite::perf_refusal("/nonexistent/perf");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("apt-get install linux-perf"), std::string::npos) << *missing;
    const std::string perf = suite::find_on_path("perf");
    if (perf.empty()) {
        GTEST_SKIP() << "perf is not installed: the refusal of a refused perf needs one";
    }
    const auto refused = suite::perf_refusal(perf, "Error:\nAccess to performance monitoring and observability "
                                                   "operations is limited.\nConsider adjusting "
                                                   "/proc/sys/kernel/perf_event_paranoid setting");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("sysctl kernel.perf_event_paranoid=1"), std::string::npos) << *refused;
    EXPECT_FALSE(suite::perf_refusal(perf, ""));
}

// A function's row of an explanation: its line, and the next one, where
// a table too wide for the terminal puts the figures under a long name.
std::string row_of(const std::string& out, const std::string& function) {
    const auto row = out.find(function);
    if (row == std::string::npos) {
        ADD_FAILURE() << "no row of " << function << " in\n" << out;
        return "";
    }
    const auto end = out.find('\n', out.find('\n', row) + 1);
    return out.substr(row, end == std::string::npos ? std::string::npos : end - row);
}

bool has_valgrind() {
    return !suite::find_on_path("valgrind").empty();
}

TEST(ExplainCommand, TheExtraFunctionCarriesTheDifferenceAndTheTotalsAreTheRecordedOnes) {
    if (!has_valgrind()) {
        GTEST_SKIP() << "valgrind is not installed (tools/bootstrap --tests installs it)";
    }
    ExplainedBuilds builds;
    const suite::RunResult run = builds.record();
    ASSERT_TRUE(run.exited && run.status == 0) << run.err;
    const auto a = builds.recorded("a"), b = builds.recorded("b");
    ASSERT_GT(b, a);
    const suite::RunResult explained =
        suite::testing::suite_command({"explain", builds.result.string(), "--all"});
    ASSERT_TRUE(explained.exited) << explained.err;
    EXPECT_EQ(explained.status, 0) << explained.err;
    const std::string& out = explained.out;
    // The extra function, in the program, in b only; the common one is
    // the same in both and so in no row.
    const std::string line = row_of(out, "extra_work(unsigned int)");
    EXPECT_NE(line.find("program"), std::string::npos) << line;
    EXPECT_NE(line.find("other only"), std::string::npos) << line;
    EXPECT_EQ(out.find("common_work"), std::string::npos) << out;
    EXPECT_NE(out.find("+" + suite::grouped_count(b - a) + "  100.0%"), std::string::npos) << out;
    EXPECT_NE(out.find("a: " + suite::grouped_count(a) + " instructions, as the file recorded"), std::string::npos);
    EXPECT_NE(out.find("b: " + suite::grouped_count(b) + " instructions, as the file recorded"), std::string::npos);
    EXPECT_NE(explained.err.find("[2/2] tiny/main: profiling b under cachegrind"), std::string::npos)
        << explained.err;
}

// Refused before anything is profiled: a binary gone, a binary changed
// since the file recorded it, a file that records no identity of its binaries.
TEST(ExplainCommand, RefusesBuildsThatAreNotThoseRecorded) {
    if (!has_valgrind()) {
        GTEST_SKIP() << "valgrind is not installed (tools/bootstrap --tests installs it)";
    }
    ExplainedBuilds builds;
    ASSERT_EQ(builds.record().status, 0);
    auto explain = [&] { return suite::testing::suite_command({"explain", builds.result.string(), "--all"}); };

    std::filesystem::copy_file(EXPLAIN_FAKE_PATH, builds.extra, std::filesystem::copy_options::overwrite_existing);
    suite::RunResult changed = explain();
    EXPECT_EQ(changed.status, 2);
    EXPECT_NE(changed.err.find("differ from those configuration b measured"), std::string::npos) << changed.err;
    EXPECT_EQ(changed.out, "");

    std::filesystem::remove(builds.extra);
    suite::RunResult gone = explain();
    EXPECT_EQ(gone.status, 2);
    EXPECT_NE(gone.err.find("the binary " + builds.extra.string() + " of configuration b is no longer on disk"),
              std::string::npos)
        << gone.err;

    std::filesystem::copy_file(EXPLAIN_FAKE_EXTRA_PATH, builds.extra);
    nlohmann::json doc;
    std::ifstream(builds.result) >> doc;
    for (auto& c : doc["configurations"]) {
        c["build"].erase("binaries_id");
    }
    std::ofstream(builds.result) << doc.dump();
    suite::RunResult unknown = explain();
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("records no identity of its binaries"), std::string::npos) << unknown.err;
}

}  // namespace

namespace {

// `suite run --explain` keeps both profiles in the result file, apart from
// the samples, and compare shows the explanation from them without running
// anything (the builds may be gone by then); merge keeps them too.
TEST(ExplainCommand, RunExplainKeepsTheProfilesForCompareAndMerge) {
    if (!has_valgrind()) {
        GTEST_SKIP() << "valgrind is not installed (tools/bootstrap --tests installs it)";
    }
    ExplainedBuilds builds;
    const suite::RunResult run = suite::testing::suite_command(
        {"run", "--size", "test", "--measure", "instructions", "--quiet", "--explain", "instructions", "--config",
         "a: " + (builds.dir.path() / "a").string(), "--config", "b: " + (builds.dir.path() / "b").string(), "--json",
         builds.result.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("extra_work(unsigned int)"), std::string::npos) << run.out;
    nlohmann::json doc;
    std::ifstream(builds.result) >> doc;
    for (const auto& r : doc["results"]) {
        ASSERT_TRUE(r.contains("profile")) << r.dump();
        EXPECT_EQ(r["profile"]["kind"], "instructions");
        EXPECT_EQ(r["profile"]["total"], r["samples"][0]["instructions"]);
        EXPECT_EQ(r["samples"].size(), 1u);  // the profiling runs are not samples
    }
    std::filesystem::remove(builds.extra);
    const auto merged = builds.dir.path() / "merged.json";
    ASSERT_EQ(suite::testing::suite_command({"merge", builds.result.string(), "-o", merged.string()}).status, 0);
    for (const auto& file : {builds.result, merged}) {
        const suite::RunResult compared = suite::testing::suite_command({"compare", file.string()});
        EXPECT_EQ(compared.status, 0) << compared.err;
        const auto kept = compared.out.find("Where the differences are");
        ASSERT_NE(kept, std::string::npos) << compared.out;
        EXPECT_NE(compared.out.find("extra_work(unsigned int)", kept), std::string::npos) << compared.out;
        const std::string markdown = suite::testing::suite_command({"compare", "--markdown", file.string()}).out;
        EXPECT_NE(markdown.find("| (anonymous namespace)::extra_work(unsigned int) | program |"), std::string::npos)
            << markdown;
    }
    // The report draws it as a chart of its own among the case's, without script.
    const auto page = builds.dir.path() / "report.html";
    ASSERT_EQ(suite::testing::suite_command({"report", builds.result.string(), "-o", page.string()}).status, 0);
    std::ifstream in(page);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto figure = html.find("where b differs from a, by function");
    ASSERT_NE(figure, std::string::npos);
    EXPECT_NE(html.find("(anonymous namespace)::extra_work(unsigned int) (program, other only)", figure),
              std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

}  // namespace

namespace {

// The one test that runs perf: where it may sample here. Nothing in it
// depends on timing: only that the extra function, which does a third of
// the other build's work, is sampled at all and shown as the other's only.
TEST(ExplainCommand, TheTimeProfileSamplesTheExtraFunctionWherePerfMayRun) {
    const std::string perf = suite::find_on_path("perf");
    if (perf.empty()) {
        GTEST_SKIP() << "perf is not installed (tools/bootstrap --tests installs linux-perf)";
    }
    TempDir dir;
    const auto result = dir.path() / "r.json";
    suite::testing::write_fake_build(dir.path() / "a", {{"tiny", {"3000"}, "done\n", EXPLAIN_FAKE_PATH}});
    suite::testing::write_fake_build(dir.path() / "b", {{"tiny", {"3000"}, "done\n", EXPLAIN_FAKE_EXTRA_PATH}});
    const suite::RunResult run = suite::testing::suite_command(
        {"run", "--size", "test", "--runs", "2", "--quiet", "--config", "a: " + (dir.path() / "a").string(),
         "--config", "b: " + (dir.path() / "b").string(), "--json", result.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const suite::RunResult explained = suite::testing::suite_command(
        {"explain", result.string(), "--all", "--profile", "time", "--runs", "2", "--quiet"});
    if (explained.status == 2 && explained.err.find("the time profile cannot run") != std::string::npos) {
        GTEST_SKIP() << "perf may not sample here: " << explained.err;
    }
    ASSERT_EQ(explained.status, 0) << explained.err;
    EXPECT_NE(explained.out.find("sampled shares have noise"), std::string::npos) << explained.out;
    const std::string line = row_of(explained.out, "extra_work");
    EXPECT_NE(line.find("program"), std::string::npos) << line;
    EXPECT_NE(line.find("other only"), std::string::npos) << line;
}

}  // namespace

namespace {

// A kept profile reads back as written, a time profile's runs with it, and
// a file whose functions count more than their total is refused.
TEST(KeptProfile, ResultFileKeepsItAndRefusesOneThatDoesNotAddUp) {
    suite::RunReport report;
    report.configurations = {{"a", "/b", {}, nlohmann::json::object()}};
    suite::CaseResult r;
    r.program = "tiny";
    r.case_name = "main";
    r.configuration = "a";
    r.verified = true;
    r.samples = {suite::Sample(1, 1, 0, 100)};
    Profile p = suite::time_profile({sampled(30, 10), sampled(60, 20)}, 0.25);
    // Kept: f (75% of every run) and the names asked for; g (25%) is above
    // the threshold too, so only a threshold of a half leaves it out.
    const Profile kept = suite::kept_profile(p, 0.5);
    ASSERT_EQ(kept.functions.size(), 1u);
    EXPECT_EQ(kept.functions[0].function, "f");
    EXPECT_EQ(kept.total, 120u);
    EXPECT_EQ(suite::kept_profile(p, 0.5, {"C library\tg"}).functions.size(), 2u);
    r.profile = kept;
    report.results = {r};
    TempDir dir;
    const auto file = dir.path() / "r.json";
    suite::write_report(report, file);
    const suite::RunReport back = suite::read_report(file);
    ASSERT_TRUE(back.results.front().profile);
    const Profile& q = *back.results.front().profile;
    EXPECT_EQ(q.kind, suite::ProfileKind::time);
    EXPECT_EQ(q.total, 120u);
    EXPECT_EQ(q.run_totals, (std::vector<std::uint64_t>{40, 80}));
    EXPECT_DOUBLE_EQ(q.sample_period_ms, 0.25);
    ASSERT_EQ(q.functions.size(), 1u);
    EXPECT_EQ(q.functions[0].per_run, (std::vector<std::uint64_t>{30, 60}));

    nlohmann::json doc;
    std::ifstream(file) >> doc;
    doc["results"][0]["profile"]["total"] = 80;  // below f's 90
    std::ofstream(file) << doc.dump();
    EXPECT_THROW(suite::read_report(file), std::runtime_error);
}

}  // namespace
