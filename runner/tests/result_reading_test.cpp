// Reading result files back: every field the runner writes (nulls included)
// is read by every command; a file built to hurt the reader (too deep, not a
// file, impossible figures) is refused with a message naming the file and the
// field, status 2, and never a signal or a raw library message.
#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/json_fields.hpp"
#include "result_fixture.hpp"
#include "store/report_text.hpp"
#include "store/result_file.hpp"
#include "output/text_table.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using suite::testing::fixture_report;
using suite::testing::suite_command;
using suite::testing::TempDir;

// The fixture as `suite run` writes it, changed by `mutate`.
std::string written(const std::function<void(json&)>& mutate, const suite::RunReport& report = fixture_report()) {
    TempDir dir;
    suite::write_report(report, dir.path() / "r.json");
    json doc = json::parse(suite::read_text_file(dir.path() / "r.json"));
    mutate(doc);
    return doc.dump(2);
}

// The four commands that read result files, each reading `file` (and
// writing into `dir`).
std::vector<std::vector<std::string>> readers(const std::string& file, const TempDir& dir) {
    return {{"compare", file, file},  // a file of one configuration compares with another
            {"report", file, "-o", (dir.path() / "out.html").string()},
            {"export", "--format", "csv", file},
            {"merge", file, "-o", (dir.path() / "merged.json").string()}};
}

std::string command_text(const std::vector<std::string>& args) { return suite::joined(args, " "); }

// Every place the runner may write null, as a run where git is not on PATH,
// without --timeout, --tolerance or --shard, on a machine that says nothing
// of its conditions, writes it.
void every_nullable_null(json& doc) {
    doc["metadata"]["timeout_override_s"] = nullptr;
    doc["metadata"]["tolerance"] = nullptr;
    doc["metadata"]["perf_event_paranoid"] = nullptr;
    doc["metadata"]["shard"] = nullptr;
    doc["metadata"]["conditions"] = {{"governor", nullptr}, {"boost", nullptr},      {"smt", nullptr},
                                     {"aslr", nullptr},     {"hypervisor", nullptr}, {"cpus_online", nullptr},
                                     {"inherited_env", json::array()}, {"load_before", nullptr},
                                     {"load_after", nullptr}};
    doc["configurations"][0]["build"]["commit"] = nullptr;
    doc["configurations"][0]["build"]["commit_dirty"] = nullptr;
}

TEST(ResultReading, EveryNullableFieldSetToNullIsReadByEveryReaderAndSurvivesAMerge) {
    TempDir dir;
    // Only verified cases, so that compare takes the file too.
    suite::RunReport report = fixture_report();
    report.results.erase(report.results.begin() + 1);
    const auto file = dir.write("nulls.json", written(every_nullable_null, report));
    for (const auto& args : readers(file.string(), dir)) {
        const auto r = suite_command(args);
        EXPECT_TRUE(r.exited && r.status == 0) << command_text(args) << ": " << r.err;
    }
    // The merged file keeps the nulls and is read again by every reader.
    const std::string merged = (dir.path() / "merged.json").string();
    const json doc = json::parse(suite::read_text_file(merged));
    EXPECT_TRUE(doc["runs"][0]["result"]["configurations"][0]["build"]["commit_dirty"].is_null());
    const auto again = dir.path() / "again.json";
    std::filesystem::copy_file(merged, again);
    for (const auto& args : readers(again.string(), dir)) {
        const auto r = suite_command(args);
        EXPECT_TRUE(r.exited && r.status == 0) << command_text(args) << " of a merged file: " << r.err;
    }
}

