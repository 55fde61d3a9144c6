/*
 * Saves the options of a run as JSON and restores them when the run is continued, refusing
 * anything that would make it a different run. A single table ties each option's name to a getter
 * and a setter, and both saving and restoring walk it, so an option added there is handled in both
 * directions. Restoring takes the recorded values and accepts from the caller only options that
 * are at their default or agree with the record. The configurations are compared separately, pair
 * by pair in order.
 */
#include "run/resume.hpp"

#include <functional>
#include <stdexcept>

#include "model/json_text.hpp"
#include "model/number_format.hpp"

namespace suite {

namespace {

using nlohmann::json;

// One option of `suite run` as the journal keeps it.
struct OptionField {
    // Serves as the JSON key and in error messages, so renaming one makes journals written under
    // the old name unreadable for that option.
    const char* name;
    std::function<json(const RunOptions&)> get;
    std::function<void(RunOptions&, const json&)> set;
    // Journals from before the option was kept lack it: they ran with its default.
    bool kept_since_first_journal = true;
};

template <typename T>
json value_of(const T& v) {
    return json(v);
}

// An unset optional is stored as null, which keeps "not given" distinct from a given zero or empty
// text.
template <typename T>
json value_of(const std::optional<T>& v) {
    return v ? json(*v) : json(nullptr);
}

// get throws a json exception when the recorded type does not fit; resumed_options turns that into
// a message naming the option.
template <typename T>
void assign(T& target, const json& j) {
    target = j.get<T>();
}

template <typename T>
void assign(std::optional<T>& target, const json& j) {
    target = j.is_null() ? std::nullopt : std::optional<T>(j.get<T>());
}

// Both lambdas keep the member pointer by value, and overload resolution picks the plain or
// optional form of value_of and assign from the member's type. The flag is left at its default,
// true.
template <typename T>
OptionField field(const char* name, T RunOptions::*member) {
    return {name, [member](const RunOptions& o) { return value_of(o.*member); },
            [member](RunOptions& o, const json& j) { assign(o.*member, j); }};
}

// For options added after journals existed: with a plain field, older journals would be refused
// for lacking the key.
template <typename T>
OptionField later_field(const char* name, T RunOptions::*member) {
    OptionField f = field(name, member);
    f.kept_since_first_journal = false;
    return f;
}

// "--configs after" is the number of --config given before --configs.
const std::vector<OptionField>& option_fields() {
    static const std::vector<OptionField> fields = {
        field("--size", &RunOptions::size),         field("--runs", &RunOptions::runs),
        field("--warmups", &RunOptions::warmups),   field("--program", &RunOptions::programs),
        field("--tag", &RunOptions::tags),          field("--build-dir", &RunOptions::build_dir),
        field("--env", &RunOptions::env),           field("--config", &RunOptions::configs),
        field("--configs", &RunOptions::config_file), field("--seed", &RunOptions::seed),
        field("--min-time", &RunOptions::min_time_s), field("--max-runs", &RunOptions::max_runs),
        field("--cpu", &RunOptions::cpu),           field("--metric", &RunOptions::metric),
        field("--threshold", &RunOptions::threshold), field("--timeout", &RunOptions::timeout_s),
        field("--shard", &RunOptions::shard),       field("--measure", &RunOptions::measure),
        field("--tolerance", &RunOptions::tolerance), later_field("--configs after", &RunOptions::config_file_place),
        later_field("--control", &RunOptions::control), later_field("--repeat", &RunOptions::repeat),
        later_field("--precision", &RunOptions::precision), later_field("--max-time", &RunOptions::max_time_s),
        later_field("--history", &RunOptions::history), later_field("--matrix", &RunOptions::matrix),
        later_field("--baseline", &RunOptions::baseline)};
    return fields;
}

}  // namespace

json options_json(const RunOptions& o, std::uint64_t seed) {
    json j = json::object();
    for (const auto& f : option_fields()) {
        j[f.name] = f.get(o);
    }
    // Replaces the value the table just wrote, so that the journal holds the seed the run really
    // used even when none was given.
    j["--seed"] = seed;
    return j;
}

RunOptions resumed_options(const RunOptions& given, const json& recorded) {
    const RunOptions defaults;
    // Starting from the given options keeps the caller's values for everything outside the table,
    // such as the display options.
    RunOptions resumed = given;
    std::vector<std::string> differences;
    for (const auto& f : option_fields()) {
        if (!recorded.contains(f.name) && f.kept_since_first_journal) {
            throw std::invalid_argument("the journal does not record " + std::string(f.name));
        }
        // An option missing from an older journal counts as recorded at its default.
        const json was = recorded.contains(f.name) ? recorded[f.name] : f.get(defaults), now = f.get(given);
        // An option at its default counts as not given. If the default were 10 and the journal had
        // 20, a given 10 would pass and resume with 20, while a given 30 would be listed as a
        // difference.
        if (now != f.get(defaults) && now != was) {
            differences.push_back(std::string(f.name) + " " + json_text(now) + " (the run had " + json_text(was) + ")");
        }
        try {
            // Differences are collected so that one error lists them all, whereas an unusable
            // recorded value stops the loop at once.
            f.set(resumed, was);
        } catch (const json::exception&) {
            throw std::invalid_argument("the journal's " + std::string(f.name) + " is unusable: " + json_text(was));
        }
    }
    if (!differences.empty()) {
        throw std::invalid_argument("cannot continue the run with other options: " + joined(differences, ", "));
    }
    return resumed;
}

void check_same_configurations(const std::vector<Configuration>& recorded, const std::vector<Configuration>& now) {
    // The loop below indexes both lists with one counter, so equal sizes must be settled first.
    if (recorded.size() != now.size()) {
        throw std::invalid_argument("cannot continue the run: it had " + std::to_string(recorded.size()) +
                                    " configurations, now there are " + std::to_string(now.size()));
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
        const Configuration &was = recorded[i], &is = now[i];
        // A missing identity reads as null, so an identity present on one side only counts as a
        // difference.
        const json was_id = was.build.value("binaries_id", json()), is_id = is.build.value("binaries_id", json());
        std::string what;
        if (was.name != is.name || was.env != is.env) {
            // The first matching branch gives the reason, from the most telling to the least. The
            // order also matters for access: once both sides are known to agree on having a
            // recipe, checking one of them is enough to read both keys.
            what = "its name or environment differs";
        } else if (was.recipe.has_value() != is.recipe.has_value()) {
            what = was.recipe ? "it was built from a recipe, now it is not" : "it is built from a recipe now";
        } else if (was.recipe && was.recipe->key != is.recipe->key) {
            what = "its recipe's build differs (the sources, the compiler or its version changed: key " +
                   was.recipe->key + ", now " + is.recipe->key + ")";
        } else if (was_id != is_id) {
            what = "its build differs (binaries_id " + json_text(was_id) + ", now " + json_text(is_id) + ")";
        }
        if (!what.empty()) {
            throw std::invalid_argument("cannot continue the run: configuration '" + is.name + "': " + what);
        }
    }
}

}  // namespace suite
