#include "plan/case_table.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "results/text_file.hpp"

namespace suite {

namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& where,
                       const std::string& what) {
    throw std::runtime_error(path.string() + ": " + where + ": " + what);
}

Case parse_case(const json& j, const std::string& program, const std::filesystem::path& path) {
    static const std::set<std::string> known{
        "name",   "args",           "stdout", "stdout_file", "stderr",  "stderr_nonempty",
        "status", "status_nonzero", "sizes",  "timeout",     "memory_limit_mb", "checked",
        "skip_sanitized"};
    if (!j.is_object()) {
        fail(path, "cases", "every case must be an object");
    }
    Case c;
    c.program = program;
    if (!j.contains("name") || !j["name"].is_string()) {
        fail(path, "cases", "a case has no name");
    }
    c.name = j["name"].get<std::string>();
    const std::string where = "case '" + c.name + "'";
    for (const auto& item : j.items()) {
        if (known.count(item.key()) == 0) {
            fail(path, where, "unknown field '" + item.key() + "'");
        }
    }
    try {
        if (j.contains("args")) {
            c.args = j["args"].get<std::vector<std::string>>();
        }
        if (j.contains("stdout") && j.contains("stdout_file")) {
            fail(path, where, "give either stdout or stdout_file, not both");
        }
        if (j.contains("stdout")) {
            c.expected_stdout = j["stdout"].get<std::string>();
        }
        if (j.contains("stdout_file")) {
            c.expected_stdout = read_text_file(path.parent_path() / j["stdout_file"].get<std::string>());
        }
        if (j.contains("stderr")) {
            c.expected_stderr = j["stderr"].get<std::string>();
        }
        c.stderr_nonempty = j.value("stderr_nonempty", false);
        if (c.stderr_nonempty && j.contains("stderr")) {
            fail(path, where, "give either stderr or stderr_nonempty, not both");
        }
        c.status = j.value("status", 0);
        c.status_nonzero = j.value("status_nonzero", false);
        if (c.status_nonzero && j.contains("status")) {
            fail(path, where, "give either status or status_nonzero, not both");
        }
        if (j.contains("sizes")) {
            c.sizes = j["sizes"].get<std::vector<std::string>>();
            for (const auto& size : c.sizes) {
                const auto& all = size_classes();
                if (std::find(all.begin(), all.end(), size) == all.end()) {
                    fail(path, where, "unknown size '" + size + "'");
                }
            }
        }
        c.timeout_s = j.value("timeout", 30.0);
        if (!(c.timeout_s > 0)) {
            fail(path, where, "timeout must be positive");
        }
        if (j.contains("memory_limit_mb")) {
            c.memory_limit_mb = j["memory_limit_mb"].get<long>();
        }
        c.skip_sanitized = j.value("skip_sanitized", false);
        c.checked = j.value("checked", std::string());
    } catch (const json::exception& e) {
        fail(path, where, e.what());
    }
    return c;
}

}  // namespace

bool Case::in_size(const std::string& size) const {
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

const Case* CaseTable::find(const std::string& name) const {
    for (const auto& c : cases) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

const std::vector<std::string>& size_classes() {
    static const std::vector<std::string> sizes{"test", "default", "large", "heavy"};
    return sizes;
}

bool size_is_optional(const std::string& size) { return size == "heavy"; }

CaseTable load_case_table(const std::filesystem::path& path) {
    json doc;
    try {
        doc = json::parse(read_text_file(path));
    } catch (const json::parse_error& e) {
        fail(path, "parse", e.what());
    }
    CaseTable table;
    table.path = path;
    if (!doc.is_object() || !doc.contains("program") || !doc["program"].is_string()) {
        fail(path, "table", "needs a string field 'program'");
    }
    table.program = doc["program"].get<std::string>();
    if (doc.contains("tags")) {
        if (!doc["tags"].is_array() || !std::all_of(doc["tags"].begin(), doc["tags"].end(),
                                                    [](const json& t) { return t.is_string(); })) {
            fail(path, "table", "'tags' must be an array of strings");
        }
        table.tags = doc["tags"].get<std::vector<std::string>>();
    }
    if (!doc.contains("cases") || !doc["cases"].is_array()) {
        fail(path, "table", "needs an array field 'cases'");
    }
    std::set<std::string> names;
    for (const auto& j : doc["cases"]) {
        Case c = parse_case(j, table.program, path);
        if (!names.insert(c.name).second) {
            fail(path, "case '" + c.name + "'", "name used twice");
        }
        table.cases.push_back(std::move(c));
    }
    return table;
}

}  // namespace suite
