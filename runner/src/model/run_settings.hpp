// The run's settings and the conditions it ran under, as its result file's
// "metadata" holds them (see FORMAT.md): the machine, the size and counts of
// runs, the stopping rules, the shard, the machine's state before and after.
//
// The fields are listed once, in the SettingFields of each record: the
// result file's writer and reader and the report's table of conditions all
// walk that list, so that a setting added to a record and to its list is
// written, read back and shown, and one added to a record alone fails to
// compile wherever a record is built field by field.
//
// A file holds a setting, holds null for it (the run did not use it, or the
// machine did not say), or lacks it (an older runner did not write it):
// Setting keeps the three apart, so that a file read and written again keeps
// its bytes. Keys this runner does not know, and a known key whose value is
// not of the type it writes, are kept in the record's `extra` as the file
// had them and written back; so is the file's own spelling of a value it
// reads (a count written 5.0, a time written 1), as long as the value stays.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace suite {

enum class Presence { absent, null, given };

template <typename T>
struct Setting {
    using value_type = T;

    Presence presence = Presence::absent;
    T value{};

    Setting() = default;
    // Implicit, like std::optional's: settings.size = "test".
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U&&, T> &&
                                                      !std::is_same_v<std::decay_t<U>, Setting>>>
    Setting(U&& v) : presence(Presence::given), value(std::forward<U>(v)) {}  // NOLINT
    static Setting null() {
        Setting s;
        s.presence = Presence::null;
        return s;
    }
    bool given() const { return presence == Presence::given; }
    const T* get() const { return given() ? &value : nullptr; }
    T value_or(T fallback) const { return given() ? value : fallback; }
};

// How the report's table of conditions shows a setting's value.
enum class SettingShown {
    elsewhere,  // not in the table: the report shows it in its own place
    rows,       // a record of its own, one row per field
    text, on_off, yes_no, aslr, seconds, times, shard,
};
// What a null or empty value means there: the machine did not say, nothing
// was there to report, or the setting was not used (no row).
enum class SettingAbsent { unknown, none, left_out };

struct SettingField {
    const char* key;   // in the result file
    const char* name;  // in the report's table
    SettingShown shown;
    SettingAbsent absent;
};

// What a run asked of --precision, and the looks it planned.
struct PrecisionPlan {
    Setting<double> target;
    Setting<double> max_time_s;  // null: no --max-time
    Setting<std::vector<long>> looks;
    Setting<double> confidence_per_look;
    nlohmann::json extra = nlohmann::json::object();
};

// Which share of the cases the run held (--shard), and the workload
// manager's variables that were set.
struct ShardSetting {
    Setting<long> index;  // 0-based
    Setting<long> count;
    Setting<std::string> index_from;
    Setting<std::map<std::string, std::string>> job;
    nlohmann::json extra = nlohmann::json::object();
};

// What else could move the figures; null where the machine does not say.
struct MachineConditions {
    Setting<std::string> governor;
    Setting<bool> boost;
    Setting<bool> smt;
    Setting<long> aslr;
    Setting<bool> hypervisor;
    Setting<std::string> cpus_online;
    Setting<std::vector<std::string>> inherited_env;
    Setting<std::vector<double>> load_before;  // 1, 5, 15 minutes
    Setting<std::vector<double>> load_after;
    nlohmann::json extra = nlohmann::json::object();
};

struct RunSettings {
    Setting<std::string> date_utc;
    Setting<std::string> host;
    Setting<std::string> cpu_model;
    Setting<long> logical_cpus;
    Setting<std::string> kernel;
    Setting<std::string> size;
    Setting<long> runs;
    Setting<long> warmups;
    Setting<MachineConditions> conditions;
    Setting<std::vector<std::string>> measure;
    Setting<double> tolerance;
    Setting<long> cpu_pin;
    Setting<double> timeout_override_s;
    Setting<double> min_time_s;
    Setting<long> max_runs;
    Setting<std::uint64_t> shuffle_seed;
    Setting<long> blocks;
    Setting<long> runs_per_block;
    Setting<PrecisionPlan> precision;
    Setting<ShardSetting> shard;
    Setting<long> resumed;
    Setting<bool> incomplete;  // a journal read as a result file
    Setting<long> perf_event_paranoid;
    Setting<std::string> valgrind;
    nlohmann::json extra = nlohmann::json::object();
};

template <typename Record>
struct SettingFields;

// Calls visit(field, record.setting...) once per setting of the records'
// type, with that setting of each record.
template <typename Visit, typename First, typename... Rest>
void for_each_setting_field(Visit&& visit, First&& first, Rest&&... rest) {
    SettingFields<std::decay_t<First>>::walk(visit, first, rest...);
}

