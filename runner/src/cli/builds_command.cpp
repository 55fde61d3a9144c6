/*
 * Declares the options for builds made from recipes and carries out the command that lists or
 * removes such builds. builds_command reads the cache once into a list of builds, and both paths
 * work from that list: list() prints it as a table or as JSON, while removal first gathers keys
 * and then deletes the folders. Keys are gathered from the names given, through key_named, and
 * from the builds' ages, through age_s. Errors are reported on err with status 2.
 */
#include "cli/builds_command.hpp"

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "build/build_cache.hpp"
#include "cli/option_checks.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "output/text_table.hpp"

namespace suite {

void add_run_build_options(CLI::App& cmd, RunOptions& o) {
    cmd.add_option("--matrix", o.matrix,
                   "An axis of configurations, SETTING=VALUE,VALUE... with SETTING build.KEY or an environment "
                   "variable, e.g. build.cxx=g++,clang++ (repeatable; every combination is a configuration named "
                   "after its values, e.g. g++-O2; the first is the baseline)");
    // The check can only refuse an empty name. Whether a configuration has this name is not known
    // while the options are being parsed.
    cmd.add_option("--baseline", o.baseline,
                   "The configuration (by name) that the others are compared with (default: the first given)")
        ->check(nonempty("the name of a configuration"));
    cmd.add_option("--build-cache", o.build_cache,
                   "Folder of the builds made from recipes (default $SUITE_BUILD_CACHE, "
                   "$XDG_CACHE_HOME/suite/builds or ~/.cache/suite/builds)");
    cmd.add_option("--build-jobs", o.build_jobs, "Parallel compile jobs of a recipe's build (default: Ninja's)")
        ->check(within(option_ranges::build_jobs));
}

// --json has an effect on a listing only; a removal reports in plain lines.
void add_builds_options(CLI::App& cmd, BuildsOptions& o) {
    cmd.add_option("--build-cache", o.cache,
                   "The cache folder (default $SUITE_BUILD_CACHE, $XDG_CACHE_HOME/suite/builds or "
                   "~/.cache/suite/builds)");
    cmd.add_option("--remove", o.remove, "Remove the cached build with this key, or the start of one (repeatable)");
    cmd.add_option("--older-than", o.older_than, "Remove every cached build not used for this many days")
        ->check(within(option_ranges::older_than));
    cmd.add_flag("--json", o.json, "List the cache as JSON");
}

namespace {

// getenv gives null for a variable that is not set, and the lambda passes that null on.
std::filesystem::path cache_of(const BuildsOptions& o) {
    return build_cache_dir(o.cache, [](const char* name) -> const char* { return std::getenv(name); });
}

// Seconds since the ISO 8601 UTC time; 0 when it cannot be read.
double age_s(const std::string& utc) {
    // strptime fills in only the fields its format names, so the others have to start at zero.
    std::tm t{};
    // The date takes 10 characters, the T one and the time of day 8, which makes 19; what follows
    // them, such as a Z, is ignored. The 0 for an unreadable time makes the build look new, so
    // --older-than leaves it alone.
    if (utc.size() < 19 || strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%S", &t) == nullptr) {
        return 0;
    }
    // timegm reads the fields as UTC; mktime would take them as local time and shift the age by
    // the zone's offset. A time in the future gives a negative age.
    return std::difftime(std::time(nullptr), timegm(&t));
}

void list(const std::filesystem::path& cache, const std::vector<CachedBuild>& builds, bool json, std::ostream& out) {
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        // JSON carries whole keys and plain byte counts for programs to read; the table below
        // shortens and formats them.
        for (const auto& b : builds) {
            list.push_back({{"key", b.record.key}, {"dir", b.dir.string()}, {"record", recipe_record_json(b.record)},
                            {"programs", b.programs}, {"state", b.state}, {"created", b.created}, {"last_used", b.last_used},
                            {"bytes", b.bytes}});
        }
        out << nlohmann::json{{"cache", cache.string()}, {"builds", list}}.dump(2) << "\n";
        return;
    }
    std::uintmax_t total = 0;
    TextTable table({"key", "recipe", "compiler", "sources", ">size", "state", "last used"});
    for (const auto& b : builds) {
        total += b.bytes;
        // The 12 characters of the key can be given to --remove as long as no other key starts
        // with them. A build without a commit shows the start of its source tree's identifier
        // instead.
        table.add({b.record.key.substr(0, 12), terminal_line(recipe_summary(b.record.recipe)),
                        terminal_line(b.record.compiler_version),
                        b.record.commit.empty() ? terminal_line(b.record.source_tree.substr(0, 21)) : b.record.commit.substr(0, 12),
                        format_bytes(static_cast<double>(b.bytes)), b.state.empty() ? "unknown" : b.state,
                        b.last_used.empty() ? "-" : b.last_used});
    }
    out << "build cache " << terminal_line(cache.string()) << ": " << counted(static_cast<long>(builds.size()), "build")
        << ", " << format_bytes(static_cast<double>(total)) << "\n";
    // An empty cache still gets its summary line, but no table of bare headings.
    if (!builds.empty()) {
        out << table.plain(text_width);
    }
}

// The entries a --remove names: a whole key or the start of exactly one.
std::string key_named(const std::vector<CachedBuild>& builds, const std::string& given) {
    std::vector<std::string> matching;
    for (const auto& b : builds) {
        // The key is the folder's name and not the one in the record, since the removal acts on
        // that folder.
        const std::string key = b.dir.filename().string();
        // rfind from position 0 can match at the start only. An empty text would be the start of
        // every key, so it is made to match none. With the keys ab12 and ab34, "ab1" names the
        // first and "ab" is refused as the start of 2.
        if (!given.empty() && key.rfind(given, 0) == 0) {
            matching.push_back(key);
        }
    }
    if (matching.size() != 1) {
        throw std::runtime_error(matching.empty() ? "no cached build has the key '" + terminal_line(given) + "'"
                                                  : "'" + terminal_line(given) + "' starts " +
                                                        std::to_string(matching.size()) + " keys; give more of it");
    }
    return matching.front();
}

}  // namespace

