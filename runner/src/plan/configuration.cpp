/*
 * Turns a command-line text or a JSON file into ConfigurationSpec values, refusing settings that
 * change results or that the result file could not hold. parse_configuration cuts its text with
 * split_items and sorts the items into recipe, environment and build directory;
 * load_configuration_file reads entries and matrix axes from JSON and resolves relative folders
 * against the file's. Both send recipes through check_recipe and environment entries through
 * check_env_entry, matrix combinations being left to expand_matrix. Neither checks names:
 * check_configurations does that over a whole list, since uniqueness can't be judged one entry at
 * a time.
 */
#include "plan/configuration.hpp"

#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "model/json_fields.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "plan/matrix.hpp"

namespace suite {

namespace {

// Only the part before the first '=' is judged, so "A=" and "A=b=c" are assignments, while "=x",
// "1A=x" and "./A=x" are not.
bool is_assignment(const std::string& item) {
    const auto eq = item.find('=');
    if (eq == std::string::npos || eq == 0 || std::isdigit(static_cast<unsigned char>(item[0]))) {
        return false;
    }
    for (std::size_t i = 0; i < eq; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(item[i])) && item[i] != '_') {
            return false;
        }
    }
    return true;
}

}  // namespace

// The name is checked first, so the second message can print it unescaped and only the value needs
// utf8_escaped.
void check_env_entry(const std::string& entry, const std::string& option) {
    if (!is_assignment(entry)) {
        throw std::invalid_argument(option + " expects NAME=VALUE, got '" + utf8_escaped(entry) + "'");
    }
    // The value is recorded in the result file, which holds UTF-8 only: refused
    // now rather than after every run.
    if (!valid_utf8(entry)) {
        throw std::invalid_argument(option + ": the value of " + entry.substr(0, entry.find('=')) +
                                    " is not valid UTF-8 ('" + utf8_escaped(entry) +
                                    "'); the result file could not record it");
    }
}

// One pass with a single open quote as its state. Quotes join with their surroundings, as in a
// shell: a "b c"d '' gives three items, "a", "b cd" and an empty one.
std::vector<std::string> split_items(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::string item;
    bool quoted = false;  // the item so far holds a quote: an empty one is still an item
    char quote = 0;
    const auto ends_item = [&](char c) {
        return separator == ' ' ? std::isspace(static_cast<unsigned char>(c)) != 0 : c == separator;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The closing quote is tested before anything else, so the other kind of quote and the
        // separator are plain text inside a quoted stretch. A backslash escapes only a double
        // quote or another backslash, and only within double quotes; anywhere else it is kept as
        // it stands.
        if (quote != 0 && c == quote) {
            quote = 0;
        } else if (quote == '"' && c == '\\' && i + 1 < text.size() &&
                   (text[i + 1] == '"' || text[i + 1] == '\\')) {
            item += text[++i];
        } else if (quote != 0) {
            item += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            quoted = true;
        } else if (ends_item(c)) {
            // A run of blanks makes no items, but any other separator counts each time: with ','
            // the text "a,,b" gives "a", "" and "b".
            if (!item.empty() || quoted || separator != ' ') {
                items.push_back(item);
            }
            item.clear();
            quoted = false;
        } else {
            item += c;
        }
    }
    if (quote != 0) {
        throw std::invalid_argument(std::string("unclosed ") + quote + " in '" + utf8_escaped(text) + "'");
    }
    // The last item has no separator after it. With ',' the text "a," therefore ends in an empty
    // item, while an empty text gives no items at all.
    if (!item.empty() || quoted || (separator != ' ' && !text.empty())) {
        items.push_back(item);
    }
    return items;
}

// "build.cxx=g++" has its '=' at 9, so the key is the 3 characters after the prefix. The prefix
// holds no '=', so that length can't go below zero. Without an '=' the item is not a setting, and
// parse_configuration then takes it for a build directory.
const RecipeKey* recipe_item_key(const std::string& item) {
    const std::string prefix = "build.";
    const auto eq = item.find('=');
    if (item.rfind(prefix, 0) != 0 || eq == std::string::npos) {
        return nullptr;
    }
    const std::string key = item.substr(prefix.size(), eq - prefix.size());
    std::vector<std::string> names;
    // Taken by reference, because the address returned must be that of the entry in recipe_keys()
    // and not of a loop copy.
    for (const RecipeKey& known : recipe_keys()) {
        if (key == known.name) {
            return &known;
        }
        names.push_back(prefix + known.name);
    }
    throw std::invalid_argument("unknown build setting '" + utf8_escaped(prefix + key) + "' (there are " +
                                joined(names, ", ") + ")");
}

