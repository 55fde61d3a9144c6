/*
 * Profiles one case on recorded builds, either by instruction counts under cachegrind or by time
 * samples under perf. A caller first turns a recorded configuration into a checked build, then
 * passes it to one of the two profiling paths. The instruction path finds its own tool, makes a
 * single run and combines the counts with the objects named in valgrind's log. The time path takes
 * tools already found, alternates runs of two builds and merges each side's samples into one
 * profile. Failures travel as exceptions: invalid_argument for a missing tool or unsuitable build,
 * runtime_error for a run that gave no profile.
 */
#include "run/explain_runs.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "measure/metadata.hpp"
#include "plan/manifest.hpp"

namespace suite {

namespace {

// Paths are made canonical so that they can be compared with the resolved paths of loaded objects,
// even when a preload was given through a symbolic link.
std::vector<std::string> preloads_of(const std::vector<std::string>& env) {
    std::vector<std::string> preloads;
    for (const auto& e : env) {
        if (e.rfind("LD_PRELOAD=", 0) != 0) {
            continue;
        }
        // 11 is the length of "LD_PRELOAD=". Colons become blanks next, so that one stream
        // extraction splits on both separators.
        std::string list = e.substr(11);
        std::replace(list.begin(), list.end(), ':', ' ');
        std::istringstream words(list);
        preloads.clear();  // the last one given is the one the run had
        for (std::string w; words >> w;) {
            std::error_code ignored;
            // The error_code overload reports filesystem errors without throwing, so an odd path
            // does not end the profiling.
            preloads.push_back(std::filesystem::weakly_canonical(w, ignored).string());
        }
    }
    return preloads;
}

// Each object is classified by its resolved path, compared with the program's own resolved path
// and the preloads, but is recorded under the path the log used.
std::vector<LoadedObject> loaded_objects(const std::string& log, const ProfiledBuild& build,
                                         const std::vector<std::string>& preloads) {
    std::error_code ignored;
    const std::string program = std::filesystem::weakly_canonical(build.binary, ignored).string();
    std::vector<LoadedObject> objects;
    for (const auto& path : objects_in_valgrind_log(log)) {
        const std::string real = std::filesystem::weakly_canonical(path, ignored).string();
        objects.push_back({path, object_kind(real, program, preloads), function_symbols(path)});
    }
    return objects;
}

// The run yields two texts: the profile holds the counts, and the log tells which objects were
// loaded. Both are needed to attribute the counts.
Profile instructions_of(const ProfiledBuild& build, const Case& c, bool lines, const ProfilingTools& tools) {
    const ProfilingRun run = profile_under_cachegrind(build.binary, c, build.env, tools);
    if (!run.failure.empty()) {
        throw std::runtime_error(run.failure);
    }
    const RawProfile raw = parse_cachegrind(run.profile);
    return instruction_profile(raw, loaded_objects(run.log, build, preloads_of(build.env)), lines);
}

SampledRun sampled_run(const ProfiledBuild& build, const Case& c, double period_ms, const ProfilingTools& tools) {
    const ProfilingRun run = profile_under_perf(build.binary, c, build.env, tools, period_ms);
    if (!run.failure.empty()) {
        throw std::runtime_error(run.failure);
    }
    return parse_perf_report(run.profile, build.binary, preloads_of(build.env));
}

}  // namespace

// Each round adds one run to both sides, so the two lists have equal length: runs = 3 gives A B A
// B A B and three samples each. A failed run throws at once and drops the rounds already made.
std::pair<Profile, Profile> interleaved_time(const ProfiledBuild& a, const Case& case_a, const ProfiledBuild& b,
                                             const Case& case_b, int runs, double period_ms,
                                             const ProfilingTools& tools) {
    std::vector<SampledRun> sampled_a, sampled_b;
    for (int i = 0; i < runs; ++i) {
        sampled_a.push_back(sampled_run(a, case_a, period_ms, tools));
        sampled_b.push_back(sampled_run(b, case_b, period_ms, tools));
    }
    std::pair<Profile, Profile> profiles{time_profile(sampled_a, period_ms), time_profile(sampled_b, period_ms)};
    // One empty side is enough to refuse, since a comparison needs both. If both are empty, the
    // message names the first.
    if (profiles.first.total == 0 || profiles.second.total == 0) {
        throw TooShortToSample("perf took no sample of " +
                               (profiles.first.total == 0 ? a.configuration : b.configuration) +
                               ": its runs are shorter than the sampling period; explain a longer case");
    }
    return profiles;
}

// Only the tool for the requested kind is looked up, so an instructions profile works on a machine
// without perf and the reverse.
ProfilingTools tools_for(ProfileKind kind) {
    ProfilingTools tools;
    if (kind == ProfileKind::instructions) {
        tools.valgrind = find_on_path("valgrind");
        if (tools.valgrind.empty()) {
            throw std::invalid_argument("the instructions profile needs valgrind on the PATH (install it: "
                                        "tools/bootstrap --tests, or apt-get install valgrind)");
        }
        return tools;
    }
    tools.perf = find_on_path("perf");
    tools.timeout_factor = 3;  // sampling slows a run by a few percent
    // Being on the PATH is not enough for perf: a trial run also shows whether the system lets it
    // sample.
    if (const auto why = perf_refusal_on_trial(tools.perf)) {
        throw std::invalid_argument("the time profile cannot run: " + *why);
    }
    return tools;
}

// The checks go from cheap to costly: the program is in the manifest, its file is executable, and
// only then is the identity of the binaries computed and compared.
ProfiledBuild checked_build(const Configuration& config, const std::string& program) {
    const Manifest manifest = load_manifest(config.build_dir);
    const auto p = std::find_if(manifest.programs.begin(), manifest.programs.end(),
                                [&](const ManifestProgram& m) { return m.name == program; });
    if (p == manifest.programs.end()) {
        throw std::invalid_argument("the build " + config.build_dir + " of configuration " + config.name +
                                    " no longer holds " + program);
    }
    if (access(p->path.c_str(), X_OK) != 0) {
        throw std::invalid_argument("the binary " + p->path + " of configuration " + config.name +
                                    " is no longer on disk: rebuild it as it was recorded");
    }
    // A missing entry becomes a null value, so the string test below covers both an absent
    // identity and one of the wrong type.
    const nlohmann::json recorded = config.build.value("binaries_id", nlohmann::json());
    if (!recorded.is_string()) {
        throw std::invalid_argument("configuration " + config.name + " records no identity of its binaries " +
                                    "(binaries_id): the binaries in " + config.build_dir +
                                    " cannot be told to be those it measured; record it again with suite run");
    }
    // The identity is computed from the whole manifest, not from the requested program alone.
    const std::string now = binaries_id(manifest);
    if (recorded.get<std::string>() != now) {
        throw std::invalid_argument("the binaries in " + config.build_dir + " differ from those configuration " +
                                    config.name + " measured (binaries_id " + recorded.get<std::string>() +
                                    ", now " + now + "): rebuild them as recorded, or record the run again");
    }
    return {config.name, p->path, p->table, config.env};
}

// The tolerance is set after the tool lookup because the lookup returns a fresh set of tools.
Profile profile_instructions(const ProfiledBuild& build, const Case& c, bool lines, double tolerance) {
    ProfilingTools tools = tools_for(ProfileKind::instructions);
    tools.tolerance = tolerance;
    return instructions_of(build, c, lines, tools);
}

}  // namespace suite
