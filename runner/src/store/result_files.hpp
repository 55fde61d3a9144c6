// Reading result files of either kind, a run's or a merged one, into the
// runs they hold (model/result_set.hpp), and writing a merged file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/result_set.hpp"

namespace suite {

constexpr const char* merged_format = "suite-merged";
constexpr int merged_format_version = 1;

// A result file of either kind. Throws std::runtime_error naming the file
// and the reason (the system's for a file that cannot be opened).
std::vector<LoadedRun> read_runs(const std::filesystem::path& path);
// Every file in order, their runs one after another.
std::vector<LoadedRun> read_runs(const std::vector<std::string>& paths);

nlohmann::json merged_to_json(const std::vector<LoadedRun>& runs);

}  // namespace suite
