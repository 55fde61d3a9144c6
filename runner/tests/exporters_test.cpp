// The exporters' exact shapes, on a fixture whose figures are checked by
// hand in result_fixture.hpp.
#include <gtest/gtest.h>

#include <algorithm>

#include "result_fixture.hpp"
#include "output/exporters.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using suite::LoadedRun;

std::vector<LoadedRun> one_run() { return {{"output/gcc.json", suite::testing::fixture_report()}}; }

// The verified case of the fixture alone, the failed one beside it.
std::vector<LoadedRun> alpha_only() {
    auto report = suite::testing::fixture_report();
    report.results.pop_back();
    return {{"output/gcc.json", report}};
}

// Only verified cases; the median with the lowest and highest run; times in
// seconds, memory in bytes; the probes' counts under their own names.
TEST(Export, BmfShape) {
    EXPECT_EQ(suite::export_results(alpha_only(), "bmf"), R"json({
  "alpha/main": {
    "wall-time": {
      "value": 0.75,
      "lower_value": 0.5,
      "upper_value": 1.0
    },
    "cpu-time": {
      "value": 0.625,
      "lower_value": 0.375,
      "upper_value": 0.75
    },
    "median-peak-rss": {
      "value": 1048576.0,
      "lower_value": 1048576.0,
      "upper_value": 2097152.0
    },
    "involuntary-switches": {
      "value": 0.0,
      "lower_value": 0.0,
      "upper_value": 0.0
    },
    "major-faults": {
      "value": 0.0,
      "lower_value": 0.0,
      "upper_value": 0.0
    },
    "minor-faults": {
      "value": 200.0,
      "lower_value": 100.0,
      "upper_value": 300.0
    },
    "voluntary-switches": {
      "value": 0.0,
      "lower_value": 0.0,
      "upper_value": 0.0
    }
  }
}
)json");
}

// One entry per case and measure; the range is the MAD.
TEST(Export, CustomSmallerShape) {
    EXPECT_EQ(suite::export_results(alpha_only(), "custom-smaller"), R"json([
  {
    "name": "alpha/main wall-time",
    "unit": "s",
    "value": 0.75,
    "range": "±0.25",
    "extra": "3 runs, min 0.5, max 1, arguments: 10, on vm (Test CPU)"
  },
  {
    "name": "alpha/main cpu-time",
    "unit": "s",
    "value": 0.625,
    "range": "±0.125",
    "extra": "3 runs, min 0.375, max 0.75, arguments: 10, on vm (Test CPU)"
  },
  {
    "name": "alpha/main median-peak-rss",
    "unit": "bytes",
    "value": 1048576.0,
    "range": "±0",
    "extra": "3 runs, min 1048576, max 2097152, arguments: 10, on vm (Test CPU)"
  },
  {
    "name": "alpha/main involuntary-switches",
    "unit": "count",
    "value": 0.0,
    "range": "±0",
    "extra": "3 runs, min 0, max 0, arguments: 10, on vm (Test CPU)"
  },
  {
    "name": "alpha/main major-faults",
    "unit": "count",
    "value": 0.0,
    "range": "±0",
    "extra": "3 runs, min 0, max 0, arguments: 10, on vm (Test CPU)"
  },
  {
    "name": "alpha/main minor-faults",
    "unit": "count",
    "value": 200.0,
    "range": "±100",
    "extra": "3 runs, min 100, max 300, arguments: 10, on vm (Test CPU)"
  },
  {
    "name": "alpha/main voluntary-switches",
    "unit": "count",
    "value": 0.0,
    "range": "±0",
    "extra": "3 runs, min 0, max 0, arguments: 10, on vm (Test CPU)"
  }
]
)json");
}

// One iteration row per case, no aggregate rows; medians in milliseconds.
TEST(Export, GbenchShape) {
    EXPECT_EQ(suite::export_results(one_run(), "gbench"), R"json({
  "context": {
    "date": "2026-12-16T15:00:00Z",
    "host_name": "vm",
    "executable": "suite",
    "num_cpus": 2,
    "cpu_model": "Test CPU",
    "library_build_type": "release"
  },
  "benchmarks": [
    {
      "name": "alpha/main",
      "run_name": "alpha/main",
      "run_type": "iteration",
      "iterations": 1,
      "real_time": 750.0,
      "cpu_time": 625.0,
      "time_unit": "ms"
    },
    {
      "name": "gamma/x",
      "run_name": "gamma/x",
      "run_type": "iteration",
      "iterations": 1,
      "real_time": 125.0,
      "cpu_time": 125.0,
      "time_unit": "ms"
    }
  ]
}
)json");
}

// Every run, warm-ups and failed cases too, quoted where a cell needs it;
// memory in bytes, as the other shapes have it (KiB times 1024).
TEST(Export, CsvShape) {
    const std::string fixed = "vm (Test CPU),gcc,";
    EXPECT_EQ(suite::export_results(one_run(), "csv"),
              "machine,configuration,program,case,arguments,verified,kind,run,wall_s,user_s,sys_s,max_rss_bytes,"
              "involuntary_switches,major_faults,minor_faults,round,voluntary_switches\n" +
                  fixed + "alpha,main,10,yes,warm-up,1,2.0,1.0,0.5,524288,0,0,0,0,0\n" +
                  fixed + "alpha,main,10,yes,counted,1,0.5,0.25,0.125,1048576,0,0,100,0,0\n" +
                  fixed + "alpha,main,10,yes,counted,2,0.75,0.5,0.125,2097152,0,0,300,1,0\n" +
                  fixed + "alpha,main,10,yes,counted,3,1.0,0.5,0.25,1048576,0,0,200,2,0\n" +
                  fixed + "beta,main,\"a,b say \"\"hi\"\"\",no,warm-up,1,0.25,0.125,0.0,262144,0,0,0,0,0\n" +
                  fixed + "beta,main,\"a,b say \"\"hi\"\"\",no,counted,1,0.25,0.125,0.0,262144,0,0,0,0,0\n" +
                  fixed + "gamma,x,,yes,counted,1,0.125,0.0625,0.0625,4194304,0,0,0,0,0\n");
}

