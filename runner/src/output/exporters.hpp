// `suite export`: the results in the shapes that other tools read. Each is a
// function from the result model to text:
//   bmf             {"<program>/<case>": {"<measure>": {"value", "lower_value", "upper_value"}}}
//                   median, and the lowest and highest run
//   custom-smaller  [{"name", "unit", "value", "range", "extra"}], one per case and measure,
//                   the median with "±MAD" as its range
//   gbench          {"context", "benchmarks": [one "iteration" row per case, times in ms]}
//   csv             one row per run (warm-ups too) with every figure the run measured, under
//                   the result file's names but for the peak memory: max_rss_bytes
// Times are in seconds and memory in bytes unless the shape fixes a unit.
// Only verified cases are exported, except in csv, which marks them.
// When the input holds more than one configuration, case names get
// "@<configuration>" so that no two rows share a name.
#pragma once

#include <string>
#include <vector>

#include "model/text_sink.hpp"
#include "model/result_set.hpp"
#include "output/format_table.hpp"

namespace suite {

// Writes the entries (the runs' results, by case) to the sink; `runs` for
// what a shape says of the run as a whole.
using ResultsWriter = void (*)(const std::vector<LoadedRun>& runs, const std::vector<Entry>& entries,
                               const TextSink& sink);

// The formats of `suite export`. A new one is a row here and its writer in
// exporters.cpp: option parsing, --help and the refusal of an unknown name
// all read this table.
const FormatTable<ResultsWriter>& export_formats();

// Throws std::invalid_argument for a format not in export_formats(). The
// text goes to `sink` in parts: csv, a row a run, never whole.
void export_results(const std::vector<LoadedRun>& runs, const std::string& format, const TextSink& sink);
std::string export_results(const std::vector<LoadedRun>& runs, const std::string& format);

}  // namespace suite
