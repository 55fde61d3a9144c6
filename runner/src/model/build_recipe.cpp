/*
 * Converts build recipes between the struct, JSON and a line of text, and fills in their defaults.
 * The table in recipe_keys drives comparison, reading, writing and summaries through member
 * pointers, so a setting added to the struct but not to the table would be ignored by comparison
 * and refused when read. An empty text means unset: it is left out of JSON and summaries.
 * build_type_flags rejects an empty type, so defaults have to be filled in first.
 */
#include "model/build_recipe.hpp"

#include <stdexcept>

namespace suite {

// Compares the settings as written, before defaults: an empty cxx and "g++" are unequal though
// both build with g++.
bool BuildRecipe::operator==(const BuildRecipe& o) const {
    for (const RecipeKey& key : recipe_keys()) {
        if (this->*key.member != o.*key.member) {
            return false;
        }
    }
    return true;
}

// Built once, on the first call, so pointers to its rows stay valid. Row order is the order of
// settings in recipe_summary.
const std::vector<RecipeKey>& recipe_keys() {
    static const std::vector<RecipeKey> keys{
        {"cxx", "the C++ compiler, a name on PATH or a path (default g++)", &BuildRecipe::cxx},
        {"cxxflags", "compiler flags (default -O2; -O0 for Debug)", &BuildRecipe::cxxflags},
        {"ldflags", "linker flags (default none)", &BuildRecipe::ldflags},
        {"type", "build type: Release, Debug or RelWithDebInfo (default Release)", &BuildRecipe::build_type},
        {"rev", "a commit of the repository, built from a clean copy (default the working tree)",
         &BuildRecipe::revision},
        {"repo", "the git repository to build (default the suite's own sources)", &BuildRecipe::repository},
    };
    return keys;
}

std::string build_type_flags(const std::string& build_type) {
    if (build_type == "Release") {
        return "-DNDEBUG";
    }
    if (build_type == "Debug") {
        return "-g";
    }
    if (build_type == "RelWithDebInfo") {
        return "-g -DNDEBUG";
    }
    throw std::invalid_argument("build type '" + build_type + "' is none of Release, Debug, RelWithDebInfo");
}

BuildRecipe effective_recipe(const BuildRecipe& recipe) {
    BuildRecipe e = recipe;
    e.cxx = e.cxx.empty() ? "g++" : e.cxx;
    e.build_type = e.build_type.empty() ? "Release" : e.build_type;
    // Given flags replace the default whole: Debug with cxxflags "-g3" gets no -O0.
    e.cxxflags = !e.cxxflags.empty() ? e.cxxflags : e.build_type == "Debug" ? "-O0" : "-O2";
    return e;
}

nlohmann::json recipe_json(const BuildRecipe& recipe) {
    nlohmann::json j = nlohmann::json::object();
    for (const RecipeKey& key : recipe_keys()) {
        if (!(recipe.*key.member).empty()) {
            j[key.name] = recipe.*key.member;
        }
    }
    return j;
}

BuildRecipe recipe_from_json(const nlohmann::json& j) {
    if (!j.is_object()) {
        throw std::runtime_error("a build recipe is an object of texts");
    }
    BuildRecipe recipe;
    for (const auto& item : j.items()) {
        const RecipeKey* known = nullptr;
        for (const RecipeKey& key : recipe_keys()) {
            // Points into the static table, so it outlives the loop; null afterwards means no name
            // matched.
            known = item.key() == key.name ? &key : known;
        }
        if (known == nullptr) {
            throw std::runtime_error("unknown build setting '" + item.key() + "'");
        }
        if (!item.value().is_string()) {
            throw std::runtime_error("build setting '" + item.key() + "' must be a text");
        }
        recipe.*known->member = item.value().get<std::string>();
    }
    return recipe;
}

nlohmann::json recipe_record_json(const RecipeRecord& r) {
    return {{"recipe", recipe_json(r.recipe)},          {"compiler_path", r.compiler_path},
            {"compiler_version", r.compiler_version}, {"commit", r.commit},
            {"source_tree", r.source_tree},           {"key", r.key}};
}

// A missing field or one that is no text throws the JSON library's own exception, while a bad
// recipe throws std::runtime_error.
RecipeRecord recipe_record_from_json(const nlohmann::json& j) {
    RecipeRecord r;
    r.recipe = recipe_from_json(j.at("recipe"));
    r.compiler_path = j.at("compiler_path").get<std::string>();
    r.compiler_version = j.at("compiler_version").get<std::string>();
    r.commit = j.at("commit").get<std::string>();
    r.source_tree = j.at("source_tree").get<std::string>();
    r.key = j.at("key").get<std::string>();
    return r;
}

// Gives for example "cxx=g++ cxxflags=-O3", with a space only between settings.
std::string recipe_summary(const BuildRecipe& recipe) {
    std::string text;
    for (const RecipeKey& key : recipe_keys()) {
        if (!(recipe.*key.member).empty()) {
            text += (text.empty() ? "" : " ") + std::string(key.name) + "=" + recipe.*key.member;
        }
    }
    return text.empty() ? "the default recipe" : text;
}

}  // namespace suite