namespace {

// Flags that let the compiler reorder or approximate floating point, as
// cmake/SuiteSettings.cmake refuses them, and contraction, which the build
// turns off and which a later flag must not turn on again.
bool changes_results(const std::string& flag) {
    static const char* const refused[] = {"-ffast-math", "-Ofast", "-funsafe-math-optimizations",
                                          "-fassociative-math", "-freciprocal-math", "-ffinite-math-only",
                                          "-ffp-contract=fast", "-ffp-contract=on", "-ffp-model=fast",
                                          "-ffp-model=aggressive"};
    // Whole flags are compared, so -ffp-contract=off passes although it shares its beginning with
    // two refused ones.
    for (const char* r : refused) {
        if (flag == r) {
            return true;
        }
    }
    return false;
}

}  // namespace

void check_recipe(const BuildRecipe& recipe, const std::string& where) {
    for (std::string BuildRecipe::*member : {&BuildRecipe::cxxflags, &BuildRecipe::ldflags}) {
        // Splitting removes quotes, so a refused flag is recognised when it is written in quotes
        // too.
        for (const std::string& flag : split_items(recipe.*member)) {
            if (changes_results(flag)) {
                throw std::invalid_argument(where + ": " + flag +
                                            " changes the workloads' results, which the suite verifies byte for "
                                            "byte; the build keeps -ffp-contract=off and no fast-math (the "
                                            "fast-math preset builds that way for measurement only)");
            }
        }
    }
    // Called for its exception alone; the flags it returns are not used here. An empty type means
    // none was given and is not looked up.
    if (!recipe.build_type.empty()) {
        build_type_flags(recipe.build_type);  // throws for an unknown type
    }
    for (const RecipeKey& key : recipe_keys()) {
        if (!valid_utf8(recipe.*key.member)) {
            throw std::invalid_argument(where + ": build." + key.name + " is not valid UTF-8; the result file "
                                        "could not record it");
        }
    }
}

// "o3 : build.cxx=g++ LANG=C out" would fail for having both a recipe and a directory; without
// "out" it gives the name "o3", a recipe with one setting and one environment entry.
ConfigurationSpec parse_configuration(const std::string& text) {
    ConfigurationSpec wanted;
    const auto colon = text.find(':');
    // Only the first colon separates, so later ones stay in the items. Without a colon, substr
    // takes the whole text as the name.
    wanted.name = text.substr(0, colon);
    while (!wanted.name.empty() && std::isspace(static_cast<unsigned char>(wanted.name.back()))) {
        wanted.name.pop_back();
    }
    if (colon == std::string::npos) {
        return wanted;
    }
    const std::string where = "--config '" + wanted.name + "'";
    for (const std::string& item : split_items(text.substr(colon + 1))) {
        // Settings are tried before the directory fallback: the '.' in "build.cxx" keeps it from
        // being an assignment, so it would otherwise be taken for a folder.
        if (const RecipeKey* key = recipe_item_key(item)) {
            // The first setting creates the recipe and later ones add to it; a key given twice
            // keeps its last value.
            wanted.recipe = wanted.recipe.value_or(BuildRecipe{});
            (*wanted.recipe).*key->member = item.substr(item.find('=') + 1);
        } else if (is_assignment(item)) {
            check_env_entry(item, where);
            wanted.env.push_back(item);
        } else if (wanted.build_dir.empty()) {
            wanted.build_dir = item;
        } else {
            throw std::invalid_argument("--config '" + text + "' names two build directories ('" + wanted.build_dir +
                                        "' and '" + item + "')");
        }
    }
    // Checked after the loop because items come in any order, so a directory may follow the
    // settings it conflicts with.
    if (wanted.recipe) {
        if (!wanted.build_dir.empty()) {
            throw std::invalid_argument(where + " names a build directory ('" + wanted.build_dir +
                                        "') and a recipe (build.*): one or the other");
        }
        check_recipe(*wanted.recipe, where);
    }
    return wanted;
}

