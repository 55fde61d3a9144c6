// Building a configuration from its recipe (model/build_recipe.hpp): the
// sources of a commit (or of the working tree, as it is on disk) copied
// clean into the build cache, configured with CMake and Ninja, and only the
// programs asked for built; a build already in the cache is used as it is.
// Called by the run layer before a run's first case, and by any command
// that measures builds (bisect).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/build_recipe.hpp"

namespace suite {

// Everything that changes a build's binaries, and so keys the cache.
struct BuildIdentity {
    std::string source_tree;        // git tree hash, or "worktree-<digest>"
    std::string compiler_path;      // as CMake is given it (found on PATH)
    std::string compiler_real_path;  // through every link
    std::string compiler_version;   // its whole --version output
    std::string cxxflags;           // effective, with the build type's own
    std::string ldflags;
    std::string build_type;
    // The linker the compiler runs, by its --version (empty when it does
    // not say): binutils are upgraded apart from the compiler.
    std::string linker_version;
};

// 32 hex digits; equal identities give equal keys, and any field changed
// gives another (each field is length-prefixed, so no two identities run
// together into one text). The builder's own way of building (its CMake
// options) is part of the key too, through a version inside it.
std::string build_key(const BuildIdentity& identity);

// What a build tells while it goes.
class BuildObserver {
public:
    virtual ~BuildObserver() = default;
    // A passing state ("configuration 'g++-O3': [12/40] Building CXX object ..."), replaced by the next.
    virtual void update(const std::string& line) = 0;
    // Something to keep on screen: "configuration 'g++-O3': building g++ -O3 (commit 1a2b3c4d5e6f) in DIR",
    // "configuration 'g++-O3': cached build DIR reused".
    virtual void note(const std::string& line) = 0;
};

struct RecipeBuildRequest {
    BuildRecipe recipe;
    // Programs (CMake targets) to build; empty: every program of the suite.
    std::vector<std::string> programs;
    std::filesystem::path cache;       // the cache folder (see build_cache_dir)
    std::string default_repository;    // the repository when the recipe names none
    std::string label;                 // how messages name it: "configuration 'g++-O3'"
    int jobs = 0;                      // parallel compile jobs; 0: Ninja's default
};

struct RecipeBuild {
    std::filesystem::path build_dir;  // holds suite-manifest.json and bin/
    RecipeRecord record;
    bool reused = false;              // nothing was built: the cache had every program
    std::filesystem::path log;        // the entry's build log
};

// A configure or build that failed: what() says which, with the last lines of
// its log and where the whole log is, ready for a terminal.
class BuildFailed : public std::runtime_error {
public:
    BuildFailed(const std::string& what, std::filesystem::path log, std::string tail);
    const std::filesystem::path& log() const { return log_; }
    const std::string& tail() const { return tail_; }

private:
    std::filesystem::path log_;
    std::string tail_;
};

// Builds (or finds in the cache) the request's recipe. Throws BuildFailed
// when CMake or the compiler fails; std::invalid_argument when the recipe
// cannot name a build (no such compiler, revision or repository; flags that
// change the results); std::runtime_error when the cache is unusable;
// interrupt::Interrupted when a caught signal stopped it. Two processes
// building the same key take turns: the second then finds the first's build.
RecipeBuild build_recipe(const RecipeBuildRequest& request, BuildObserver& observer);

// The commit and tree a revision names in the repository (for a bisection
// over the commits between two): throws std::invalid_argument when it names
// none.
struct SourceRevision {
    std::string commit;
    std::string tree;
};
SourceRevision resolve_revision(const std::string& repository, const std::string& revision);

// What a recipe's sources are: the repository's top folder, the commit
// (empty for a working tree with changes) and the tree's identity (the git
// tree, or "worktree-<32 hex>" over the paths, kinds and bytes of the files
// `git add -A` would commit). An empty revision is the working tree, which
// without changes is its HEAD commit. Throws std::runtime_error when git
// fails (no repository), std::invalid_argument for an unknown revision.
struct SourceIdentity {
    std::string top;
    std::string commit;
    std::string tree;
};
SourceIdentity source_identity(const std::string& repository, const std::string& revision);

}  // namespace suite
