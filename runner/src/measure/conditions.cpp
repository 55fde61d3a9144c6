/*
 * Gathers, as JSON, the machine settings and environment variables that can shift a measurement,
 * read from /proc, /sys and the process's own environment. machine_conditions combines the small
 * readers into one object, where a setting that cannot be read becomes null rather than an error.
 * load_average stands apart, as a snapshot for the caller to take when it needs one.
 */
#include "measure/conditions.hpp"

#include <fstream>
#include <sstream>

#include "model/text_escape.hpp"

extern char** environ;

namespace suite {

namespace {

using nlohmann::json;

// The first line of a file, or nothing when it cannot be read.
bool first_line(const std::string& path, std::string& line) {
    std::ifstream in(path);
    return static_cast<bool>(std::getline(in, line));
}

json text_or_null(const std::string& path) {
    std::string line;
    return first_line(path, line) ? json(utf8_escaped(line)) : json(nullptr);
}

json boost_state() {
    std::string line;
    // The two files have opposite senses: boost holds 1 when boosting is on, no_turbo holds 0. The
    // first that can be read decides.
    if (first_line("/sys/devices/system/cpu/cpufreq/boost", line)) {
        return line == "1";
    }
    if (first_line("/sys/devices/system/cpu/intel_pstate/no_turbo", line)) {
        return line == "0";
    }
    return nullptr;
}

bool under_hypervisor() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) == 0) {
            // The added space lets the flag match as a whole word even at the end of the line.
            // Only the first flags line is looked at.
            return (line + " ").find(" hypervisor ") != std::string::npos;
        }
    }
    return false;
}

}  // namespace

bool changes_behaviour(const std::string& name) {
    for (const char* prefix : {"LD_", "MALLOC_", "GLIBC_TUNABLES", "MIMALLOC_", "TCMALLOC_", "ASAN_", "UBSAN_",
                               "LSAN_", "MSAN_", "TSAN_"}) {
        if (name.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> behaviour_changing_environment() {
    std::vector<std::string> found;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without '=' is tested whole, as find then returns npos.
        if (changes_behaviour(entry.substr(0, entry.find('=')))) {
            // Recorded as text a result file can hold, whatever bytes the value has.
            found.push_back(utf8_escaped(entry));
        }
    }
    return found;
}

json load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    if (!(in >> one >> five >> fifteen)) {
        return nullptr;
    }
    return json::array({one, five, fifteen});
}

json machine_conditions() {
    std::string aslr;
    // Only digits are let through, because std::stol below would throw on other text.
    const bool aslr_known = first_line("/proc/sys/kernel/randomize_va_space", aslr) && !aslr.empty() &&
                            aslr.find_first_not_of("0123456789") == std::string::npos;
    const json smt_active = text_or_null("/sys/devices/system/cpu/smt/active");
    return {{"governor", text_or_null("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor")},
            {"boost", boost_state()},
            {"smt", smt_active.is_null() ? json(nullptr) : json(smt_active.get<std::string>() == "1")},
            {"aslr", aslr_known ? json(std::stol(aslr)) : json(nullptr)},
            {"hypervisor", under_hypervisor()},
            {"cpus_online", text_or_null("/sys/devices/system/cpu/online")},
            {"inherited_env", behaviour_changing_environment()}};
}

}  // namespace suite
