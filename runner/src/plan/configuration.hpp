// Configurations: the ways of running the programs that one `suite run`
// measures side by side (a build directory, or a recipe the suite builds
// itself, and environment overrides each). Given on the command line as
// --config 'NAME: ITEM ...' or in a small JSON file for matrices used again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/build_recipe.hpp"

namespace suite {

struct ConfigurationSpec {
    std::string name;
    std::string build_dir;         // empty: the run's default build
    std::vector<std::string> env;  // NAME=VALUE overrides
    std::optional<BuildRecipe> recipe = std::nullopt;  // built by the suite (then no build_dir)
};

// "NAME" or "NAME: ITEM ITEM ...", items separated by blanks (a value with
// blanks in '...' or "...", as in a shell; \ escapes in "..."):
//   build.KEY=VALUE  a setting of the recipe the suite builds the
//                    configuration from (KEY one of recipe_keys(): cxx,
//                    cxxflags, ldflags, type, rev, repo); "build." keeps it
//                    apart from CXX=... in the programs' environment
//   NAME=VALUE       an environment override (a valid variable name before '=')
//   anything else    the build directory (at most one, and not with a
//                    recipe; write ./DIR for a folder whose name looks like
//                    an assignment)
// Throws std::invalid_argument.
ConfigurationSpec parse_configuration(const std::string& text);

// Splits configuration items at blanks outside quotes, removing the quotes;
// `separator` other than a blank splits there instead (the matrix's
// values). Throws std::invalid_argument on an unclosed quote.
std::vector<std::string> split_items(const std::string& text, char separator = ' ');

// A recipe item "build.KEY=VALUE": the key's entry, or nothing when `item`
// is not one; an unknown KEY is refused with the keys there are.
const RecipeKey* recipe_item_key(const std::string& item);

// Refuses flags that would change the workloads' results: fast-math and its
// parts (which GCC also links as a start file that flushes denormals to zero)
// and floating-point contraction, which the build always turns off.
// `where` names the configuration in the message. Throws std::invalid_argument.
void check_recipe(const BuildRecipe& recipe, const std::string& where);

// {"configurations": [{"name": "...", "build_dir": "...", "env": ["NAME=VALUE", ...]}, ...]};
// instead of "build_dir", "build": {"cxx": "...", "cxxflags": "...", ...}
// (the keys of recipe_keys(); cxxflags and ldflags may also be lists of
// flags, joined with blanks) is a recipe. Beside (or instead of)
// "configurations", "matrix": [{"build.cxx": ["g++", "clang++"]}, ...] gives
// axes as --matrix does (see plan/matrix.hpp), whose combinations follow.
// A relative build_dir or repo is taken from the file's folder, so that a
// matrix kept beside the sources works from anywhere. Throws
// std::runtime_error naming the file.
std::vector<ConfigurationSpec> load_configuration_file(const std::filesystem::path& path);

// Names are unique, non-empty and made of letters, digits and "._+-".
void check_configurations(const std::vector<ConfigurationSpec>& configs);

// Throws std::invalid_argument unless `entry` is NAME=VALUE with a valid
// variable name; `option` names where it came from in the message.
void check_env_entry(const std::string& entry, const std::string& option);

}  // namespace suite
