/*
 * Reads a program's table of cases from JSON and checks it on the way, so that contradictory or
 * unknown settings come up when the table is loaded rather than when a case runs. parse_case_table
 * walks the cases and parse_case fills each one, with helpers for the expected output, the sizes
 * and the heap facts. An absent optional field leaves the member's default in place. The table's
 * path serves twice: in messages, and as the place whose folder holds the expected output files.
 */
#include "plan/case_table.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "model/json_fields.hpp"
#include "model/timeouts.hpp"

namespace suite {

namespace {

using nlohmann::json;

// Far above any case; keeps the byte count of the limit well inside rlim_t.
constexpr std::int64_t max_memory_limit_mb = std::int64_t{1} << 30;

// The largest stdout_file read: far above any expected output of the
// programs' tables (a few kilobytes), far below what a runner should hold.
constexpr std::uint64_t max_expected_output_bytes = std::uint64_t{64} << 20;

// A count in a heap fact: any non-negative integer JSON can hold exactly.
std::uint64_t heap_number(const Field& f) {
    return static_cast<std::uint64_t>(f.integer(0, std::int64_t{1} << 53));
}

// A fact has one count, exactly one relation to a value, and perhaps a block size. Releases need a
// size, allocations may have one, and the other counts take none: "releases" with "equals" 3 and
// no size fails, and so does "malloc" with a size.
HeapFact parse_heap_fact(const Field& item) {
    item.object({"fact", "count", "size", "equals", "at_least", "at_most"});
    HeapFact fact;
    fact.fact = item["fact"].nonempty_string();
    // From here on the field is labelled with the fact's name as well as its path.
    const Field f = item.named(item.path() + " '" + fact.fact + "'");
    fact.count = f["count"].nonempty_string();
    const auto& counts = heap_fact_counts();
    if (std::find(counts.begin(), counts.end(), fact.count) == counts.end()) {
        f["count"].fail("unknown count '" + fact.count + "'");
    }
    for (const char* relation : {"equals", "at_least", "at_most"}) {
        if (f.has(relation)) {
            // An empty relation means none has been seen yet, so a second one is caught here and
            // the lack of one after the loop.
            if (!fact.relation.empty()) {
                f.fail("give one of equals, at_least and at_most");
            }
            fact.relation = relation;
            fact.value = heap_number(f[relation]);
        }
    }
    if (fact.relation.empty()) {
        f.fail("give one of equals, at_least and at_most");
    }
    if (f.has("size")) {
        if (fact.count != "allocations" && fact.count != "releases") {
            f.fail("only allocations and releases are counted for one block size");
        }
        fact.size = heap_number(f["size"]);
    } else if (fact.count == "releases") {
        f.fail("releases are counted for one block size");
    }
    return fact;
}

HeapFacts parse_heap_facts(const Field& heap) {
    heap.object({"facts", "checked"});
    HeapFacts facts;
    if (heap.has("checked")) {
        facts.checked = heap["checked"].string();
    }
    const std::vector<Field> items = heap["facts"].array();
    if (items.empty()) {
        heap["facts"].fail("must state at least one fact");
    }
    for (const Field& item : items) {
        facts.facts.push_back(parse_heap_fact(item));
    }
    return facts;
}

// What a run must print and return: standard output (inline or from a file
// beside the table), standard error and the exit status.
void parse_expected(const Field& f, const std::filesystem::path& path, Case& c) {
    if (f.has("stdout") && f.has("stdout_file")) {
        f.fail("give either stdout or stdout_file, not both");
    }
    if (f.has("stdout")) {
        c.expected_stdout = f["stdout"].string();
    }
    if (f.has("stdout_file")) {
        const Field file = f["stdout_file"];
        const std::string name = file.nonempty_string();
        try {
            // The file is read while the table loads, and its text is kept in the case, so a file
            // that cannot be read surfaces here. The limit is 67108864 bytes.
            c.expected_stdout = read_file_in_folder(path.parent_path(), name, max_expected_output_bytes);
        } catch (const std::runtime_error& e) {
            // Reported through the field, to tie the reason to the entry that named the file.
            file.fail(e.what());
        }
    }
    if (f.has("stderr")) {
        c.expected_stderr = f["stderr"].string();
    }
    c.stderr_nonempty = f.has("stderr_nonempty") && f["stderr_nonempty"].boolean();
    // Only a true stderr_nonempty clashes with stderr; false beside it is accepted. status_nonzero
    // and status follow the same rule below.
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
}

std::vector<std::string> parse_sizes(const Field& sizes) {
    std::vector<std::string> names = sizes.strings();
    if (names.empty()) {
        sizes.fail("must name at least one size");
    }
    const auto& all = size_classes();
    // A size listed twice is accepted and changes nothing for in_size, which only searches the
    // list.
    for (const auto& size : names) {
        if (std::find(all.begin(), all.end(), size) == all.end()) {
            sizes.fail("unknown size '" + size + "'");
        }
    }
    return names;
}

Case parse_case(const Field& j, const std::string& program, const std::filesystem::path& path) {
    // This list has to name each field read below, so a new field is added in both places.
    j.object({"name", "args", "stdout", "stdout_file", "stderr", "stderr_nonempty", "status", "status_nonzero",
              "sizes", "timeout", "memory_limit_mb", "checked", "skip_sanitized", "heap"});
    Case c;
    c.program = program;
    // The name comes first, so that f can carry it for the fields read after it.
    c.name = j["name"].name();
    const Field f = j.named(j.path() + " '" + c.name + "'");
    if (f.has("args")) {
        c.args = f["args"].strings();
    }
    parse_expected(f, path, c);
    if (f.has("sizes")) {
        c.sizes = parse_sizes(f["sizes"]);
    }
    if (f.has("timeout")) {
        c.timeout_s = f["timeout"].number(0, false, max_timeout_s);
    }
    if (f.has("memory_limit_mb")) {
        c.memory_limit_mb = f["memory_limit_mb"].integer(1, max_memory_limit_mb);
    }
    c.skip_sanitized = f.has("skip_sanitized") && f["skip_sanitized"].boolean();
    if (f.has("checked")) {
        c.checked = f["checked"].string();
    }
    if (f.has("heap")) {
        c.heap = parse_heap_facts(f["heap"]);
    }
    return c;
}

}  // namespace

bool Case::in_size(const std::string& size) const {
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

// parse_case_table refuses repeated names, so in a table it built the first match is the only one.
// The pointer leads into cases and holds only while that vector is left unchanged.
const Case* CaseTable::find(const std::string& name) const {
    for (const auto& c : cases) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// The names that parse_heap_fact accepts. The list is built on the first call and lives until the
// program ends, so the reference may be kept.
const std::vector<std::string>& heap_fact_counts() {
    static const std::vector<std::string> counts{
        "malloc",          "calloc",          "realloc",            "free",             "posix_memalign",
        "aligned_alloc",   "memalign",        "allocations",        "releases",         "bytes_requested",
        "peak_live_bytes", "largest_request", "live_blocks_at_end", "live_bytes_at_end"};
    return counts;
}

const std::vector<std::string>& size_classes() {
    static const std::vector<std::string> sizes{"test", "default", "large", "heavy"};
    return sizes;
}

bool size_is_optional(const std::string& size) { return size == "heavy"; }

// A table tagged "float" gets the given tolerance; without that tag the result is 0, whatever was
// asked for.
double output_tolerance(const CaseTable& table, double tolerance) {
    const bool floating = std::find(table.tags.begin(), table.tags.end(), "float") != table.tags.end();
    return floating ? tolerance : 0;
}

CaseTable load_case_table(const std::filesystem::path& path) {
    return parse_case_table(read_text_file(path), path);
}

// Needs no table file on disk, but path still matters: stdout_file is looked up in its folder.
CaseTable parse_case_table(const std::string& text, const std::filesystem::path& path) {
    const json doc = parse_json_text(text, path.string());
    const Field top(doc, path.string());
    top.object({"program", "tags", "cases"});
    CaseTable table;
    table.path = path;
    table.program = top["program"].name();
    if (top.has("tags")) {
        table.tags = top["tags"].strings();
    }
    std::set<std::string> names;
    for (const Field& item : top["cases"].array()) {
        Case c = parse_case(item, table.program, path);
        // insert returns false in second for a name already present. Names have to differ within
        // one table only.
        if (!names.insert(c.name).second) {
            item.fail("case name '" + c.name + "' used twice");
        }
        table.cases.push_back(std::move(c));
    }
    return table;
}

}  // namespace suite
