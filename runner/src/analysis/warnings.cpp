#include "analysis/warnings.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/summary.hpp"
#include "model/json_text.hpp"
#include "model/number_format.hpp"

namespace suite {

namespace {

using nlohmann::json;

json field(const json& j, const char* name) { return j.is_object() && j.contains(name) ? j[name] : json(nullptr); }

std::string shown(const json& value) { return value.is_string() ? value.get<std::string>() : json_text(value); }

}  // namespace

namespace {

// A load average is that of the minute before it was read: the runner reads
// one just before the first run and one just after the last, which counts
// that run's program. Before, one processor should be left for it. Empty
// when neither passed what the machine had.
std::string load_part(const json& conditions, double cpus) {
    std::vector<std::string> loads;
    for (const char* when : {"load_before", "load_after"}) {
        const bool before = std::string(when) == "load_before";
        const json load = field(conditions, when);
        if (load.is_array() && !load.empty() && load[0].is_number() && load[0].get<double>() > cpus - (before ? 1 : 0)) {
            loads.push_back(fixed(load[0].get<double>(), 2) + " over the minute " +
                            (before ? "before the first run" : "up to the end of the last run (that run included)"));
        }
    }
    if (loads.empty()) {
        return "";
    }
    return "load average " + joined(loads, " and ") + ", on " + fixed(cpus, 0) + " CPUs";
}

// The case whose runs waited longest for a processor, when they waited too
// long; empty otherwise.
std::string waiting_part(const RunReport& report) {
    std::string busiest;
    double worst = 0;
    for (const auto& r : report.results) {
        if (r.samples.empty()) {
            continue;
        }
        const CaseSummary s = summarize_case(r.samples);
        if (s.median_wall_per_cpu > worst) {
            worst = s.median_wall_per_cpu;
            busiest = r.program + "/" + r.case_name +
                      (report.configurations.size() > 1 ? " [" + r.configuration + "]" : "");
        }
    }
    if (worst <= busy_wall_per_cpu) {
        return "";
    }
    return "wall time was " + fixed(worst, 2) + " times the CPU time (median) in " + busiest;
}

// One warning for one cause: a high load and programs that waited for a
// processor are two signs of the same busy machine.
void busy_warning(const RunReport& report, const json& conditions, double cpus, std::vector<std::string>& warnings) {
    const std::string load = load_part(conditions, cpus);
    const std::string waiting = waiting_part(report);
    if (load.empty() && waiting.empty()) {
        return;
    }
    const std::string signs = load.empty() ? waiting : waiting.empty() ? load : load + "; " + waiting;
    warnings.push_back("busy machine: " + signs +
                       (waiting.empty() ? "; wall times may be inflated"
                                        : "; programs waited for a processor, so wall times are inflated"));
}

// Governor and boost are one cause, an untuned machine: one warning.
void tuning_warnings(const json& conditions, std::vector<std::string>& warnings) {
    std::vector<std::string> parts;
    const json governor = field(conditions, "governor");
    if (governor.is_string() && governor.get<std::string>() != "performance") {
        parts.push_back("frequency governor '" + governor.get<std::string>() +
                        "' (performance keeps the clock steady)");
    }
    if (field(conditions, "boost") == json(true)) {
        parts.push_back("boost/turbo is on (the clock varies with temperature and load)");
    }
    if (!parts.empty()) {
        warnings.push_back("untuned machine: " + joined(parts, "; "));
    }
    const json inherited = field(conditions, "inherited_env");
    if (inherited.is_array() && !inherited.empty()) {
        std::string names;
        for (const auto& e : inherited) {
            names += (names.empty() ? "" : " ") + shown(e);
        }
        warnings.push_back("inherited environment applies to every configuration: " + names);
    }
}

}  // namespace

std::vector<std::string> run_warnings(const RunReport& report) {
    std::vector<std::string> warnings;
    const json& m = report.metadata;
    const json conditions = field(m, "conditions");
    const double cpus = field(m, "logical_cpus").is_number() ? field(m, "logical_cpus").get<double>() : 1;
    busy_warning(report, conditions, cpus, warnings);
    tuning_warnings(conditions, warnings);
    return warnings;
}

namespace {

// What differs between the first file and each other one.
void difference_warnings(const std::vector<NamedReport>& files, std::vector<std::string>& warnings) {
    const json& first = files[0].report->metadata;
    auto differs = [&](const std::string& what, const json& a, const json& b, const std::string& b_name) {
        if (a != b) {
            warnings.push_back(what + " differs: " + files[0].name + " " + shown(a) + ", " + b_name + " " + shown(b));
        }
    };
    for (std::size_t i = 1; i < files.size(); ++i) {
        const json& other = files[i].report->metadata;
        for (const char* f : {"host", "cpu_model", "logical_cpus", "kernel", "size", "cpu_pin"}) {
            differs(f, field(first, f), field(other, f), files[i].name);
        }
        for (const char* f : {"governor", "boost", "smt", "aslr", "hypervisor", "cpus_online", "inherited_env"}) {
            differs(f, field(field(first, "conditions"), f), field(field(other, "conditions"), f), files[i].name);
        }
    }
}

}  // namespace

std::vector<std::string> condition_warnings(const std::vector<NamedReport>& files) {
    std::vector<std::string> warnings;
    if (files.size() > 1) {
        difference_warnings(files, warnings);
    }
    // The same warning about several files (the same untuned governor) is
    // said once, naming them all.
    std::vector<std::pair<std::string, std::vector<std::string>>> said;  // warning, files, in order
    for (const auto& f : files) {
        for (const auto& w : run_warnings(*f.report)) {
            auto it = std::find_if(said.begin(), said.end(), [&](const auto& s) { return s.first == w; });
            if (it == said.end()) {
                said.push_back({w, {f.name}});
            } else if (it->second.back() != f.name) {
                it->second.push_back(f.name);
            }
        }
    }
    for (const auto& s : said) {
        warnings.push_back(joined(s.second, ", ") + ": " + s.first);
    }
    return warnings;
}

}  // namespace suite
