/*
 * Prepares configurations before a run: builds those that come from a recipe and tests the
 * preloads of an environment. Building writes each finished folder back into the caller's
 * configuration list, so code that runs afterwards finds a recipe's build where any other build
 * folder would be. The preload check first looks at the files it can judge by path, then lets the
 * loader itself decide by running a trivial program. Both report an unusable preload by throwing,
 * so a normal return means that neither test found a reason to refuse.
 */
#include "run/build_configurations.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <unistd.h>

#include "build/build_cache.hpp"
#include "measure/metadata.hpp"
#include "model/text_escape.hpp"

namespace suite {

std::vector<std::optional<RecipeRecord>> build_recipes(const RunOptions& o, std::vector<ConfigurationSpec>& configs,
                                                       const std::vector<std::string>& programs,
                                                       const std::string& repository, BuildObserver& observer) {
    // One slot per configuration, filled by index, so a record can be matched to its configuration
    // by position; slots without a recipe stay empty.
    std::vector<std::optional<RecipeRecord>> records(configs.size());
    const bool any = std::any_of(configs.begin(), configs.end(), [](const ConfigurationSpec& c) { return c.recipe.has_value(); });
    // Returning here keeps a run without recipes from depending on a cache folder at all.
    if (!any) {
        return records;
    }
    const auto cache = build_cache_dir(o.build_cache, [](const char* name) -> const char* { return std::getenv(name); });
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (!configs[i].recipe) {
            continue;
        }
        RecipeBuildRequest request;
        request.recipe = *configs[i].recipe;
        request.programs = programs;
        request.cache = cache;
        request.default_repository = repository;
        request.label = "configuration '" + configs[i].name + "'";
        request.jobs = o.build_jobs;
        const RecipeBuild built = build_recipe(request, observer);
        // Changes the caller's list in place, so this has to happen before anything reads
        // build_dir.
        configs[i].build_dir = built.build_dir.string();
        records[i] = built.record;
    }
    return records;
}

std::vector<std::string> preloaded_libraries(const std::string& value) {
    std::vector<std::string> libraries;
    std::string library;
    // The added blank ends the last name, which would otherwise never be pushed: "a.so:b.so" gives
    // a.so at the colon and b.so at the blank. Separators in a row leave an empty name, which is
    // skipped.
    for (const char c : value + " ") {
        if (c == ' ' || c == ':' || c == '\t') {
            if (!library.empty()) {
                libraries.push_back(library);
            }
            library.clear();
        } else {
            library += c;
        }
    }
    return libraries;
}

namespace {

// The value a NAME=VALUE list gives NAME (the last one), or nothing.
std::optional<std::string> env_value(const std::vector<std::string>& env, const std::string& name) {
    std::optional<std::string> value;
    for (const auto& entry : env) {
        // A prefix test that includes the "=", so a longer name that merely starts with the same
        // letters does not match.
        if (entry.rfind(name + "=", 0) == 0) {
            value = entry.substr(name.size() + 1);
        }
    }
    return value;
}

}  // namespace

void check_preload(const std::string& configuration, const std::vector<std::string>& env, Launcher& launcher) {
    const auto value = env_value(env, "LD_PRELOAD");
    if (!value || value->empty()) {
        return;
    }
    const std::string where = "configuration '" + terminal_line(configuration) + "': ";
    for (const auto& library : preloaded_libraries(*value)) {
        // A name without a slash is looked for in the loader's paths, and the
        // loader expands $LIB and $PLATFORM: only loading those tells.
        if (library.find('/') != std::string::npos && library.find('$') == std::string::npos &&
            access(library.c_str(), R_OK) != 0) {
            throw std::invalid_argument(where + "the preloaded library " + terminal_line(library) + " cannot be read (" +
                                        std::strerror(errno) + "); every case would run without it");
        }
    }
    std::string probe = find_on_path("true");
    probe = probe.empty() ? "/bin/true" : probe;
    RunRequest request;
    request.program = probe;
    // The whole value goes in unsplit, so the loader applies its own separators, search paths and
    // expansions.
    request.env_overrides = {"LD_PRELOAD=" + *value};
    request.timeout_s = 30;
    const RunResult r = launcher.run(request);
    // The loader does not fail the program: it says so on standard error
    // ("ERROR: ld.so: object 'X' from LD_PRELOAD cannot be preloaded (...): ignored.") and goes on.
    if (r.err.find("LD_PRELOAD") != std::string::npos || !r.spawn_error.empty() || !r.exited || r.status != 0) {
        // A spawn error comes first because the program then never ran. Without a newline, find
        // gives npos and substr keeps the whole text.
        const std::string said = !r.spawn_error.empty() ? r.spawn_error : r.err.substr(0, r.err.find('\n'));
        // A timeout or a bad exit status can leave standard error empty; the description of how
        // the run ended then stands in.
        throw std::invalid_argument(where + "the loader cannot preload " + terminal_line(*value) + ": " +
                                    terminal_line(said.empty() ? describe_end(r) : said));
    }
}

}  // namespace suite