// The metadata of a run that used every setting, as the runner writes it.
json every_setting() {
    return {{"date_utc", "2026-12-16T15:00:00Z"}, {"host", "vm"}, {"cpu_model", "Test CPU"}, {"logical_cpus", 2},
            {"kernel", "Linux 6.1 x86_64"}, {"size", "default"}, {"runs", 6}, {"warmups", 1}, {"min_time_s", 0.0},
            {"max_runs", 20}, {"blocks", 2}, {"runs_per_block", 3},
            {"precision", {{"target", 0.01}, {"max_time_s", 2.5}, {"looks", {3, 5, 8, 10}}, {"confidence_per_look", 0.9875}}},
            {"cpu_pin", 0}, {"timeout_override_s", 30.0}, {"shuffle_seed", 18446744073709551615u}, {"tolerance", 1e-9},
            {"shard", {{"index", 1}, {"count", 4}, {"index_from", "SLURM_ARRAY_TASK_ID"}, {"job", {{"SLURM_JOB_ID", "4812"}}}}},
            {"conditions", {{"governor", "performance"}, {"boost", false}, {"smt", true}, {"aslr", 2}, {"hypervisor", false},
                            {"cpus_online", "0-3"}, {"inherited_env", {"LD_PRELOAD=/x.so"}},
                            {"load_before", {0.5, 0.25, 0.125}}, {"load_after", {1.0, 0.5, 0.25}}}},
            {"measure", {"counters"}}, {"perf_event_paranoid", 2}, {"valgrind", "/usr/bin/valgrind"}, {"resumed", 2}};
}

struct MetadataCase {
    const char* what;
    std::function<void(json&)> mutate;  // of every_setting()
};

// A merge reads each file's metadata into the runner's record and writes it
// again: whatever the file held comes out byte for byte, settings this
// runner knows, keys of a newer one, values an older one or a hand spelled
// otherwise, and keys it lacks stay lacking.
TEST(ResultReading, MetadataComesOutOfAMergeByteForByte) {
    const std::vector<MetadataCase> cases = {
        {"every setting a run writes", [](json&) {}},
        {"an older file's few settings",
         [](json& m) { m = {{"date_utc", "2026-01-01T00:00:00Z"}, {"host", "vm"}, {"size", "test"}, {"runs", 3}}; }},
        {"settings not used, a machine that says nothing",
         [](json& m) {
             for (const char* key : {"precision", "shard", "tolerance", "cpu_pin", "timeout_override_s", "perf_event_paranoid"}) {
                 m[key] = nullptr;
             }
             for (auto& condition : m["conditions"]) {
                 condition = nullptr;
             }
             m["measure"] = json::array();
         }},
        {"a newer runner's keys, at the top and within",
         [](json& m) {
             m["energy_j"] = {{"package", 12.5}, {"dram", nullptr}};
             m["conditions"]["thermal"] = "throttled";
             m["precision"]["method"] = "sequential";
             m["shard"]["array"] = {1, 2};
             m["shard"]["job"]["SLURM_JOB_NODELIST"] = "node[1-2]";
         }},
        {"values spelled otherwise",
         [](json& m) {
             m["tolerance"] = 1;
             m["min_time_s"] = 2;
             m["blocks"] = 2.0;
             m["shuffle_seed"] = 7;
             m["conditions"]["load_before"] = {1, 0, 0.5};
             m["precision"]["looks"] = {3.0, 5, 8};
         }},
        {"known keys holding another type",
         [](json& m) {
             m["cpu_pin"] = "0-1";
             m["conditions"] = "not read";
             m["precision"] = true;
             m["shard"]["index"] = "1";
             m["shard"]["job"] = {{"SLURM_JOB_ID", 4812}};
             m["measure"] = {"counters", 3};
         }},
    };
    TempDir dir;
    for (const auto& c : cases) {
        json doc = json::parse(written([](json&) {}));
        doc["metadata"] = every_setting();
        c.mutate(doc["metadata"]);
        const auto file = dir.write("in.json", doc.dump(2));
        const std::string merged = (dir.path() / "merged.json").string();
        const auto r = suite_command({"merge", file.string(), "-o", merged});
        ASSERT_TRUE(r.exited && r.status == 0) << c.what << ": " << r.err;
        const json out = json::parse(suite::read_text_file(merged));
        EXPECT_EQ(out["runs"][0]["result"]["metadata"].dump(), doc["metadata"].dump()) << c.what;
    }
}

struct Refusal {
    const char* what;
    std::function<void(json&)> mutate;
    std::string message;  // a fragment of the message every reader gives
};

