/*
 * Reads the kernel's perf_event_paranoid level and turns the launcher's raw counter values into
 * named readings, each holding either its figures or the reason why there are none.
 */
#include "measure/counter_probe.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace suite {

std::optional<int> perf_event_paranoid() {
    std::ifstream in("/proc/sys/kernel/perf_event_paranoid");
    int level = 0;
    // One test covers a missing file and unreadable content, so level 0 stays distinct from none.
    if (in >> level) {
        return level;
    }
    return std::nullopt;
}

std::vector<CounterReading> counters_from_reply(const launch::CounterValue (&values)[launch::counter_count],
                                                std::optional<int> paranoid) {
    std::vector<CounterReading> readings;
    for (int i = 0; i < launch::counter_count; ++i) {
        const launch::CounterValue& v = values[i];
        CounterReading r;
        r.name = launch::counter_names[i];
        r.available = v.opened != 0;
        if (r.available) {
            r.value = v.value;
            r.enabled_ns = v.enabled_ns;
            r.running_ns = v.running_ns;
        } else if (v.error_number == ENODATA) {
            // ENODATA stands for a program that never ran, where the paranoid level would explain
            // nothing.
            r.unavailable = "the program did not start";
        } else {
            r.unavailable = "errno " + std::to_string(v.error_number) + " (" + std::strerror(v.error_number) +
                            "), perf_event_paranoid " + (paranoid ? std::to_string(*paranoid) : "missing");
        }
        readings.push_back(r);
    }
    return readings;
}

}  // namespace suite
