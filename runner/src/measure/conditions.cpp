/*
 * Reads the machine's state from /proc and /sys and picks out the environment variables that can
 * alter how a program runs. machine_conditions gathers both into one record through small readers
 * that open their files afresh at each call. A source that cannot be read becomes a null setting,
 * except the hypervisor flag, which falls back to false.
 */
#include "measure/conditions.hpp"

#include <fstream>
#include <sstream>

#include "model/text_escape.hpp"

extern char** environ;

namespace suite {

namespace {

// The first line of a file, or nothing when it cannot be read.
bool first_line(const std::string& path, std::string& line) {
    std::ifstream in(path);
    // An empty file counts as unreadable, because getline extracts nothing; a blank first line
    // succeeds and leaves line empty.
    return static_cast<bool>(std::getline(in, line));
}

Setting<std::string> text_or_null(const std::string& path) {
    std::string line;
    return first_line(path, line) ? Setting<std::string>(utf8_escaped(line)) : Setting<std::string>::null();
}

Setting<bool> boost_state() {
    std::string line;
    if (first_line("/sys/devices/system/cpu/cpufreq/boost", line)) {
        return line == "1";
    }
    // This file has the opposite sense: 0 means turbo is allowed, so "0" gives true.
    if (first_line("/sys/devices/system/cpu/intel_pstate/no_turbo", line)) {
        return line == "0";
    }
    return Setting<bool>::null();
}

bool under_hypervisor() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) == 0) {
            // The added blank lets the flag match as a whole word even at the end of the line. The
            // first flags line decides for all processors.
            return (line + " ").find(" hypervisor ") != std::string::npos;
        }
    }
    return false;
}

}  // namespace

bool changes_behaviour(const std::string& name) {
    for (const char* prefix : {"LD_", "MALLOC_", "GLIBC_TUNABLES", "MIMALLOC_", "TCMALLOC_", "ASAN_", "UBSAN_",
                               "LSAN_", "MSAN_", "TSAN_"}) {
        // Matches at the start only: LD_PRELOAD counts, OLD_PATH does not.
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
        if (changes_behaviour(entry.substr(0, entry.find('=')))) {
            // Recorded as text a result file can hold, whatever bytes the value has.
            found.push_back(utf8_escaped(entry));
        }
    }
    return found;
}

Setting<std::vector<double>> load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    if (!(in >> one >> five >> fifteen)) {
        return Setting<std::vector<double>>::null();
    }
    return std::vector<double>{one, five, fifteen};
}

MachineConditions machine_conditions() {
    std::string aslr;
    // Only digits may reach std::stol below, which throws on text that is no number.
    const bool aslr_known = first_line("/proc/sys/kernel/randomize_va_space", aslr) && !aslr.empty() &&
                            aslr.find_first_not_of("0123456789") == std::string::npos;
    const Setting<std::string> smt_active = text_or_null("/sys/devices/system/cpu/smt/active");
    MachineConditions c;
    c.governor = text_or_null("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
    c.boost = boost_state();
    c.smt = smt_active.given() ? Setting<bool>(smt_active.value == "1") : Setting<bool>::null();
    c.aslr = aslr_known ? Setting<long>(std::stol(aslr)) : Setting<long>::null();
    c.hypervisor = under_hypervisor();
    c.cpus_online = text_or_null("/sys/devices/system/cpu/online");
    c.inherited_env = behaviour_changing_environment();
    return c;
}

}  // namespace suite