// Two configurations: every name says which one it is, so none repeats.
TEST(Export, NamesCarryTheConfigurationWhenThereAreSeveral) {
    std::vector<LoadedRun> runs = one_run();
    runs.push_back({"clang.json", suite::testing::scaled(suite::testing::fixture_report(), 0.5)});
    const auto doc = nlohmann::json::parse(suite::export_results(runs, "gbench"));
    std::vector<std::string> names;
    for (const auto& row : doc["benchmarks"]) {
        names.push_back(row["name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha/main@gcc", "gamma/x@gcc", "alpha/main@clang", "gamma/x@clang"}));
    EXPECT_EQ(doc["benchmarks"][2]["real_time"], 375.0);
    EXPECT_THROW(suite::export_results(runs, "xml"), std::invalid_argument);
}

// A reader of RFC 4180 text written here apart from the suite's writer: the
// records of the text, each a list of fields; a quoted field keeps commas,
// line breaks and doubled quotes as what they stand for.
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quoted && ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (ch == '"') {
            quoted = !quoted;
        } else if (!quoted && (ch == ',' || ch == '\n')) {
            record.push_back(field);
            field.clear();
            if (ch == '\n') {
                records.push_back(record);
                record.clear();
            }
        } else {
            field += ch;
        }
    }
    return records;
}

// Names that hold commas and quotes come back from every CSV the suite
// writes as they went in, each record as wide as the header. The host gets
// the quote mark that keeps a spreadsheet from reading it as a formula.
TEST(Export, EveryCsvReadsBackFieldForField) {
    suite::testing::TempDir dir;
    const std::string case_name = "ca|se,with \"q\"";
    auto report = suite::testing::fixture_report("@host,1");
    report.results[0].case_name = case_name;
    const std::string file = (dir.path() / "r.json").string();
    const std::string store = (dir.path() / "h.db").string();
    suite::write_report(report, file);
    ASSERT_EQ(suite::testing::suite_command({"history", "add", file, "--db", store}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::string machine;
    } commands[] = {{{"export", "--format", "csv", file}, "'@host,1 (Test CPU)"},
                    {{"history", "export", "--format", "csv", "--db", store}, "'@host,1"}};
    for (const auto& c : commands) {
        const auto r = suite::testing::suite_command(c.args);
        ASSERT_EQ(r.status, 0) << c.args[0] << "\n" << r.err;
        const auto records = csv_records(r.out);
        ASSERT_GE(records.size(), 2u) << r.out;
        const auto& header = records.front();
        const auto column = [&](const std::string& name) {
            return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        std::size_t alpha_rows = 0;
        for (const auto& record : records) {
            ASSERT_EQ(record.size(), header.size()) << c.args[0] << "\n" << r.out;
            if (record[column("program")] == "alpha") {
                EXPECT_EQ(record[column("case")], case_name) << c.args[0];
                EXPECT_EQ(record[column("machine")], c.machine) << c.args[0];
                ++alpha_rows;
            }
        }
        EXPECT_GE(alpha_rows, 1u) << c.args[0] << "\n" << r.out;
    }
}

// The memory figures under their names, through the suite itself, on runs
// that peaked at 100, 300 and 200 KiB: by hand, the exports' median-peak-rss
// is the median peak, 200 KiB = 204800 bytes, between the lowest (102400)
// and the highest (307200); the result file's peak_rss_kb, which other
// tools read, is the highest peak, 300.
TEST(Export, MemoryFiguresAreWhatTheirNamesSay) {
    suite::testing::TempDir dir;
    auto report = alpha_only().front().report;
    auto& samples = report.results.at(0).samples;
    ASSERT_EQ(samples.size(), 3u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i].max_rss_kb = std::vector<long>{100, 300, 200}[i];
    }
    const std::string file = (dir.path() / "r.json").string();
    const std::string merged = (dir.path() / "merged.json").string();
    suite::write_report(report, file);
    using nlohmann::json;
    const struct {
        std::vector<std::string> args;
        json::json_pointer figure;
        json expected;
    } cases[] = {
        {{"export", "--format", "bmf", file}, json::json_pointer("/alpha~1main/median-peak-rss"),
         {{"value", 204800.0}, {"lower_value", 102400.0}, {"upper_value", 307200.0}}},
        {{"export", "--format", "bmf", file}, json::json_pointer("/alpha~1main/peak-rss"), nullptr},
        {{"export", "--format", "custom-smaller", file}, json::json_pointer("/2/name"), "alpha/main median-peak-rss"},
        {{"export", "--format", "custom-smaller", file}, json::json_pointer("/2/value"), 204800.0},
        {{"merge", file, "-o", merged}, json::json_pointer("/runs/0/result/results/0/summary/peak_rss_kb"), 300},
    };
    for (const auto& c : cases) {
        const auto r = suite::testing::suite_command(c.args);
        ASSERT_EQ(r.status, 0) << c.args[0] << "\n" << r.err;
        const json doc = json::parse(c.args[0] == "merge" ? suite::testing::file_text(merged) : r.out);
        EXPECT_EQ(doc.contains(c.figure) ? doc.at(c.figure) : json(), c.expected) << c.args[0] << " " << c.figure.to_string();
    }
}

}  // namespace
