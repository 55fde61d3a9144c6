// One run's figures as result files and exports hold them: a sample and its
// JSON form, read back with the same checks wherever a file is read.
#pragma once

#include <nlohmann/json.hpp>

#include "model/json_fields.hpp"
#include "model/result_model.hpp"

namespace suite {

// One run's figures as the file holds them; exporters read every field from here.
nlohmann::json to_json(const Sample& sample);

// A sample as written by to_json, its figures checked (times and counts not
// below zero, a peak of at least one KiB); throws naming the field. `index`
// is its round in a file of version 1, which had no rounds.
Sample sample_from(const Field& j, int index);

}  // namespace suite
