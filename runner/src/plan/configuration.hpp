// Configurations: the ways of running the programs that one `suite run`
// measures side by side (a build directory and environment overrides each).
// Given on the command line as --config 'NAME: ITEM ...' or in a small JSON
// file for matrices used again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace suite {

struct ConfigurationSpec {
    std::string name;
    std::string build_dir;         // empty: the run's default build
    std::vector<std::string> env;  // NAME=VALUE overrides
};

// "NAME" or "NAME: ITEM ITEM ...", items separated by blanks: an item
// NAME=VALUE (a valid variable name before the '=') is an environment
// override, any other item the build directory (at most one; write ./DIR for
// a folder whose name looks like an assignment). Throws std::invalid_argument.
ConfigurationSpec parse_configuration(const std::string& text);

// {"configurations": [{"name": "...", "build_dir": "...", "env": ["NAME=VALUE", ...]}, ...]};
// a relative build_dir is taken from the file's folder, so that a matrix
// kept beside the sources works from anywhere. Throws std::runtime_error
// naming the file.
std::vector<ConfigurationSpec> load_configuration_file(const std::filesystem::path& path);

// Names are unique, non-empty and made of letters, digits and "._+-".
void check_configurations(const std::vector<ConfigurationSpec>& configs);

// Throws std::invalid_argument unless `entry` is NAME=VALUE with a valid
// variable name; `option` names where it came from in the message.
void check_env_entry(const std::string& entry, const std::string& option);

}  // namespace suite
