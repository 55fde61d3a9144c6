#include "plan/case_table.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "measure/launch_protocol.hpp"
#include "plan/json_fields.hpp"

namespace suite {

namespace {

using nlohmann::json;

// Far above any case; keeps the byte count of the limit well inside rlim_t.
constexpr std::int64_t max_memory_limit_mb = std::int64_t{1} << 30;

Case parse_case(const Field& j, const std::string& program, const std::filesystem::path& path) {
    j.object({"name", "args", "stdout", "stdout_file", "stderr", "stderr_nonempty", "status", "status_nonzero",
              "sizes", "timeout", "memory_limit_mb", "checked", "skip_sanitized"});
    Case c;
    c.program = program;
    c.name = j["name"].nonempty_string();
    const Field f = j.named(j.path() + " '" + c.name + "'");
    if (f.has("args")) {
        c.args = f["args"].strings();
    }
    if (f.has("stdout") && f.has("stdout_file")) {
        f.fail("give either stdout or stdout_file, not both");
    }
    if (f.has("stdout")) {
        c.expected_stdout = f["stdout"].string();
    }
    if (f.has("stdout_file")) {
        const Field file = f["stdout_file"];
        try {
            c.expected_stdout = read_text_file(path.parent_path() / file.nonempty_string());
        } catch (const std::runtime_error& e) {
            file.fail(e.what());
        }
    }
    if (f.has("stderr")) {
        c.expected_stderr = f["stderr"].string();
    }
    c.stderr_nonempty = f.has("stderr_nonempty") && f["stderr_nonempty"].boolean();
    if (c.stderr_nonempty && f.has("stderr")) {
        f.fail("give either stderr or stderr_nonempty, not both");
    }
    if (f.has("status")) {
        c.status = static_cast<int>(f["status"].integer(0, 255));
    }
    c.status_nonzero = f.has("status_nonzero") && f["status_nonzero"].boolean();
    if (c.status_nonzero && f.has("status")) {
        f.fail("give either status or status_nonzero, not both");
    }
    if (f.has("sizes")) {
        const Field sizes = f["sizes"];
        c.sizes = sizes.strings();
        if (c.sizes.empty()) {
            sizes.fail("must name at least one size");
        }
        for (const auto& size : c.sizes) {
            const auto& all = size_classes();
            if (std::find(all.begin(), all.end(), size) == all.end()) {
                sizes.fail("unknown size '" + size + "'");
            }
        }
    }
    if (f.has("timeout")) {
        c.timeout_s = f["timeout"].number(0, false, launch::max_timeout_s);
    }
    if (f.has("memory_limit_mb")) {
        c.memory_limit_mb = f["memory_limit_mb"].integer(1, max_memory_limit_mb);
    }
    c.skip_sanitized = f.has("skip_sanitized") && f["skip_sanitized"].boolean();
    if (f.has("checked")) {
        c.checked = f["checked"].string();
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
    return parse_case_table(read_text_file(path), path);
}

CaseTable parse_case_table(const std::string& text, const std::filesystem::path& path) {
    const json doc = parse_json_text(text, path.string());
    const Field top(doc, path.string());
    top.object({"program", "tags", "cases"});
    CaseTable table;
    table.path = path;
    table.program = top["program"].nonempty_string();
    if (top.has("tags")) {
        table.tags = top["tags"].strings();
    }
    std::set<std::string> names;
    for (const Field& item : top["cases"].array()) {
        Case c = parse_case(item, table.program, path);
        if (!names.insert(c.name).second) {
            item.fail("case name '" + c.name + "' used twice");
        }
        table.cases.push_back(std::move(c));
    }
    return table;
}

}  // namespace suite
