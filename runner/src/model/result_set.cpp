/*
 * Flattens loaded runs into one list of entries, each carrying its machine text and a label for
 * its configuration. The entries hold pointers into the given runs, so that vector must outlive
 * them and must not reallocate.
 */
#include "model/result_set.hpp"

#include <filesystem>
#include <map>

#include "model/json_fields.hpp"

namespace suite {

using nlohmann::json;

std::string machine_of(const RunReport& run) {
    const std::string host = run.metadata.host.value_or("");
    const std::string cpu = run.metadata.cpu_model.value_or("");
    return (host.empty() ? "unknown host" : host) + (cpu.empty() ? "" : " (" + cpu + ")");
}

json build_identity(const RunReport& run, const CaseResult& result) {
    const Configuration* c = run.find_configuration(result.configuration);
    // An unlisted name is stored under a key of its own, so it cannot equal the identity of a
    // listed build.
    if (c == nullptr) {
        return {{"configuration", result.configuration}};
    }
    return {{"build", c->build}, {"env", c->env}};
}

std::vector<Entry> entries_of(const std::vector<LoadedRun>& runs) {
    std::vector<Entry> entries;
    std::map<std::string, int> seen;
    std::map<std::pair<const LoadedRun*, std::string>, std::string> labels;
    for (const auto& run : runs) {
        const std::string stem = std::filesystem::path(run.origin).stem().string();
        for (const auto& result : run.report.results) {
            std::string& label = labels[{&run, result.configuration}];
            if (label.empty()) {
                label = runs.size() == 1                         ? result.configuration
                        : run.report.configurations.size() <= 1 ? stem
                                                                 : stem + ":" + result.configuration;
                // The count is kept per unnumbered label: a/gcc.json and b/gcc.json, with one
                // configuration each, become "gcc" and "gcc (2)". Later results of the same run
                // and configuration reuse the stored label.
                const int n = ++seen[label];
                label += n == 1 ? "" : " (" + std::to_string(n) + ")";
            }
            entries.push_back({&run, &result, run.report.find_configuration(result.configuration),
                               machine_of(run.report), label});
        }
    }
    return entries;
}

}  // namespace suite
