// `suite run --resume FILE`: continuing a run that was killed, from the
// journal beside its result file (store/journal.hpp). The continued run
// must be the same run: the same options, seed and configurations, and the
// same builds, or its result file would mix two experiments.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "run/run_suite.hpp"
#include "model/result_model.hpp"

namespace suite {

// The options a continued run repeats (not those of its display: --quiet,
// --faults), with the seed the run used.
nlohmann::json options_json(const RunOptions& o, std::uint64_t seed);

// The options of the run the journal started; throws std::invalid_argument
// listing every option given in `given` (that is, not at its default) that
// differs from the journal's.
RunOptions resumed_options(const RunOptions& given, const nlohmann::json& recorded);

// Throws std::invalid_argument naming the first configuration whose name,
// environment or build (binaries_id) differs from the journal's.
void check_same_configurations(const std::vector<Configuration>& recorded, const std::vector<Configuration>& now);

}  // namespace suite
