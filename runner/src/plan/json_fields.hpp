// Reading the runner's JSON input files (case tables, manifests, result
// files) field by field.
//
// Every value is checked for its type and range before use, and every
// complaint names the file and the field: "t.json: cases[2].status: must be
// an integer from 0 to 255, got 256".
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace suite {

// The whole file, or std::runtime_error naming it and the system's reason.
std::string read_text_file(const std::filesystem::path& path);

// A file that a document names by a path relative to its own folder (a case
// table's stdout_file): only a regular file within that folder (no absolute
// path, no '..', no symbolic link that ends outside it), at most max_bytes
// long. The std::runtime_error says why a file is refused and names it, never
// quoting what it holds.
std::string read_file_in_folder(const std::filesystem::path& folder, const std::string& relative,
                                std::uint64_t max_bytes);

// The file parsed as JSON, or std::runtime_error naming it and the position.
nlohmann::json read_json_file(const std::filesystem::path& path);
nlohmann::json parse_json_text(const std::string& text, const std::string& origin);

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

    [[noreturn]] void fail(const std::string& what) const;

private:
    const nlohmann::json* value_;
    std::string file_;
    std::string path_;
};

}  // namespace suite
