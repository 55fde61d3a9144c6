// How the suite builds a configuration itself (a recipe), and what a result
// file records of a configuration it built that way: the recipe as given,
// the compiler it resolved to with its version, the sources' identity and
// the key of the cached build. See plan/configuration.hpp for the syntax and
// build/build_cache.hpp for the builder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace suite {

// Every text empty means "the default"; the defaults are applied by
// effective_recipe, so that a recorded recipe keeps what the user wrote.
struct BuildRecipe {
    std::string cxx;         // C++ compiler, a name on PATH or a path; default g++
    std::string cxxflags;    // compiler flags; default -O2 (-O0 for Debug)
    std::string ldflags;     // linker flags; default none
    std::string build_type;  // Release, Debug or RelWithDebInfo; default Release
    std::string revision;    // a commit of the repository; default the working tree
    std::string repository;  // the git repository; default the suite's own sources

    bool operator==(const BuildRecipe& o) const;
    bool operator!=(const BuildRecipe& o) const { return !(*this == o); }
};

// One key of a recipe: its name after "build." on the command line and in
// the configurations file's "build" object, and its member.
struct RecipeKey {
    const char* name;
    const char* help;
    std::string BuildRecipe::*member;
};
const std::vector<RecipeKey>& recipe_keys();

// The recipe with its defaults filled in (not the repository: see build_cache.hpp).
BuildRecipe effective_recipe(const BuildRecipe& recipe);

// The flags the build type adds to the recipe's own: -DNDEBUG for Release,
// -g for Debug, -g -DNDEBUG for RelWithDebInfo (the optimisation level is
// the recipe's cxxflags alone). Throws std::invalid_argument for another type.
std::string build_type_flags(const std::string& build_type);

// What a result file records of a configuration built from a recipe.
struct RecipeRecord {
    BuildRecipe recipe;            // as given
    std::string compiler_path;     // the compiler, resolved on PATH and through links
    std::string compiler_version;  // the first line of its --version
    std::string commit;            // the commit built; empty for a working tree
    std::string source_tree;       // git tree hash, or "worktree-<digest>" of tracked files as on disk
    std::string key;               // the cache key: equal keys, equal binaries
};

nlohmann::json recipe_json(const BuildRecipe& recipe);
// Throws std::runtime_error naming an unknown field or a value that is no text.
BuildRecipe recipe_from_json(const nlohmann::json& j);
nlohmann::json recipe_record_json(const RecipeRecord& record);
RecipeRecord recipe_record_from_json(const nlohmann::json& j);

// "g++ -O3" style: the recipe's given settings, for messages and listings.
std::string recipe_summary(const BuildRecipe& recipe);

}  // namespace suite
