#include "analysis/warnings.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/summary.hpp"
#include "model/json_text.hpp"
#include "model/number_format.hpp"

namespace suite {

namespace {

using nlohmann::json;

std::string shown(const json& value) { return value.is_string() ? value.get<std::string>() : json_text(value); }

}  // namespace

namespace {

// A load average is that of the minute before it was read: the runner reads
// one just before the first run and one just after the last, which counts
// that run's program. Before, one processor should be left for it. Empty
// when neither passed what the machine had.
std::string load_part(const MachineConditions& conditions, double cpus) {
    std::vector<std::string> loads;
    for (const bool before : {true, false}) {
        const auto* load = (before ? conditions.load_before : conditions.load_after).get();
        if (load != nullptr && !load->empty() && load->front() > cpus - (before ? 1 : 0)) {
            loads.push_back(fixed(load->front(), 2) + " over the minute " +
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
void busy_warning(const RunReport& report, const MachineConditions& conditions, double cpus, std::vector<std::string>& warnings) {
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
void tuning_warnings(const MachineConditions& conditions, std::vector<std::string>& warnings) {
    std::vector<std::string> parts;
    const std::string* governor = conditions.governor.get();
    if (governor != nullptr && *governor != "performance") {
        parts.push_back("frequency governor '" + *governor + "' (performance keeps the clock steady)");
    }
    if (conditions.boost.value_or(false)) {
        parts.push_back("boost/turbo is on (the clock varies with temperature and load)");
    }
    if (!parts.empty()) {
        warnings.push_back("untuned machine: " + joined(parts, "; "));
    }
    const auto* inherited = conditions.inherited_env.get();
    if (inherited != nullptr && !inherited->empty()) {
        const std::string names = joined(*inherited, " ");
        warnings.push_back("inherited environment applies to every configuration: " + names);
    }
}

}  // namespace

std::vector<std::string> run_warnings(const RunReport& report) {
    std::vector<std::string> warnings;
    const RunSettings& m = report.metadata;
    const MachineConditions conditions = m.conditions.value_or({});
    const double cpus = static_cast<double>(m.logical_cpus.value_or(1));
    busy_warning(report, conditions, cpus, warnings);
    tuning_warnings(conditions, warnings);
    return warnings;
}

namespace {

// What differs between the first file and each other one.
void difference_warnings(const std::vector<NamedReport>& files, std::vector<std::string>& warnings) {
    const RunSettings& first = files[0].report->metadata;
    for (std::size_t i = 1; i < files.size(); ++i) {
        const RunSettings& other = files[i].report->metadata;
        auto differs = [&](const char* what, const auto& a, const auto& b) {
            const json one = setting_json(a), another = setting_json(b);
            if (one != another) {
                warnings.push_back(std::string(what) + " differs: " + files[0].name + " " + shown(one) + ", " +
                                   files[i].name + " " + shown(another));
            }
        };
        differs("host", first.host, other.host);
        differs("cpu_model", first.cpu_model, other.cpu_model);
        differs("logical_cpus", first.logical_cpus, other.logical_cpus);
        differs("kernel", first.kernel, other.kernel);
        differs("size", first.size, other.size);
        differs("cpu_pin", first.cpu_pin, other.cpu_pin);
        // Every condition of the machine; not the loads, which each run
        // measures around itself.
        for_each_setting_field(
            [&](const SettingField& f, const auto& a, const auto& b) {
                if (std::string(f.key).rfind("load_", 0) != 0) {
                    differs(f.key, a, b);
                }
            },
            first.conditions.value_or({}), other.conditions.value_or({}));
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
