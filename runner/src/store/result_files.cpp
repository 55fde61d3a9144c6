/*
 * Loads runs from a path by trying a journal first, then parsing JSON that is either a single
 * result or a merged file. While the JSON is parsed, a SampleCollector takes out the samples, and
 * report_from_json later joins them to their run by index. merged_to_json writes the shape that
 * the merged branch reads back.
 */
#include "store/result_files.hpp"

#include <map>
#include <stdexcept>

#include "model/json_text.hpp"
#include "model/json_fields.hpp"
#include "store/journal.hpp"
#include "store/result_file.hpp"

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
    const json doc = read_json_file(path, samples.taker());
    // The contains test must come first: on a const json, operator[] with an absent key is
    // undefined. Anything not marked as merged, even a non-object, goes to report_from_json, which
    // throws if it is no result file.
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
    // k must stay the position in the file's "runs", since the samples were collected under that
    // index.
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string source = items[k]["source"].string();
        runs.push_back({source, report_from_json(items[k]["result"].value(), name + ": " + source, samples.of_run(k))});
    }
    return runs;
}

std::vector<LoadedRun> read_runs(const std::vector<std::string>& paths) {
    std::vector<LoadedRun> all;
    for (const auto& p : paths) {
        // The returned temporary lives until the loop ends, so its runs can be moved out.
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

}  // namespace suite
