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

// The runner's own program takes one processor; before the run there
// should be one left for it, after it the load includes it.
void load_warnings(const json& conditions, double cpus, std::vector<std::string>& warnings) {
    for (const char* when : {"load_before", "load_after"}) {
        const bool before = std::string(when) == "load_before";
        const json load = field(conditions, when);
        if (load.is_array() && !load.empty() && load[0].is_number() && load[0].get<double>() > cpus - (before ? 1 : 0)) {
            warnings.push_back("busy machine: load average " + fixed(load[0].get<double>(), 2) + " " +
                               (before ? "before" : "after") + " the run on " + fixed(cpus, 0) + " CPUs");
        }
    }
}

// The case whose runs waited longest for a processor, when they waited too long.
void waiting_warning(const RunReport& report, std::vector<std::string>& warnings) {
    std::string busiest;
    double worst = 0;
    for (const auto& r : report.results) {
        if (r.samples.empty()) {
            continue;
        }
        const CaseSummary s = summarize(r.samples);
        if (s.median_wall_per_cpu > worst) {
            worst = s.median_wall_per_cpu;
            busiest = r.program + "/" + r.case_name +
                      (report.configurations.size() > 1 ? " [" + r.configuration + "]" : "");
        }
    }
    if (worst > busy_wall_per_cpu) {
        warnings.push_back("busy machine: wall time was " + fixed(worst, 2) + " times the CPU time (median) in " +
                           busiest + "; programs waited for a processor, so wall times are inflated");
    }
}

void tuning_warnings(const json& conditions, std::vector<std::string>& warnings) {
    const json governor = field(conditions, "governor");
    if (governor.is_string() && governor.get<std::string>() != "performance") {
        warnings.push_back("untuned machine: frequency governor '" + governor.get<std::string>() +
                           "' (performance keeps the clock steady)");
    }
    if (field(conditions, "boost") == json(true)) {
        warnings.push_back("untuned machine: boost/turbo is on (the clock varies with temperature and load)");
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
    load_warnings(conditions, cpus, warnings);
    waiting_warning(report, warnings);
    tuning_warnings(conditions, warnings);
    return warnings;
}

std::vector<std::string> condition_warnings(const std::vector<NamedReport>& files) {
    std::vector<std::string> warnings;
    if (files.size() > 1) {
        const json& first = files[0].report->metadata;
        auto differs = [&](const std::string& what, const json& a, const json& b, const std::string& b_name) {
            if (a != b) {
                warnings.push_back(what + " differs: " + files[0].name + " " + shown(a) + ", " + b_name + " " +
                                   shown(b));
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
    for (const auto& f : files) {
        for (const auto& w : run_warnings(*f.report)) {
            warnings.push_back(f.name + ": " + w);
        }
    }
    return warnings;
}

}  // namespace suite
