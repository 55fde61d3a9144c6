// The build cache: one folder per built recipe, named by the key of
// everything that changes its binaries, holding the recipe's clean copy of
// the sources (src/), its CMake build (build/), the log of every build in it
// (build.log) and what it is (entry.json). `suite run` builds recipes into it
// (recipe_build.hpp) and `suite builds` lists and removes its entries.
//
// Where: --build-cache DIR, else $SUITE_BUILD_CACHE, else
// $XDG_CACHE_HOME/suite/builds, else ~/.cache/suite/builds. Benchmarks run as
// root on shared machines: a cache folder made here is the user's alone
// (0700), and one that another user owns or may write into is refused, since
// whoever can replace a binary there chooses what the next run executes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/build_recipe.hpp"

namespace suite {

using EnvironmentRead = std::function<const char*(const char*)>;

// The cache folder as chosen above (`given` is --build-cache, empty when not
// given); throws std::runtime_error when no folder can be named.
std::filesystem::path build_cache_dir(const std::string& given, const EnvironmentRead& environment);

// Creates the folder (and its missing parents, 0700) and checks it is a
// folder of this user that no one else may write into, on a path that no
// one else can change (every folder above it this user's or root's, and
// written by others only where sticky, as /tmp); throws
// std::runtime_error saying why not. Returns the folder with every link
// resolved, to be used from then on: a link swapped later changes nothing.
std::filesystem::path open_build_cache(const std::filesystem::path& cache);

// What an entry of the cache is, as entry.json holds it.
struct CachedBuild {
    std::filesystem::path dir;
    RecipeRecord record;
    std::vector<std::string> programs;  // built and ready
    std::string state;                  // "building" (now), "cut short", "failed", "ready"
    std::string created;                // UTC, ISO 8601
    std::string last_used;
    std::uintmax_t bytes = 0;           // on disk, everything in the entry's folder
};

// Every entry of the cache, most recently used first; folders that are not
// entries (no readable entry.json, a name that is no key) are left out.
std::vector<CachedBuild> list_cached_builds(const std::filesystem::path& cache);

// Whether `name` has the form of a key (32 lower-case hex digits).
bool is_build_key(const std::string& name);

// Removes the entry folder `key` of the cache, and nothing else: the key
// must name an entry of this cache (no path, no link). Throws
// std::runtime_error when it does not or the entry is being built.
void remove_cached_build(const std::filesystem::path& cache, const std::string& key);

}  // namespace suite
