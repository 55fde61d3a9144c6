// The counter probe of `suite run --measure counters`: the launcher opens the
// performance counters for the program (see launch_protocol.hpp); this turns
// its answer into the result model's readings.
#pragma once

#include <optional>
#include <vector>

#include "measure/launch_protocol.hpp"
#include "model/result_model.hpp"

namespace suite {

// /proc/sys/kernel/perf_event_paranoid, or nothing where the kernel has no
// performance events.
std::optional<int> perf_event_paranoid();

// One reading per counter, in the launcher's order. A counter that did not
// open is unavailable with its errno, the error's text and the paranoid level.
std::vector<CounterReading> counters_from_reply(const launch::CounterValue (&values)[launch::counter_count],
                                                std::optional<int> paranoid);

}  // namespace suite
