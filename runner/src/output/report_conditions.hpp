// The conditions of a run as the report lists them: one named row per
// condition, its value in words. What the machine did not say reads
// "unknown"; a setting the run did not use is left out, so that no row is
// blank.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/run_settings.hpp"

namespace suite {

struct NamedCondition {
    std::string name;
    std::string value;
};

// A field's value as text: a string as it is, a list joined by commas,
// null as "none", anything else as JSON.
std::string value_text(const nlohmann::json& j);

// A setting's value as value_text gives it; `fallback` when the file lacks it.
template <typename T>
std::string setting_text(const Setting<T>& setting, const std::string& fallback) {
    return setting.presence == Presence::absent ? fallback : value_text(setting_json(setting));
}

// The machine's conditions (metadata "conditions"), then the run's settings
// and any other field a result file may hold, from a run's metadata. The
// fields the report shows in their own places (machine, size, runs, build)
// are not among them.
std::vector<NamedCondition> named_conditions(const RunSettings& settings);

}  // namespace suite