int builds_command(const BuildsOptions& o, std::ostream& out, std::ostream& err) {
    try {
        // older_than is an optional, so this asks whether the option was given and not whether it
        // is zero.
        const bool listing = o.remove.empty() && !o.older_than;
        // Removing goes by the folder's real path, checked as a build checks it.
        const auto cache = listing ? cache_of(o) : open_build_cache(cache_of(o));
        const std::vector<CachedBuild> builds = list_cached_builds(cache);
        if (listing) {
            list(cache, builds, o.json, out);
            return 0;
        }
        std::vector<std::string> keys;
        // All names are resolved before the first removal: one that is unknown or ambiguous
        // throws, and nothing has been deleted yet.
        for (const auto& given : o.remove) {
            keys.push_back(key_named(builds, given));
        }
        for (const auto& b : builds) {
            // A build with no recorded use is aged from its creation.
            const double age = b.last_used.empty() ? age_s(b.created) : age_s(b.last_used);
            // Days become seconds: 30 days are 2592000. The comparison is strict, so a build of
            // exactly that age stays.
            if (o.older_than && age > *o.older_than * 86400) {
                keys.push_back(b.dir.filename().string());
            }
        }
        int status = 0;
        for (const auto& key : keys) {
            // Each removal has its own handler, so that one failure does not keep the remaining
            // keys from being tried. The status stays 2 even if later ones succeed.
            try {
                remove_cached_build(cache, key);
                out << "removed " << (cache / key).string() << "\n";
            } catch (const std::exception& e) {
                err << "suite builds: " << terminal_line(e.what()) << "\n";
                status = 2;
            }
        }
        return status;
    } catch (const std::exception& e) {
        err << "suite builds: " << terminal_line(e.what()) << "\n";
        return 2;
    }
}

}  // namespace suite
