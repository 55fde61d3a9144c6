// Reading the runner's JSON input files (case tables, manifests, result
// files) field by field.
//
// Every value is checked for its type and range before use, and every
// complaint names the file and the field: "t.json: cases[2].status: must be
// an integer from 0 to 255, got 256".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace suite {

// Every JSON file the runner reads is refused past these limits: no file the
// runner writes comes near them, and a reader must not be made to recurse
// or allocate without bound by a file that someone else put there.
constexpr int max_json_depth = 64;
constexpr std::uint64_t max_json_bytes = std::uint64_t{1} << 30;  // 1 GiB, about 5.5 million runs

// The whole file, or std::runtime_error naming it and the system's reason.
std::string read_text_file(const std::filesystem::path& path);

// A file that a document names by a path relative to its own folder (a case
// table's stdout_file): only a regular file within that folder (no absolute
// path, no '..', no symbolic link that ends outside it), at most max_bytes
// long. The std::runtime_error says why a file is refused and names it, never
// quoting what it holds.
std::string read_file_in_folder(const std::filesystem::path& folder, const std::string& relative,
                                std::uint64_t max_bytes);

// Where a value sits in its document: one step per enclosing container, the
// member's key in an object or the element's index in an array.
struct JsonStep {
    bool in_array = false;
    std::size_t index = 0;
    std::string key;
};
using JsonPlace = std::vector<JsonStep>;
// "results[3].samples[7]", as Field names it.
std::string place_text(const JsonPlace& place);

// Sees every value as soon as it is complete, before its container is;
// returns true when it took the value, which then stays out of the document
// (so that a reader can turn many small objects into its own model without
// holding the JSON of all of them). It may throw to refuse the file.
using JsonTaker = std::function<bool(const JsonPlace& place, const nlohmann::json& value)>;

// The file parsed as JSON, read as a stream within max_json_bytes and
// max_json_depth, or std::runtime_error naming it and the position. A file
// that is not a regular one (a pipe, a device) is read the same way.
nlohmann::json read_json_file(const std::filesystem::path& path, const JsonTaker& taker = {});
nlohmann::json parse_json_text(const std::string& text, const std::string& origin, const JsonTaker& taker = {});

// An optional text field of an object: its text, or "" where the value is
// absent, not text, or not in an object.
std::string text_field(const nlohmann::json& j, const char* field);

class Field {
public:
    Field(const nlohmann::json& value, std::string file, std::string path = {});

    const nlohmann::json& value() const { return *value_; }
    const std::string& path() const { return path_; }

    bool has(const std::string& key) const;
    // A member of this object; missing members are an error.
    Field operator[](const std::string& key) const;
    // The same value under another name in messages.
    Field named(const std::string& path) const { return Field(*value_, file_, path); }

    // Each refuses a value of another type or out of range.
    void object(std::initializer_list<const char*> known_keys) const;  // no other keys allowed
    const nlohmann::json& object_of_any() const;                        // any keys
    std::vector<Field> array() const;
    std::string string() const;
    std::string nonempty_string() const;
    // A program's or a case's name: a non-empty string without '/', so that
    // "program/case" names one case only.
    std::string name() const;
    bool boolean() const;
    std::int64_t integer(std::int64_t min, std::int64_t max) const;
    // A finite number; above `min` (or at least min, when min_allowed).
    double number(double min, bool min_allowed, double max) const;
    std::vector<std::string> strings() const;
    // A count: an integer from 0 to 2^53 (beyond that a double, and so every
    // reader's arithmetic, loses units). Refuses -1 and 1.5.
    std::uint64_t count() const;
    // Null reads as nothing; anything else must be of that type.
    std::optional<std::string> optional_string() const;
    std::optional<bool> optional_boolean() const;

    [[noreturn]] void fail(const std::string& what) const;

private:
    const nlohmann::json* value_;
    std::string file_;
    std::string path_;
};

}  // namespace suite
