// The result file of `suite run --json`: every raw sample, the summaries and
// where the figures came from. The format is described in runner/FORMAT.md;
// any change to it bumps report_format_version.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_fields.hpp"
#include "model/result_model.hpp"
#include "model/sample_json.hpp"

namespace suite {

constexpr const char* report_format = "suite-run";
// The newest version this runner reads and writes. A file is written with
// the lowest version whose readers read it right, so that older runners
// still read every file they would not misread:
// - 2 when no case was verified only within a tolerance, and every case ran;
// - 3 when one was: a reader of version 2 knows nothing of tolerances and
//   would take such a result for exactly verified, so it must refuse the file;
// - 4 when a case was not run: the summary's `failed` counts only the cases
//   that ran and failed, and `not_run` the others, where a reader of version
//   3 or below takes `failed` for every case not verified. (The `not_run`
//   count alone, 0 in the other files, is a field such a reader ignores.)
constexpr int report_format_version = 4;
constexpr int tolerance_report_format_version = 3;
constexpr int exact_report_format_version = 2;

// Without samples, every result's "warmups" and "samples" are empty: for a
// writer that adds them one at a time (report_text).
nlohmann::json to_json(const RunReport& report, bool with_samples = true);

// Samples turned into the model while the file was read (SampleCollector),
// by the index of their result and their list.
enum class SampleList { warmups, samples };
using TakenSamples = std::map<std::pair<std::size_t, SampleList>, std::vector<Sample>>;

// Throws std::runtime_error naming `origin` when the document is not a
// result file of a format version this runner reads. A version-1 file reads
// as one configuration named after its build folder. The samples in `taken`
// stand for those missing from the document.
RunReport report_from_json(const nlohmann::json& doc, const std::string& origin, TakenSamples* taken = nullptr);

// Reads the samples of a result file, or of every run of a merged one, as
// the parser completes each, so that a file of a million runs is held as a
// million Samples and never as a million JSON objects (read_json_file's
// taker). Refuses a sample naming its place: "r.json: results[3].samples[7].wall_s: ...".
class SampleCollector {
public:
    explicit SampleCollector(std::string origin);
    JsonTaker taker();
    // Those of the run at this index of a merged file's runs (0 for a result file).
    TakenSamples* of_run(std::size_t run);

private:
    bool take(const JsonPlace& place, const nlohmann::json& value);

    std::string origin_;
    std::string format_;  // the document's top-level "format", once read
    std::vector<TakenSamples> runs_;
};

// A configuration's name when none is given: the build folder's name
// ("release" for build/release/), or "baseline" without one.
std::string configuration_name_for(const std::string& build_dir);

void write_report(const RunReport& report, const std::filesystem::path& path);
RunReport read_report(const std::filesystem::path& path);

}  // namespace suite