template <>
struct SettingFields<PrecisionPlan> {
    template <typename Visit, typename... R>
    static void walk(Visit& visit, R&... r) {
        visit(SettingField{"target", "target", SettingShown::text, SettingAbsent::left_out}, r.target...);
        visit(SettingField{"max_time_s", "max_time_s", SettingShown::text, SettingAbsent::left_out}, r.max_time_s...);
        visit(SettingField{"looks", "looks", SettingShown::text, SettingAbsent::left_out}, r.looks...);
        visit(SettingField{"confidence_per_look", "confidence_per_look", SettingShown::text, SettingAbsent::left_out},
              r.confidence_per_look...);
    }
};

template <>
struct SettingFields<ShardSetting> {
    template <typename Visit, typename... R>
    static void walk(Visit& visit, R&... r) {
        visit(SettingField{"index", "index", SettingShown::text, SettingAbsent::left_out}, r.index...);
        visit(SettingField{"count", "count", SettingShown::text, SettingAbsent::left_out}, r.count...);
        visit(SettingField{"index_from", "index_from", SettingShown::text, SettingAbsent::left_out}, r.index_from...);
        visit(SettingField{"job", "job", SettingShown::text, SettingAbsent::left_out}, r.job...);
    }
};

// Read from the system, so null is "unknown".
template <>
struct SettingFields<MachineConditions> {
    template <typename Visit, typename... R>
    static void walk(Visit& visit, R&... r) {
        using S = SettingShown;
        visit(SettingField{"governor", "frequency governor", S::text, SettingAbsent::unknown}, r.governor...);
        visit(SettingField{"boost", "boost", S::on_off, SettingAbsent::unknown}, r.boost...);
        visit(SettingField{"smt", "simultaneous multithreading", S::on_off, SettingAbsent::unknown}, r.smt...);
        visit(SettingField{"aslr", "address space randomisation", S::aslr, SettingAbsent::unknown}, r.aslr...);
        visit(SettingField{"hypervisor", "under a hypervisor", S::yes_no, SettingAbsent::unknown}, r.hypervisor...);
        visit(SettingField{"cpus_online", "CPUs online", S::text, SettingAbsent::unknown}, r.cpus_online...);
        visit(SettingField{"inherited_env", "inherited environment", S::text, SettingAbsent::none}, r.inherited_env...);
        visit(SettingField{"load_before", "load before (1, 5, 15 min)", S::text, SettingAbsent::unknown},
              r.load_before...);
        visit(SettingField{"load_after", "load after (1, 5, 15 min)", S::text, SettingAbsent::unknown},
              r.load_after...);
    }
};

// In the order of the report's table: the machine's conditions, then the
// run's own settings, whose null or empty value is the default and not
// worth a row.
template <>
struct SettingFields<RunSettings> {
    template <typename Visit, typename... R>
    static void walk(Visit& visit, R&... r) {
        using S = SettingShown;
        constexpr SettingAbsent left_out = SettingAbsent::left_out;
        visit(SettingField{"date_utc", "date", S::elsewhere, left_out}, r.date_utc...);
        visit(SettingField{"host", "host", S::elsewhere, left_out}, r.host...);
        visit(SettingField{"cpu_model", "CPU", S::elsewhere, left_out}, r.cpu_model...);
        visit(SettingField{"logical_cpus", "logical CPUs", S::elsewhere, left_out}, r.logical_cpus...);
        visit(SettingField{"kernel", "kernel", S::elsewhere, left_out}, r.kernel...);
        visit(SettingField{"size", "size", S::elsewhere, left_out}, r.size...);
        visit(SettingField{"runs", "runs", S::elsewhere, left_out}, r.runs...);
        visit(SettingField{"warmups", "warm-ups", S::elsewhere, left_out}, r.warmups...);
        visit(SettingField{"conditions", "conditions", S::rows, left_out}, r.conditions...);
        visit(SettingField{"measure", "measured besides time", S::text, left_out}, r.measure...);
        visit(SettingField{"tolerance", "tolerance of float output", S::text, left_out}, r.tolerance...);
        visit(SettingField{"cpu_pin", "pinned to CPU", S::text, left_out}, r.cpu_pin...);
        visit(SettingField{"timeout_override_s", "timeout of every case", S::seconds, left_out},
              r.timeout_override_s...);
        visit(SettingField{"min_time_s", "least counted time per case", S::seconds, left_out}, r.min_time_s...);
        visit(SettingField{"max_runs", "most runs per case", S::text, left_out}, r.max_runs...);
        visit(SettingField{"shuffle_seed", "seed of the run order", S::text, left_out}, r.shuffle_seed...);
        visit(SettingField{"blocks", "blocks (run --repeat)", S::text, left_out}, r.blocks...);
        visit(SettingField{"runs_per_block", "runs per block", S::text, left_out}, r.runs_per_block...);
        visit(SettingField{"precision", "precision-driven stopping", S::text, left_out}, r.precision...);
        visit(SettingField{"shard", "shard", S::shard, left_out}, r.shard...);
        visit(SettingField{"resumed", "resumed", S::times, left_out}, r.resumed...);
        visit(SettingField{"incomplete", "unfinished (a journal)", S::yes_no, left_out}, r.incomplete...);
        visit(SettingField{"perf_event_paranoid", "perf_event_paranoid", S::text, SettingAbsent::unknown},
              r.perf_event_paranoid...);
        visit(SettingField{"valgrind", "valgrind", S::text, left_out}, r.valgrind...);
    }
};

