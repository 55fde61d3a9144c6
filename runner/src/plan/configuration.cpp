/*
 * Turns configuration text, from a command-line option or a JSON file, into ConfigurationSpec
 * values. parse_configuration splits one option's text, while load_configuration_file hands the
 * entries of a document to configuration_entry; both send environment overrides through
 * check_env_entry. Neither looks at the characters of a name or at repeated names, so
 * check_configurations has to run on the gathered list before the names are relied on. Bad option
 * text raises std::invalid_argument, a bad file std::runtime_error carrying its path.
 */
#include "plan/configuration.hpp"

#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "model/json_fields.hpp"
#include "model/text_escape.hpp"

namespace suite {

namespace {

// Tells an override from a build folder: the part before the first '=' must be a non-empty name
// that does not start with a digit. A=1 and A= pass; =1, 1A=2 and ./a=b do not, the last because
// of its '.' and '/'.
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

ConfigurationSpec parse_configuration(const std::string& text) {
    ConfigurationSpec wanted;
    const auto colon = text.find(':');
    wanted.name = text.substr(0, colon);
    // Trailing blanks go, so 'fast : b' is named 'fast'; a leading blank stays and makes
    // check_configurations refuse the name.
    while (!wanted.name.empty() && std::isspace(static_cast<unsigned char>(wanted.name.back()))) {
        wanted.name.pop_back();
    }
    if (colon == std::string::npos) {
        return wanted;
    }
    std::istringstream items(text.substr(colon + 1));
    std::string item;
    // Extraction splits at whitespace, so an override given this way cannot hold a blank. Later
    // colons are kept, as in P=a:b.
    while (items >> item) {
        if (is_assignment(item)) {
            check_env_entry(item, "--config '" + wanted.name + "'");
            wanted.env.push_back(item);
        } else if (wanted.build_dir.empty()) {
            wanted.build_dir = item;
        } else {
            throw std::invalid_argument("--config '" + text + "' names two build directories ('" + wanted.build_dir +
                                        "' and '" + item + "')");
        }
    }
    return wanted;
}

namespace {

// One entry of a configuration file; its build folder is relative to the file's.
ConfigurationSpec configuration_entry(const nlohmann::json& j, const std::filesystem::path& path) {
    for (const auto& field : j.items()) {
        if (field.key() != "name" && field.key() != "build_dir" && field.key() != "env") {
            throw std::runtime_error("unknown field '" + field.key() + "' in a configuration");
        }
    }
    ConfigurationSpec wanted;
    wanted.name = j.at("name").get<std::string>();
    if (j.contains("build_dir")) {
        const std::filesystem::path dir = j["build_dir"].get<std::string>();
        // With the file at /m/set.json, ../b/./x becomes /m/../b/./x and then /b/x. The cleanup
        // works on the text alone and resolves no symbolic links.
        wanted.build_dir = (dir.is_absolute() ? dir : path.parent_path() / dir).lexically_normal().string();
    }
    if (j.contains("env")) {
        wanted.env = j["env"].get<std::vector<std::string>>();
    }
    for (const auto& e : wanted.env) {
        check_env_entry(e, "configuration '" + wanted.name + "'");
    }
    return wanted;
}

}  // namespace

std::vector<ConfigurationSpec> load_configuration_file(const std::filesystem::path& path) {
    const std::string text = read_text_file(path);  // "cannot read PATH: <system reason>"
    std::vector<ConfigurationSpec> requested;
    // Reading stays outside this block because its message already has the path. What parsing or
    // an entry throws gets the path in the handler, where std::invalid_argument from
    // check_env_entry also becomes std::runtime_error.
    try {
        const auto doc = nlohmann::json::parse(text);
        for (const auto& item : doc.items()) {
            if (item.key() != "configurations") {
                throw std::runtime_error("unknown field '" + item.key() + "'");
            }
        }
        for (const auto& j : doc.at("configurations")) {
            requested.push_back(configuration_entry(j, path));
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(path.string() + ": " + e.what());
    }
    if (requested.empty()) {
        throw std::runtime_error(path.string() + ": no configurations");
    }
    return requested;
}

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
        // The set reports whether the name was new, so the second of two equal names is the one
        // that throws.
        if (!seen.insert(c.name).second) {
            throw std::invalid_argument("two configurations are named '" + c.name + "'");
        }
    }
}

}  // namespace suite
