/*
 * Loads saved results as a flat list of runs and prepares that list for merging and reporting. A
 * path may hold a journal, a single result or a merged file; read_runs tells them apart and gives
 * each run an origin: the path or, in a merged file, the recorded source. merged_to_json writes
 * the origin back as the source, so merging a merged file keeps the first names. entries_of makes
 * one entry per case result, with pointers into the list, which must therefore outlive the entries
 * and not be changed meanwhile.
 */
#include "output/result_set.hpp"

#include <map>
#include <stdexcept>

#include "model/json_text.hpp"
#include "model/json_fields.hpp"
#include "output/journal.hpp"
#include "output/result_file.hpp"

namespace suite {

namespace {

using nlohmann::json;

}  // namespace

std::vector<LoadedRun> read_runs(const std::filesystem::path& path) {
    const std::string name = path.string();
    // Each run moved in, never listed in braces: an initializer list would
    // copy every run of the file once more (a second 120 MB for 10^6 runs).
    std::vector<LoadedRun> runs;
    if (auto journal = read_journal_report(path)) {
        runs.push_back({name, std::move(*journal)});  // the cases it holds
        return runs;
    }
    SampleCollector samples(name);
    // The collector takes part in the parse, and each run's samples are then fetched from it by
    // position: 0 for a plain result, k for item k of a merged file.
    const json doc = read_json_file(path, samples.taker());
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != merged_format) {
        runs.push_back({name, report_from_json(doc, name, samples.of_run(0))});
        return runs;
    }
    const Field top(doc, name);
    const Field version = top["format_version"];
    if (version.value() != merged_format_version) {
        version.fail("merged format version " + json_text(version.value()) + " is not supported (this runner reads version " +
                     std::to_string(merged_format_version) + ")");
    }
    const auto items = top["runs"].array();
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string source = items[k]["source"].string();
        runs.push_back({source, report_from_json(items[k]["result"].value(), name + ": " + source, samples.of_run(k))});
    }
    return runs;
}

std::vector<LoadedRun> read_runs(const std::vector<std::string>& paths) {
    std::vector<LoadedRun> all;
    for (const auto& p : paths) {
        for (auto& run : read_runs(std::filesystem::path(p))) {
            all.push_back(std::move(run));
        }
    }
    return all;
}

json merged_to_json(const std::vector<LoadedRun>& runs) {
    json list = json::array();
    for (const auto& r : runs) {
        list.push_back({{"source", r.origin}, {"result", to_json(r.report)}});
    }
    return {{"format", merged_format}, {"format_version", merged_format_version}, {"runs", list}};
}

std::string machine_of(const RunReport& run) {
    const std::string host = run.metadata.host.value_or("");
    const std::string cpu = run.metadata.cpu_model.value_or("");
    return (host.empty() ? "unknown host" : host) + (cpu.empty() ? "" : " (" + cpu + ")");
}

// A configuration the run does not list is identified by its name, under a key of its own, so it
// never equals one identified by build and environment.
json build_identity(const RunReport& run, const CaseResult& result) {
    const Configuration* c = run.find_configuration(result.configuration);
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
                // Counted before the suffix is added: x.json from two directories gives "x" and "x
                // (2)". Later results of the same run and configuration find their label already
                // made.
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
