/*
 * Turns a run's settings into rows of a name and a text for the report. named_conditions writes
 * the settings as one JSON object, and add_named walks it twice: first the fields the settings
 * record knows, in their list's order, then the keys left over. A known field's value passes
 * through value_of, which settles what an empty one reads as, then read, which picks the wording;
 * value_text is the fallback for a value that does not have the expected type.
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

// "2 of 4", from where the index came, and the workload manager's job.
std::string shard_text(const json& shard) {
    // The object test has to come first, because value() throws on JSON that is not an object. A
    // missing index gives null here, so it too falls back to the plain text.
    if (!shard.is_object() || !shard.value("index", json()).is_number_integer()) {
        return value_text(shard);
    }
    // The index counts from zero and is shown from one: index 1 with count 4 reads "2 of 4", and a
    // missing count reads "2 of ?".
    std::string text =
        std::to_string(shard["index"].get<long>() + 1) + " of " + value_text(shard.value("count", json("?")));
    if (shard.contains("index_from")) {
        text += " (index from " + value_text(shard["index_from"]) + ")";
    }
    std::vector<std::string> job;
    const json variables = shard.value("job", json());
    if (variables.is_object()) {
        for (const auto& item : variables.items()) {
            job.push_back(item.key() + "=" + value_text(item.value()));
        }
    }
    return job.empty() ? text : text + "; " + joined(job, ", ");
}

// The word with the number kept beside it: 2 reads "full (2)". A value outside 0 to 2, or one that
// is not an integer, is shown as it stands, so the table is not read out of bounds.
std::string aslr_text(const json& v) {
    static const char* const levels[] = {"off", "partial", "full"};
    const long level = v.is_number_integer() ? v.get<long>() : -1;
    return level >= 0 && level <= 2 ? std::string(levels[level]) + " (" + value_text(v) + ")" : value_text(v);
}

// Each reading checks the JSON type before get, which throws on a mismatch. A file that holds,
// say, a string where a boolean is expected still gets a row, with that string in it.
std::string read(const json& v, SettingShown reading) {
    switch (reading) {
        case SettingShown::on_off: return v.is_boolean() ? (v.get<bool>() ? "on" : "off") : value_text(v);
        case SettingShown::yes_no: return v.is_boolean() ? (v.get<bool>() ? "yes" : "no") : value_text(v);
        case SettingShown::aslr: return aslr_text(v);
        case SettingShown::seconds: return v.is_number() ? format_seconds(v.get<double>()) : value_text(v);
        case SettingShown::times: return v.is_number_integer() ? counted(v.get<long>(), "time") : value_text(v);
        case SettingShown::shard: return shard_text(v);
        case SettingShown::text:
        case SettingShown::elsewhere:
        case SettingShown::rows: break;
    }
    return value_text(v);
}

// False and 0 are values, not absences: they are shown, while null and an empty string, list or
// object go by the field's SettingAbsent.
bool is_absent(const json& v) {
    return v.is_null() || ((v.is_array() || v.is_string() || v.is_object()) && v.empty());
}

std::optional<std::string> value_of(const json& v, SettingShown reading, SettingAbsent absent) {
    if (!is_absent(v)) {
        return read(v, reading);
    }
    switch (absent) {
        case SettingAbsent::unknown: return std::string("unknown");
        case SettingAbsent::none: return std::string("none");
        case SettingAbsent::left_out: break;
    }
    return std::nullopt;
}

// The named fields of `object`, a record's settings as its file holds them,
// in their list's order (a record of its own, such as the conditions, one
// row per field), then the others a newer or older runner may have written,
// by their own names; `skip` are shown elsewhere.
template <typename Record>
void add_named(const json& object, const std::set<std::string>& skip, std::vector<NamedCondition>& rows) {
    // Keys already dealt with. Only the second loop consults it, so `skip` holds back leftover
    // keys and not the fields the record names.
    std::set<std::string> done(skip);
    for_each_setting_field(
        [&](const SettingField& f, const auto& setting) {
            using Value = typename std::decay_t<decltype(setting)>::value_type;
            const auto it = object.find(f.key);
            if constexpr (IsSettingRecord<Value>::value) {
                if (f.shown == SettingShown::rows) {
                    if (it != object.end() && it->is_object()) {
                        // A nested record's fields join the same list at this point, under their
                        // own names. If the value is not an object, its key stays out of `done`,
                        // and the second loop shows it whole.
                        add_named<Value>(*it, {}, rows);
                        done.insert(f.key);
                    }
                    return;
                }
            }
            // Marked even when no row follows, so that a field shown elsewhere or left out does
            // not come back in the second loop under its raw key.
            done.insert(f.key);
            // A key missing from the object gives no row at all; "unknown" or "none" appears only
            // for a key that is there with an empty value.
            const auto value = it != object.end() && f.shown != SettingShown::elsewhere
                                   ? value_of(*it, f.shown, f.absent)
                                   : std::nullopt;
            if (value) {
                rows.push_back({f.name, *value});
            }
        },
        Record{});
    for (const auto& item : object.items()) {
        const auto value = value_of(item.value(), SettingShown::text, SettingAbsent::left_out);
        if (done.count(item.key()) == 0 && value) {
            rows.push_back({item.key(), *value});
        }
    }
}

}  // namespace

// Lists are handled by recursion, so nested ones come out flat: [1, [2, null]] reads "1, 2, none".
// An empty list gives an empty text.
std::string value_text(const json& j) {
    if (j.is_string()) {
        return j.get<std::string>();
    }
    if (j.is_array()) {
        std::vector<std::string> parts;
        for (const auto& x : j) {
            parts.push_back(value_text(x));
        }
        return joined(parts, ", ");
    }
    return j.is_null() ? "none" : json_text(j);
}

// A version-1 file's build and environment became its configuration.
std::vector<NamedCondition> named_conditions(const RunSettings& settings) {
    std::vector<NamedCondition> rows;
    add_named<RunSettings>(settings_json(settings), {"build", "env", "commit", "commit_dirty"}, rows);
    return rows;
}

}  // namespace suite
