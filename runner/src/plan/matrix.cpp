/*
 * Crosses the --matrix axes into a list of configurations, one for each combination of values. An
 * axis comes from option text or from a key and values given apart, and both ways go through
 * matrix_axis, which checks it. expand_matrix then applies the axes one after another to copies of
 * the configurations built so far, keeping their name parts in step. Environment values are
 * checked on their axis, recipes once a combination is complete. put_baseline_first looks a
 * configuration up by name, so it needs the finished list.
 */
#include "plan/matrix.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "model/number_format.hpp"
#include "model/text_escape.hpp"

namespace suite {

MatrixAxis parse_matrix_axis(const std::string& text) {
    // Only the first '=' splits, so a value may hold more of them: A=x=y,z is the key A with the
    // values x=y and z.
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        throw std::invalid_argument("--matrix expects SETTING=VALUE,VALUE..., got '" + utf8_escaped(text) + "'");
    }
    return matrix_axis(text.substr(0, eq), split_items(text.substr(eq + 1), ','), "--matrix '" + utf8_escaped(text) + "'");
}

MatrixAxis matrix_axis(const std::string& key, std::vector<std::string> values, const std::string& where) {
    for (const RecipeKey& known : recipe_keys()) {
        if (key == known.name) {
            throw std::invalid_argument(where + ": write build." + known.name + " for " + known.help + "; " + key +
                                        " would be an environment variable");
        }
    }
    const bool recipe = recipe_item_key(key + "=") != nullptr;  // throws for an unknown build.KEY
    // An axis without values would cross to nothing in expand_matrix and leave no configurations
    // at all.
    if (values.empty()) {
        values.emplace_back();
    }
    for (const auto& value : values) {
        if (!recipe) {
            check_env_entry(key + "=" + value, where);
        }
    }
    return {key, std::move(values)};
}

std::string matrix_value_name(const std::string& key, const std::string& value) {
    std::string shown = value;
    // The path is cut first, then blanks go, then other characters become '_': /usr/bin/g++ gives
    // g++, and -Wl,-z,now gives -Wl_-z_now.
    if (key == "build.cxx" || key == "build.repo" || value.find('/') != std::string::npos) {
        const auto slash = shown.find_last_of('/');
        shown = slash == std::string::npos ? shown : shown.substr(slash + 1);
    }
    shown.erase(std::remove_if(shown.begin(), shown.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                shown.end());
    if (shown.empty()) {
        return "default";
    }
    for (char& c : shown) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '+' || c == '-';
        c = kept ? c : '_';
    }
    return shown;
}

namespace {

// The first recipe key creates the recipe and later ones add to it. An empty recipe value is
// stored, while an empty environment value adds nothing.
void add_setting(ConfigurationSpec& config, const std::string& key, const std::string& value) {
    if (const RecipeKey* recipe_key = recipe_item_key(key + "=" + value)) {
        config.recipe = config.recipe.value_or(BuildRecipe{});
        (*config.recipe).*recipe_key->member = value;
    } else if (!value.empty()) {
        config.env.push_back(key + "=" + value);
    }
}

std::string joined_name(const std::vector<std::string>& parts) {
    std::string name;
    for (const auto& part : parts) {
        // front() needs a non-empty part; matrix_value_name ensures that by returning "default"
        // for an empty value.
        name += name.empty() || part.front() == '-' ? part : "-" + part;
    }
    return name;
}

}  // namespace

std::vector<ConfigurationSpec> expand_matrix(const std::vector<MatrixAxis>& axes) {
    const bool some_vary = std::any_of(axes.begin(), axes.end(), [](const MatrixAxis& a) { return a.values.size() > 1; });
    // One blank configuration is the seed that the axes multiply; an empty list would stay empty.
    std::vector<ConfigurationSpec> specs(1);
    std::vector<std::vector<std::string>> names(1);
    for (const MatrixAxis& axis : axes) {
        std::vector<ConfigurationSpec> crossed;
        std::vector<std::vector<std::string>> crossed_names;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            for (const auto& value : axis.values) {
                crossed.push_back(specs[i]);
                add_setting(crossed.back(), axis.key, value);
                crossed_names.push_back(names[i]);
                if (axis.values.size() > 1 || !some_vary) {
                    crossed_names.back().push_back(matrix_value_name(axis.key, value));
                }
            }
        }
        specs = std::move(crossed);
        names = std::move(crossed_names);
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        specs[i].name = joined_name(names[i]);
        // Different values can shorten to one name, as /opt/a/g++ and /opt/b/g++ both become g++.
        if (!seen.insert(specs[i].name).second) {
            throw std::invalid_argument("--matrix gives two configurations the name '" + specs[i].name +
                                        "'; name them apart with --config");
        }
        if (specs[i].recipe) {
            check_recipe(*specs[i].recipe, "--matrix configuration '" + specs[i].name + "'");
        }
    }
    return specs;
}

void put_baseline_first(std::vector<ConfigurationSpec>& configs, const std::string& baseline) {
    if (baseline.empty()) {
        return;
    }
    const auto named = std::find_if(configs.begin(), configs.end(),
                                    [&](const ConfigurationSpec& c) { return c.name == baseline; });
    if (named == configs.end()) {
        std::vector<std::string> names;
        for (const auto& c : configs) {
            names.push_back(c.name);
        }
        throw std::invalid_argument("--baseline '" + utf8_escaped(baseline) + "' is none of the configurations (" +
                                    joined(names, ", ") + ")");
    }
    // Only the baseline moves and the others keep their order: a, b, c with baseline c becomes c,
    // a, b.
    std::rotate(configs.begin(), named, named + 1);
}

}  // namespace suite
