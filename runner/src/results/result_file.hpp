// The result file of `suite run --json`: every raw sample, the summaries and
// where the figures came from. The format is described in runner/FORMAT.md;
// any change to it bumps report_format_version.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/result_model.hpp"

namespace suite {

constexpr const char* report_format = "suite-run";
// The newest version this runner reads and writes. A file is written as
// version 2 unless one of its results was verified only within a tolerance:
// a reader of version 2 knows nothing of tolerances and would take such a
// result for exactly verified, so it must refuse the file instead.
constexpr int report_format_version = 3;
constexpr int exact_report_format_version = 2;

nlohmann::json to_json(const RunReport& report);
// One run's figures as the file holds them; exporters read every field from here.
nlohmann::json to_json(const Sample& sample);

// Throws std::runtime_error naming `origin` when the document is not a
// result file of a format version this runner reads. A version-1 file reads
// as one configuration named after its build folder.
RunReport report_from_json(const nlohmann::json& doc, const std::string& origin);

// A configuration's name when none is given: the build folder's name
// ("release" for build/release/), or "baseline" without one.
std::string configuration_name_for(const std::string& build_dir);

void write_report(const RunReport& report, const std::filesystem::path& path);
RunReport read_report(const std::filesystem::path& path);

}  // namespace suite