std::string nested(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

void sample_field(json& doc, const char* field, json value) { doc["results"][0]["samples"][1][field] = std::move(value); }

json counter(json value) {
    return json::array({{{"name", "cycles"}, {"available", true}, {"value", std::move(value)}, {"enabled_ns", 10},
                         {"running_ns", 10}}});
}

TEST(ResultReading, ImpossibleFieldsAreRefusedNamingTheFileAndTheField) {
    const std::vector<Refusal> refusals{
        {"a sanitized flag that is not a boolean",
         [](json& d) { d["configurations"][0]["build"]["sanitized"] = "yes"; },
         "configurations[0].build.sanitized: must be true or false, got \"yes\""},
        {"a sanitized flag of null", [](json& d) { d["configurations"][0]["build"]["sanitized"] = nullptr; },
         "configurations[0].build.sanitized: must be true or false, got null"},
        {"a commit_dirty that is a string",
         [](json& d) { d["configurations"][0]["build"]["commit_dirty"] = "no"; },
         "configurations[0].build.commit_dirty: must be true, false or null"},
        {"a run count that is a string", [](json& d) { d["metadata"]["runs"] = "5"; },
         "metadata.runs: must be an integer from 0 to"},
        {"a CPU count that is a fraction", [](json& d) { d["metadata"]["logical_cpus"] = 1.5; },
         "metadata.logical_cpus: must be an integer"},
        {"negative instructions", [](json& d) { sample_field(d, "instructions", -1000000); },
         "results[0].samples[1].instructions: must be an integer from 0 to 9007199254740992, got -1000000"},
        {"fractional instructions", [](json& d) { sample_field(d, "instructions", 1.5); },
         "results[0].samples[1].instructions: must be an integer from 0"},
        {"a negative counter", [](json& d) { sample_field(d, "counters", counter(-1)); },
         "results[0].samples[1].counters[0].value: must be an integer from 0"},
        {"a fractional counter", [](json& d) { sample_field(d, "counters", counter(2.5)); },
         "results[0].samples[1].counters[0].value: must be an integer from 0"},
        {"fractional page faults", [](json& d) { sample_field(d, "minor_faults", 0.5); },
         "results[0].samples[1].minor_faults: must be an integer from 0"},
        {"a negative heap figure in a warm-up",
         [](json& d) {
             json tally = {{"malloc", -3}};
             d["results"][0]["warmups"][0]["heap"] = {
                 {"main_seen", true}, {"main_returned", true}, {"incomplete", false}, {"run", tally}};
         },
         "results[0].warmups[0].heap.run.malloc: must be an integer from 0"},
    };
    for (const auto& refusal : refusals) {
        TempDir dir;
        const auto file = dir.write("r.json", written(refusal.mutate));
        for (const auto& args : readers(file.string(), dir)) {
            const auto r = suite_command(args);
            EXPECT_TRUE(r.exited && r.status == 2) << refusal.what << ": " << command_text(args) << ": " << r.err;
            EXPECT_NE(r.err.find("suite " + args[0] + ": " + file.string() + ": " + refusal.message), std::string::npos)
                << refusal.what << ": " << command_text(args) << ": " << r.err;
            EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << refusal.what << ": " << r.err;
        }
    }
}

// About 90,000 nested arrays (a 180 KB file) where metadata, a build or a
// sample's figure should be: refused at the limit, never a crash.
TEST(ResultReading, DeepNestingAnywhereIsRefusedAtTheLimitWithoutACrash) {
    const std::vector<std::pair<const char*, std::function<void(json&, const std::string&)>>> places{
        {"metadata", [](json& d, const std::string& m) { d["metadata"]["extra"] = m; }},
        {"build", [](json& d, const std::string& m) { d["configurations"][0]["build"]["extra"] = m; }},
        {"wall_s", [](json& d, const std::string& m) { d["results"][0]["samples"][0]["wall_s"] = m; }},
    };
    for (const auto& [where, place] : places) {
        TempDir dir;
        const auto& put = place;  // a lambda may not capture a structured binding before C++20
        std::string text = written([&](json& d) { put(d, "DEEP-HERE"); });
        text.replace(text.find("\"DEEP-HERE\""), 11, nested(90000));
        const auto file = dir.write("deep.json", text);
        for (const auto& args : readers(file.string(), dir)) {
            const auto r = suite_command(args);
            EXPECT_TRUE(r.exited && r.status == 2)
                << where << ": " << command_text(args) << ": signal " << r.signal << ": " << r.err;
            EXPECT_NE(r.err.find(file.string() + ": nested deeper than 64 levels"), std::string::npos)
                << where << ": " << r.err;
        }
    }
    // 64 levels are allowed: the limit is not off by one.
    TempDir dir;
    std::string text = written([](json& d) { d["metadata"]["extra"] = "DEEP-HERE"; });
    text.replace(text.find("\"DEEP-HERE\""), 11, nested(62));  // inside the top object and metadata
    const auto r = suite_command({"export", "--format", "csv", dir.write("ok.json", text).string()});
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
}

// A device, a FIFO and a folder are no result files; none makes a reader
// wait or grow.
TEST(ResultReading, FilesThatAreNotResultFilesAreRefused) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing by the test, the FIFO never ends: only the depth
    // limit can stop a reader of its brackets.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string brackets(4096, '[');
    ASSERT_EQ(write(writer, brackets.data(), brackets.size()), static_cast<ssize_t>(brackets.size()));
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/dev/zero", "/dev/zero: not valid JSON"},
        {fifo.string(), fifo.string() + ": nested deeper than 64 levels"},
        {dir.path().string(), "cannot read " + dir.path().string() + ": Is a directory"},
    };
    for (const auto& [file, message] : cases) {
        const auto r = suite_command({"compare", file}, {}, 60);
        EXPECT_TRUE(r.exited && r.status == 2) << file << ": " << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    close(writer);
}

