// Builds of a repository's revisions, for `suite bisect --revisions`: the
// commits between two, and each commit built as a recipe (build/
// recipe_build.hpp: a clean copy of the commit, configured and built for the
// programs asked for only, in the build cache, where a second bisection
// over the same commits finds them built).
//
// The builder is an interface, so that the search's runs do not depend on
// how a revision becomes a build folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "build/recipe_build.hpp"

namespace suite {

// A revision's build: its folder, ready for --config / --build-dir, or why
// there is none.
struct RevisionBuild {
    std::string commit;               // full hash
    std::filesystem::path build_dir;  // holds suite-manifest.json; empty when it failed
    bool reused = false;              // found built in the cache
    std::filesystem::path log;
    std::string failure;              // empty when built; else what failed, the log's last lines and where it is
    double seconds = 0;               // wall time it took
};

class RevisionBuilder {
public:
    virtual ~RevisionBuilder() = default;
    virtual RevisionBuild build(const std::string& commit) = 0;
};

// A commit of the repository, as the bisection names it.
struct Revision {
    std::string commit;   // full hash
    std::string subject;  // its first line, as git gives it (not yet escaped)
};

// GOOD, then every commit after it up to BAD along BAD's first parents, in
// order; GOOD must be an ancestor of BAD. `range` is "GOOD..BAD", each a
// revision git understands. Throws std::runtime_error naming what git said.
std::vector<Revision> revisions_between(const std::string& repository, const std::string& range);

// Each commit as the recipe `base` with that revision and `repository`.
class RecipeRevisionBuilder : public RevisionBuilder {
public:
    RecipeRevisionBuilder(BuildRecipe base, std::string repository, std::vector<std::string> programs,
                          std::filesystem::path cache, BuildObserver& observer);
    RevisionBuild build(const std::string& commit) override;

private:
    BuildRecipe base_;
    std::string repository_;
    std::vector<std::string> programs_;
    std::filesystem::path cache_;
    BuildObserver& observer_;
};

}  // namespace suite