namespace {

// A recipe of the file: flags may be lists; a relative repository is the file's.
BuildRecipe filed_recipe(nlohmann::json j, const std::filesystem::path& path) {
    // The JSON is taken by value so that a list can be replaced by its joined text: ["-O2", "-g"]
    // becomes "-O2 -g", the form recipe_from_json gets from either spelling.
    for (const char* flags : {"cxxflags", "ldflags"}) {
        if (j.is_object() && j.contains(flags) && j[flags].is_array()) {
            j[flags] = joined(j[flags].get<std::vector<std::string>>(), " ");
        }
    }
    BuildRecipe recipe = recipe_from_json(j);
    const std::filesystem::path repo = recipe.repository;
    // With the file /work/m/c.json, "../src" becomes /work/src. The normalising is textual and
    // follows no symbolic links.
    if (!repo.empty() && !repo.is_absolute()) {
        recipe.repository = (path.parent_path() / repo).lexically_normal().string();
    }
    return recipe;
}

// "matrix": [{"build.cxx": ["g++", "clang++"]}, {"build.cxxflags": ["-O2", "-O3"]}], axes in
// order, each an object of one setting; a relative build.repo is the file's.
std::vector<MatrixAxis> filed_matrix(const nlohmann::json& j, const std::filesystem::path& path) {
    std::vector<MatrixAxis> axes;
    for (const auto& axis : j) {
        // One setting per object keeps the axes in the order written, since nlohmann::json sorts
        // the keys within an object.
        if (!axis.is_object() || axis.size() != 1) {
            throw std::runtime_error("each axis of \"matrix\" is an object of one setting and its values");
        }
        const std::string key = axis.begin().key();
        // A lone string is an axis of one value.
        auto values = axis.begin()->is_string() ? std::vector<std::string>{axis.begin()->get<std::string>()}
                                                : axis.begin()->get<std::vector<std::string>>();
        for (auto& v : values) {
            const std::filesystem::path repo = v;
            // An empty repository stays empty; joined to the file's folder it would turn into that
            // folder.
            v = key == "build.repo" && !v.empty() && repo.is_relative() ? (path.parent_path() / repo).lexically_normal().string() : v;
        }
        axes.push_back(matrix_axis(key, values, "matrix axis '" + key + "'"));
    }
    return axes;
}

// One entry of a configuration file; its build folder is relative to the file's.
ConfigurationSpec configuration_entry(const nlohmann::json& j, const std::filesystem::path& path) {
    // Refused before anything is read, so that a misspelt optional field is reported instead of
    // silently ignored.
    for (const auto& field : j.items()) {
        if (field.key() != "name" && field.key() != "build_dir" && field.key() != "env" && field.key() != "build") {
            throw std::runtime_error("unknown field '" + field.key() + "' in a configuration");
        }
    }
    ConfigurationSpec wanted;
    wanted.name = j.at("name").get<std::string>();
    // The contains() tests are needed: operator[] on a const JSON object must not be given an
    // absent key.
    if (j.contains("build_dir")) {
        const std::filesystem::path dir = j["build_dir"].get<std::string>();
        wanted.build_dir = (dir.is_absolute() ? dir : path.parent_path() / dir).lexically_normal().string();
    }
    if (j.contains("env")) {
        wanted.env = j["env"].get<std::vector<std::string>>();
    }
    if (j.contains("build")) {
        wanted.recipe = filed_recipe(j["build"], path);
        if (!wanted.build_dir.empty()) {
            throw std::runtime_error("configuration '" + wanted.name + "' has a build_dir and a build recipe: one or "
                                     "the other");
        }
        check_recipe(*wanted.recipe, "configuration '" + wanted.name + "'");
    }
    for (const auto& e : wanted.env) {
        check_env_entry(e, "configuration '" + wanted.name + "'");
    }
    return wanted;
}

}  // namespace

std::vector<ConfigurationSpec> load_configuration_file(const std::filesystem::path& path) {
    // Read outside the try, as its message already names the path and the catch below would add it
    // again.
    const std::string text = read_text_file(path);  // "cannot read PATH: <system reason>"
    std::vector<ConfigurationSpec> requested;
    try {
        const auto doc = nlohmann::json::parse(text);
        for (const auto& item : doc.items()) {
            if (item.key() != "configurations" && item.key() != "matrix") {
                throw std::runtime_error("unknown field '" + item.key() + "'");
            }
        }
        // With neither field present this branch still runs, and at() reports the missing
        // "configurations".
        if (doc.contains("configurations") || !doc.contains("matrix")) {
            for (const auto& j : doc.at("configurations")) {
                requested.push_back(configuration_entry(j, path));
            }
        }
        if (doc.contains("matrix")) {
            const auto crossed = expand_matrix(filed_matrix(doc["matrix"], path));
            requested.insert(requested.end(), crossed.begin(), crossed.end());
        }
    } catch (const std::exception& e) {
        // Gives parse errors, wrong JSON types and the std::invalid_argument of the checks one
        // type, with the file named in front.
        throw std::runtime_error(path.string() + ": " + e.what());
    }
    // Reached by an empty list, such as "configurations": [] without a matrix.
    if (requested.empty()) {
        throw std::runtime_error(path.string() + ": no configurations");
    }
    return requested;
}

// Names are compared exactly, so "a" and "A" may stand side by side. An empty list passes.
void check_configurations(const std::vector<ConfigurationSpec>& configs) {
    std::set<std::string> seen;
    for (const auto& c : configs) {
        bool ok = !c.name.empty();
        for (char ch : c.name) {
            ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '_' || ch == '+' || ch == '-');
        }
        if (!ok) {
            throw std::invalid_argument("configuration name '" + c.name +
                                        "' must be letters, digits and . _ + - only");
        }
        if (!seen.insert(c.name).second) {
            throw std::invalid_argument("two configurations are named '" + c.name + "'");
        }
    }
}

}  // namespace suite