// A record of settings: one that has a field list (and extra keys).
template <typename T, typename = void>
struct IsSettingRecord : std::false_type {};
template <typename T>
struct IsSettingRecord<T, std::void_t<decltype(std::declval<T&>().extra)>> : std::true_type {};

// Declared before their definitions, so that a record's fields of any type
// (records among them) find the one that fits.
template <typename T>
nlohmann::json setting_json(const Setting<T>& setting);
template <typename T>
nlohmann::json setting_json(const T& value);
template <typename T>
bool read_setting_value(const nlohmann::json& j, T& value);

// A setting's value as the file writes it; null when null or absent.
template <typename T>
nlohmann::json setting_json(const Setting<T>& setting) {
    return setting.given() ? setting_json(setting.value) : nlohmann::json(nullptr);
}

// A record's extra keys, then each of its settings the file has. The
// file's own spelling of a value stays while the value does.
template <typename T>
nlohmann::json setting_json(const T& value) {
    if constexpr (IsSettingRecord<T>::value) {
        nlohmann::json j = value.extra;
        for_each_setting_field(
            [&j](const SettingField& field, const auto& setting) {
                if (setting.presence == Presence::absent) {
                    return;
                }
                nlohmann::json written = setting_json(setting);
                const auto kept = j.find(field.key);
                if (kept == j.end() || *kept != written) {
                    j[field.key] = std::move(written);
                }
            },
            value);
        return j;
    } else {
        return nlohmann::json(value);
    }
}

// A value of the type the file writes it as; false, and `value` as it was,
// when it is not one.
bool read_plain_setting(const nlohmann::json& j, std::string& value);
bool read_plain_setting(const nlohmann::json& j, bool& value);
bool read_plain_setting(const nlohmann::json& j, long& value);
bool read_plain_setting(const nlohmann::json& j, std::uint64_t& value);
bool read_plain_setting(const nlohmann::json& j, double& value);
bool read_plain_setting(const nlohmann::json& j, std::map<std::string, std::string>& value);

template <typename T>
bool read_plain_setting(const nlohmann::json& j, std::vector<T>& value) {
    if (!j.is_array()) {
        return false;
    }
    std::vector<T> items(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        if (!read_plain_setting(j[i], items[i])) {
            return false;
        }
    }
    value = std::move(items);
    return true;
}

// One key of a record's object into its setting: null, a value (with the
// file's spelling kept in `extra` when it writes otherwise), or, when it is
// of another type, left in `extra` as it was.
template <typename T>
void read_setting(const nlohmann::json& raw, Setting<T>& setting, nlohmann::json& extra, const char* key) {
    if (raw.is_null()) {
        setting = Setting<T>::null();
        extra.erase(key);
    } else if (read_setting_value(raw, setting.value)) {
        setting.presence = Presence::given;
        if (setting_json(setting.value).dump() == raw.dump()) {
            extra.erase(key);
        }
    }
}

template <typename T>
bool read_setting_value(const nlohmann::json& j, T& value) {
    if constexpr (IsSettingRecord<T>::value) {
        if (!j.is_object()) {
            return false;
        }
        T record;
        record.extra = j;
        for_each_setting_field(
            [&](const SettingField& field, auto& setting) {
                const auto it = j.find(field.key);
                if (it != j.end()) {
                    read_setting(*it, setting, record.extra, field.key);
                }
            },
            record);
        value = std::move(record);
        return true;
    } else {
        return read_plain_setting(j, value);
    }
}

// The settings as the result file's "metadata" holds them, and back.
nlohmann::json settings_json(const RunSettings& settings);
RunSettings settings_from_json(const nlohmann::json& metadata);

// Two records hold the same settings, as their files would.
bool operator==(const RunSettings& a, const RunSettings& b);
inline bool operator!=(const RunSettings& a, const RunSettings& b) { return !(a == b); }

}  // namespace suite
