// The run's setup for configurations the suite builds itself and for those
// that preload a library: recipes are built (or found in the build cache)
// before the first case, and a preload that cannot load is refused then,
// rather than failing every case as an output mismatch.
#pragma once

#include <string>
#include <vector>

#include "build/recipe_build.hpp"
#include "measure/process.hpp"
#include "plan/configuration.hpp"
#include "run/run_suite.hpp"

namespace suite {

// Progress of the builds, shown through the run's observer.
class BuildProgress : public BuildObserver {
public:
    explicit BuildProgress(RunObserver& run) : run_(run) {}
    void update(const std::string& line) override { run_.update(line); }
    void note(const std::string& line) override { run_.note(line); }

private:
    RunObserver& run_;
};

// Builds every configuration with a recipe, in order, and gives it the
// build's folder; returns each one's record (none for the others).
// `programs` are those the run selected, `repository` the source folder of
// the suite's own build (a recipe's default).
std::vector<std::optional<RecipeRecord>> build_recipes(const RunOptions& o, std::vector<ConfigurationSpec>& configs,
                                                       const std::vector<std::string>& programs,
                                                       const std::string& repository, BuildObserver& observer);

// The libraries of an LD_PRELOAD value (separated by blanks or colons, as
// the loader takes them).
std::vector<std::string> preloaded_libraries(const std::string& value);

// Throws std::invalid_argument naming the library when the configuration's
// environment (NAME=VALUE, the last one of a name winning) preloads one that
// does not exist or that the loader refuses: `true` is run with it through
// the launcher and the loader's complaint on standard error is the proof.
void check_preload(const std::string& configuration, const std::vector<std::string>& env, Launcher& launcher);

}  // namespace suite
