// The exporters' exact shapes, on a fixture whose figures are checked by
// hand in result_fixture.hpp.
#include <gtest/gtest.h>

#include "result_fixture.hpp"
#include "results/exporters.hpp"

namespace {

using suite::LoadedRun;

std::vector<LoadedRun> one_run() { return {{"results/gcc.json", suite::testing::fixture_report()}}; }

// Only verified cases; the median with the lowest and highest run; times in
// seconds, memory in bytes.
TEST(Export, BmfShape) {
    EXPECT_EQ(suite::export_results(one_run(), "bmf"), R"json({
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
    "peak-rss": {
      "value": 1048576.0,
      "lower_value": 1048576.0,
      "upper_value": 2097152.0
    }
  },
  "gamma/x": {
    "wall-time": {
      "value": 0.125,
      "lower_value": 0.125,
      "upper_value": 0.125
    },
    "cpu-time": {
      "value": 0.125,
      "lower_value": 0.125,
      "upper_value": 0.125
    },
    "peak-rss": {
      "value": 4194304.0,
      "lower_value": 4194304.0,
      "upper_value": 4194304.0
    }
  }
}
)json");
}

// One entry per case and measure; the range is the MAD.
TEST(Export, CustomSmallerShape) {
    EXPECT_EQ(suite::export_results(one_run(), "custom-smaller"), R"json([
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
    "name": "alpha/main peak-rss",
    "unit": "bytes",
    "value": 1048576.0,
    "range": "±0",
    "extra": "3 runs, min 1048576, max 2097152, arguments: 10, on vm (Test CPU)"
  },
  {
    "name": "gamma/x wall-time",
    "unit": "s",
    "value": 0.125,
    "range": "±0",
    "extra": "1 run, min 0.125, max 0.125, on vm (Test CPU)"
  },
  {
    "name": "gamma/x cpu-time",
    "unit": "s",
    "value": 0.125,
    "range": "±0",
    "extra": "1 run, min 0.125, max 0.125, on vm (Test CPU)"
  },
  {
    "name": "gamma/x peak-rss",
    "unit": "bytes",
    "value": 4194304.0,
    "range": "±0",
    "extra": "1 run, min 4194304, max 4194304, on vm (Test CPU)"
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

// Every run, warm-ups and failed cases too, quoted where a cell needs it.
TEST(Export, CsvShape) {
    EXPECT_EQ(suite::export_results(one_run(), "csv"),
              "machine,configuration,program,case,arguments,verified,kind,run,max_rss_kb,sys_s,user_s,wall_s\n"
              "vm (Test CPU),gcc,alpha,main,10,yes,warm-up,1,512,0.5,1.0,2.0\n"
              "vm (Test CPU),gcc,alpha,main,10,yes,counted,1,1024,0.125,0.25,0.5\n"
              "vm (Test CPU),gcc,alpha,main,10,yes,counted,2,2048,0.125,0.5,0.75\n"
              "vm (Test CPU),gcc,alpha,main,10,yes,counted,3,1024,0.25,0.5,1.0\n"
              "vm (Test CPU),gcc,beta,main,\"a,b say \"\"hi\"\"\",no,warm-up,1,256,0.0,0.125,0.25\n"
              "vm (Test CPU),gcc,beta,main,\"a,b say \"\"hi\"\"\",no,counted,1,256,0.0,0.125,0.25\n"
              "vm (Test CPU),gcc,gamma,x,,yes,counted,1,4096,0.0625,0.0625,0.125\n");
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

}  // namespace
