// The heap probe of `suite run --measure heap`: the runner's side of
// libsuite-heap-counter.so (heap_counter/heap_counter.cpp), which a run
// preloads and which writes its figures to a report file at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/result_model.hpp"

namespace suite {

// libsuite-heap-counter.so beside the launcher.
std::string heap_counter_path(const std::string& launcher_path);

// Environment overrides for a run with the counter: the run's own overrides,
// then LD_PRELOAD with the counter in front of whatever the run preloads
// already (an override's LD_PRELOAD, else the inherited one), the report
// file and the block sizes to count apart.
std::vector<std::string> with_heap_counter(const std::vector<std::string>& overrides, const std::string& library,
                                           const std::string& report_path, const std::vector<std::uint64_t>& watch);

// Reads the counter's report. Throws std::runtime_error when the text is not
// a complete report.
HeapTraffic parse_heap_report(const std::string& text);

}  // namespace suite
