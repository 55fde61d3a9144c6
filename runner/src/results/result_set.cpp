/*
 * Loads runs from result files, single or merged, and flattens them into entries that reports can
 * go through. read_runs accepts either kind and hands each run to report_from_json for checking;
 * merged_to_json writes the merged form that it reads back. entries_of then labels every case
 * result with its machine and run.
 */
#include "results/result_set.hpp"

#include <map>
#include <stdexcept>

#include "results/result_file.hpp"

namespace suite {

namespace {

using nlohmann::json;

// A missing field and one that is not a string both read as empty, so odd metadata does not stop a
// report.
std::string text_field(const json& j, const char* field) {
    return j.contains(field) && j[field].is_string() ? j[field].get<std::string>() : std::string();
}

}  // namespace

std::vector<LoadedRun> read_runs(const std::filesystem::path& path) {
    const json doc = parse_result_file(path);
    const std::string name = path.string();
    if (!doc.is_object() || doc.value("format", std::string()) != merged_format) {
        // Anything not marked as merged is treated as a single run, which leaves it to
        // report_from_json to refuse foreign documents.
        return {{name, report_from_json(doc, name)}};
    }
    if (doc.value("format_version", 0) != merged_format_version) {
        throw std::runtime_error(name + ": merged format version " + std::to_string(doc.value("format_version", 0)) +
                                 " is not supported (this runner reads version " +
                                 std::to_string(merged_format_version) + ")");
    }
    std::vector<LoadedRun> runs;
    try {
        for (const auto& r : doc.at("runs")) {
            const std::string source = r.at("source").get<std::string>();
            // The run keeps its recorded source as origin, so merging again preserves it; only
            // error messages also name the merged file.
            runs.push_back({source, report_from_json(r.at("result"), name + ": " + source)});
        }
    } catch (const json::exception& e) {
        throw std::runtime_error(name + ": " + e.what());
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
        // Each run is written as a complete result document with its own format version.
        list.push_back({{"source", r.origin}, {"result", to_json(r.report)}});
    }
    return {{"format", merged_format}, {"format_version", merged_format_version}, {"runs", list}};
}

std::string machine_of(const RunReport& run) {
    const std::string host = text_field(run.metadata, "host");
    const std::string cpu = text_field(run.metadata, "cpu_model");
    return (host.empty() ? "unknown host" : host) + (cpu.empty() ? "" : " (" + cpu + ")");
}

json build_identity(const RunReport& run, const CaseResult& /*result*/) {
    return {{"build", run.metadata.value("build", json::object())}, {"env", run.metadata.value("env", json::array())}};
}

// The entries hold pointers into runs, so the vector must outlive them and must not be resized
// meanwhile.
std::vector<Entry> entries_of(const std::vector<LoadedRun>& runs) {
    // Name each run after its file, numbering names that repeat.
    std::vector<std::string> labels;
    std::map<std::string, int> seen;
    for (const auto& r : runs) {
        const std::string stem = std::filesystem::path(r.origin).stem().string();
        // A new stem starts at zero, so a/run.json and b/run.json become "run" and "run (2)".
        const int n = ++seen[stem];
        labels.push_back(n == 1 ? stem : stem + " (" + std::to_string(n) + ")");
    }
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (const auto& result : runs[i].report.results) {
            entries.push_back({&runs[i], &result, machine_of(runs[i].report), labels[i]});
        }
    }
    return entries;
}

}  // namespace suite
