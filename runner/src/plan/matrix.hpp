// A matrix of configurations: each --matrix option is an axis, a setting
// with its values, and the run measures every combination, each named after
// the values in which it differs from the others ("g++-O2", "clang++-O3").
#pragma once

#include <string>
#include <vector>

#include "plan/configuration.hpp"

namespace suite {

// One axis: an item of a configuration (build.KEY or an environment
// variable, as in --config) and its values, in order.
struct MatrixAxis {
    std::string key;  // "build.cxx", "LD_PRELOAD"
    std::vector<std::string> values;
};

// "build.cxx=g++,clang++" or "LD_PRELOAD=/a.so,": values split at commas
// outside quotes (write "-Wl,-z,now" in quotes), an empty value being the
// default (no flags, the variable unset... see expand_matrix). A bare recipe
// key (cxx=...) is refused, naming build.cxx: in --config it would be an
// environment variable. Throws std::invalid_argument.
MatrixAxis parse_matrix_axis(const std::string& text);

// The same from the setting and its values as given apart (the
// configurations file's "matrix"); `where` names it in messages.
MatrixAxis matrix_axis(const std::string& key, std::vector<std::string> values, const std::string& where);

// Every combination of the axes, the first axis varying slowest; an empty
// environment value leaves the variable out. Each is named after its values
// on the axes with more than one (all axes when none has), joined with '-'
// (a value starting with '-' joins as it is): "g++-O2". Throws
// std::invalid_argument when two combinations get the same name.
std::vector<ConfigurationSpec> expand_matrix(const std::vector<MatrixAxis>& axes);

// The part of a configuration's name that a value of the axis gives: a
// path's last component, flags without blanks, "default" for an empty one,
// and every character outside letters, digits and "._+-" as '_'.
std::string matrix_value_name(const std::string& key, const std::string& value);

// Moves the configuration named `baseline` first (the first is the
// baseline); refuses a name that is none of them. Empty: as they are.
void put_baseline_first(std::vector<ConfigurationSpec>& configs, const std::string& baseline);

}  // namespace suite
