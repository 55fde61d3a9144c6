/*
 * Supplies the conversions in which the header's templates end: read_setting_value walks a
 * record's fields and calls a read_plain_setting overload for a value that is not itself a record.
 * A refusal returns false with the target untouched, and read_setting then leaves the raw value in
 * extra, from where it is written back.
 */
#include "model/run_settings.hpp"

#include <cmath>

namespace suite {

namespace {

// A whole number in a long: an integer, or a fraction that is whole (the
// file's spelling of it is kept by the reader).
bool whole_number(const nlohmann::json& j, double low, double high, double& out) {
    if (j.is_number_integer() || j.is_number_unsigned()) {
        out = j.is_number_unsigned() ? static_cast<double>(j.get<std::uint64_t>()) : static_cast<double>(j.get<long>());
    } else if (j.is_number_float()) {
        out = j.get<double>();
    } else {
        return false;
    }
    // 5.0 equals its floor and passes; 5.5 does not.
    return std::isfinite(out) && out == std::floor(out) && out >= low && out <= high;
}

}  // namespace

bool read_plain_setting(const nlohmann::json& j, std::string& value) {
    if (!j.is_string()) {
        return false;
    }
    value = j.get<std::string>();
    return true;
}

bool read_plain_setting(const nlohmann::json& j, bool& value) {
    if (!j.is_boolean()) {
        return false;
    }
    value = j.get<bool>();
    return true;
}

bool read_plain_setting(const nlohmann::json& j, long& value) {
    // The library's is_number_integer() is also true for unsigned values, so these are left to the
    // next test, which checks that they fit a long before the cast.
    if (j.is_number_integer() && !j.is_number_unsigned()) {
        value = j.get<long>();
        return true;
    }
    if (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
        value = static_cast<long>(j.get<std::uint64_t>());
        return true;
    }
    double whole = 0;
    // Doubles hold every whole number up to 2^53, about 9.007e15, so within this limit the value
    // is exact.
    if (j.is_number_float() && whole_number(j, -9e15, 9e15, whole)) {
        value = static_cast<long>(whole);
        return true;
    }
    return false;
}

bool read_plain_setting(const nlohmann::json& j, std::uint64_t& value) {
    // A negative integer fails here and, not being a float, is refused below.
    if (j.is_number_unsigned() || (j.is_number_integer() && j.get<long>() >= 0)) {
        value = j.get<std::uint64_t>();
        return true;
    }
    double whole = 0;
    if (j.is_number_float() && whole_number(j, 0, 9e15, whole)) {
        value = static_cast<std::uint64_t>(whole);
        return true;
    }
    return false;
}

bool read_plain_setting(const nlohmann::json& j, double& value) {
    // Integers pass as well: a time written 1 reads as 1.0, and read_setting keeps the file's
    // spelling.
    if (!j.is_number()) {
        return false;
    }
    value = j.get<double>();
    return true;
}

bool read_plain_setting(const nlohmann::json& j, std::map<std::string, std::string>& value) {
    if (!j.is_object()) {
        return false;
    }
    // Filled apart from value, so that a non-string member found halfway leaves value as it was.
    std::map<std::string, std::string> items;
    for (const auto& item : j.items()) {
        if (!item.value().is_string()) {
            return false;
        }
        items[item.key()] = item.value().get<std::string>();
    }
    value = std::move(items);
    return true;
}

nlohmann::json settings_json(const RunSettings& settings) { return setting_json(settings); }

// Metadata that is no object (no file the runner reads has one: the reader
// refuses it) reads as no settings.
RunSettings settings_from_json(const nlohmann::json& metadata) {
    RunSettings settings;
    read_setting_value(metadata, settings);
    return settings;
}

// Compared as JSON, an absent setting differs from a null one and extra keys count, while 5 and
// 5.0 are equal.
bool operator==(const RunSettings& a, const RunSettings& b) { return settings_json(a) == settings_json(b); }

}  // namespace suite
