/*
 * Turns a run's JSON metadata into rows of a name and a text for the report. named_conditions
 * calls add_named twice: first on the nested "conditions" object with machine_fields, then on the
 * metadata itself with run_fields. For each field value_of settles what an absent value reads as,
 * or hands the value to read, which words it by its Reading and falls back on value_text when the
 * JSON type is not the expected one. Rows come in table order, then the fields no table names, in
 * the order the JSON object yields them.
 */
#include "output/report_conditions.hpp"

#include <iterator>
#include <optional>
#include <set>

#include "model/json_text.hpp"
#include "model/number_format.hpp"

namespace suite {

namespace {

using nlohmann::json;

// How a field's value reads.
enum class Reading { text, on_off, yes_no, aslr, seconds, times, shard };
// What an absent value (null, an empty list or text) means: the machine did
// not say, nothing was there to report, or the setting was not used.
enum class Absent { unknown, none, left_out };

// `key` is looked up in the JSON and `name` is printed. The position in its table decides where
// the row stands in the report.
struct ConditionField {
    const char* key;
    const char* name;
    Reading reading;
    Absent absent;
};

// In metadata "conditions": read from the system, so null is "unknown".
const ConditionField machine_fields[] = {
    {"governor", "frequency governor", Reading::text, Absent::unknown},
    {"boost", "boost", Reading::on_off, Absent::unknown},
    {"smt", "simultaneous multithreading", Reading::on_off, Absent::unknown},
    {"aslr", "address space randomisation", Reading::aslr, Absent::unknown},
    {"hypervisor", "under a hypervisor", Reading::yes_no, Absent::unknown},
    {"cpus_online", "CPUs online", Reading::text, Absent::unknown},
    {"inherited_env", "inherited environment", Reading::text, Absent::none},
    {"load_before", "load before (1, 5, 15 min)", Reading::text, Absent::unknown},
    {"load_after", "load after (1, 5, 15 min)", Reading::text, Absent::unknown},
};

// The run's own settings: null or empty is the default, not worth a row.
const ConditionField run_fields[] = {
    {"measure", "measured besides time", Reading::text, Absent::left_out},
    {"tolerance", "tolerance of float output", Reading::text, Absent::left_out},
    {"cpu_pin", "pinned to CPU", Reading::text, Absent::left_out},
    {"timeout_override_s", "timeout of every case", Reading::seconds, Absent::left_out},
    {"min_time_s", "least counted time per case", Reading::seconds, Absent::left_out},
    {"max_runs", "most runs per case", Reading::text, Absent::left_out},
    {"shuffle_seed", "seed of the run order", Reading::text, Absent::left_out},
    {"blocks", "blocks (run --repeat)", Reading::text, Absent::left_out},
    {"runs_per_block", "runs per block", Reading::text, Absent::left_out},
    {"precision", "precision-driven stopping", Reading::text, Absent::left_out},
    {"shard", "shard", Reading::shard, Absent::left_out},
    {"resumed", "resumed", Reading::times, Absent::left_out},
    {"incomplete", "unfinished (a journal)", Reading::yes_no, Absent::left_out},
    {"perf_event_paranoid", "perf_event_paranoid", Reading::text, Absent::unknown},
    {"valgrind", "valgrind", Reading::text, Absent::left_out},
};

// "2 of 4", from where the index came, and the workload manager's job.
std::string shard_text(const json& shard) {
    // is_object has to come first, since value() throws on anything but an object. Without an
    // integer index there is no position to word, and the whole value is shown as it is.
    if (!shard.is_object() || !shard.value("index", json()).is_number_integer()) {
        return value_text(shard);
    }
    // The stored index counts from zero: index 1 with count 4 gives "2 of 4", and without a count
    // "2 of ?".
    std::string text =
        std::to_string(shard["index"].get<long>() + 1) + " of " + value_text(shard.value("count", json("?")));
    if (shard.contains("index_from")) {
        text += " (index from " + value_text(shard["index_from"]) + ")";
    }
    std::vector<std::string> job;
    // A missing "job" becomes null here, which is not an object, so the list stays empty and the
    // text ends without a job part. With {"A": "1", "B": "2"} the text goes on "; A=1, B=2".
    const json variables = shard.value("job", json());
    if (variables.is_object()) {
        for (const auto& item : variables.items()) {
            job.push_back(item.key() + "=" + value_text(item.value()));
        }
    }
    return job.empty() ? text : text + "; " + joined(job, ", ");
}

std::string aslr_text(const json& v) {
    static const char* const levels[] = {"off", "partial", "full"};
    // -1 lies outside the levels, so a value that is no integer takes the same way out as an
    // unlisted number: 2 reads "full (2)", 3 reads "3".
    const long level = v.is_number_integer() ? v.get<long>() : -1;
    return level >= 0 && level <= 2 ? std::string(levels[level]) + " (" + value_text(v) + ")" : value_text(v);
}

// value_of calls this only for a value that is_absent did not catch. Each typed reading checks the
// JSON type before get, which would throw on another type; a string under on_off, for example, is
// printed unchanged.
std::string read(const json& v, Reading reading) {
    switch (reading) {
        case Reading::on_off: return v.is_boolean() ? (v.get<bool>() ? "on" : "off") : value_text(v);
        case Reading::yes_no: return v.is_boolean() ? (v.get<bool>() ? "yes" : "no") : value_text(v);
        case Reading::aslr: return aslr_text(v);
        case Reading::seconds: return v.is_number() ? format_seconds(v.get<double>()) : value_text(v);
        case Reading::times: return v.is_number_integer() ? counted(v.get<long>(), "time") : value_text(v);
        case Reading::shard: return shard_text(v);
        case Reading::text: break;
    }
    return value_text(v);
}

// Zero and false are values, not absences: "boost": false must reach read and come out as "off".
bool is_absent(const json& v) {
    return v.is_null() || ((v.is_array() || v.is_string() || v.is_object()) && v.empty());
}

// An empty optional means no row at all, which only left_out can produce; the other two meanings
// put a word in the row.
std::optional<std::string> value_of(const json& v, Reading reading, Absent absent) {
    if (!is_absent(v)) {
        return read(v, reading);
    }
    switch (absent) {
        case Absent::unknown: return std::string("unknown");
        case Absent::none: return std::string("none");
        case Absent::left_out: break;
    }
    return std::nullopt;
}

// The named fields of `object` in their order, then the others a newer or
// older runner may have written, by their own names; `skip` are shown
// elsewhere.
void add_named(const json& object, const ConditionField* begin, const ConditionField* end, const std::set<std::string>& skip,
               std::vector<NamedCondition>& rows) {
    // Holds the keys the second loop must pass over: the caller's `skip` and, from the first loop,
    // every key of the table. `skip` has no say over the table's own fields.
    std::set<std::string> done(skip);
    for (const ConditionField* f = begin; f != end; ++f) {
        // Marked whether or not a row follows, so a listed field that was left out cannot come
        // back below under its raw key.
        done.insert(f->key);
        // A key the object lacks gives no row, even where the field's Absent is unknown; the word
        // "unknown" needs the key to be there with a null or an empty list. So "smt": null gives a
        // row and no "smt" gives none.
        const auto value = object.contains(f->key) ? value_of(object[f->key], f->reading, f->absent) : std::nullopt;
        if (value) {
            rows.push_back({f->name, *value});
        }
    }
    // Fields without a table entry have no known reading, so they are printed as plain text under
    // their key, and absent ones are dropped.
    for (const auto& item : object.items()) {
        const auto value = value_of(item.value(), Reading::text, Absent::left_out);
        if (done.count(item.key()) == 0 && value) {
            rows.push_back({item.key(), *value});
        }
    }
}

}  // namespace

std::string value_text(const json& j) {
    // Taken out directly, because the JSON form of a string would carry quotes and escapes.
    if (j.is_string()) {
        return j.get<std::string>();
    }
    if (j.is_array()) {
        std::vector<std::string> parts;
        // The call is recursive, so nested lists come out flat: [1, [2, 3]] reads "1, 2, 3".
        for (const auto& x : j) {
            parts.push_back(value_text(x));
        }
        return joined(parts, ", ");
    }
    return j.is_null() ? "none" : json_text(j);
}

std::vector<NamedCondition> named_conditions(const json& metadata) {
    // Top-level keys only. The report's machine list and configurations table print several of
    // these themselves, so a key added there belongs here too, or it appears twice.
    static const std::set<std::string> shown_elsewhere{
        "date_utc", "host", "cpu_model", "logical_cpus", "kernel", "size", "runs", "warmups",
        "build",    "env",  "commit",    "commit_dirty"};
    std::vector<NamedCondition> rows;
    // Leaves before value() below, which would throw on metadata that is not an object.
    if (!metadata.is_object()) {
        return rows;
    }
    std::set<std::string> skip = shown_elsewhere;
    const json conditions = metadata.value("conditions", json());
    if (conditions.is_object()) {
        // The empty skip set lets a key inside "conditions" be listed even if it shares its name
        // with a top-level key that is skipped.
        add_named(conditions, std::begin(machine_fields), std::end(machine_fields), {}, rows);
        // Skipped only once its fields have been listed. A "conditions" that is no object, such as
        // a text, stays in and is shown by the next call as an ordinary field.
        skip.insert("conditions");
    }
    add_named(metadata, std::begin(run_fields), std::end(run_fields), skip, rows);
    return rows;
}

}  // namespace suite