// Zero CPU time in the baseline: no ratio for that case, never inf or nan,
// and the geometric mean of the other cases only, with a note.
TEST(ResultReading, AZeroBaselineGivesNoRatioAndStaysOutOfTheGeometricMean) {
    TempDir dir;
    suite::RunReport base = fixture_report();
    base.results.erase(base.results.begin() + 1);  // only verified cases
    suite::RunReport other = base;
    for (auto& s : base.results[0].samples) {
        s.user_s = 0;
        s.sys_s = 0;
    }
    suite::write_report(base, dir.path() / "base.json");
    suite::write_report(other, dir.path() / "other.json");
    const std::string a = (dir.path() / "base.json").string(), b = (dir.path() / "other.json").string();
    const std::vector<std::vector<std::string>> commands{
        {"compare", a, b}, {"compare", "--markdown", a, b}, {"report", a, b, "-o", (dir.path() / "r.html").string()}};
    for (const auto& args : commands) {
        const auto r = suite_command(args);
        ASSERT_TRUE(r.exited && r.status == 0) << command_text(args) << ": " << r.err;
        const std::string text = args[0] == "report" ? suite::read_text_file(dir.path() / "r.html") : r.out;
        for (const char* bad : {"inf", "nan"}) {
            EXPECT_EQ(text.find(bad), std::string::npos) << command_text(args) << " shows " << bad << ":\n" << text;
        }
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        const auto note = lower.find("left out of the geometric mean");
        ASSERT_NE(note, std::string::npos) << text;
        EXPECT_NE(lower.find("alpha/main", note), std::string::npos) << "the note names the case:\n" << text;
        if (args[0] == "compare") {
            EXPECT_NE(text.find("no ratio"), std::string::npos) << text;
            EXPECT_NE(text.find("(1 case)"), std::string::npos) << "only gamma/x is in the mean:\n" << text;
        }
    }
}

}  // namespace

namespace {

// The writers that build their text one sample at a time give the very text
// of the whole document's dump, opt-in figures, empty lists and all.
TEST(ResultReading, TextWrittenSampleBySampleIsTheWholeDocumentsDump) {
    suite::RunReport report = fixture_report();
    suite::Sample& s = report.results[0].samples[1];
    s.instructions = 1721807;
    s.counters = {{"cycles", true, 5, 10, 10, {}}, {"cache_misses", false, 0, 0, 0, "errno 2"}};
    suite::HeapTraffic heap;
    heap.run.malloc = 3;
    heap.run.histogram = {{4, 2}};
    heap.sizes = {{40, 1, 1}};
    s.heap = heap;
    report.results[2].warmups.clear();
    EXPECT_EQ(suite::report_text(report), suite::to_json(report).dump(2) + "\n");
    const std::vector<suite::LoadedRun> runs{{"a.json", report}, {"b.json", fixture_report("other")}};
    EXPECT_EQ(suite::merged_text(runs), suite::merged_to_json(runs).dump(2) + "\n");
}

}  // namespace
