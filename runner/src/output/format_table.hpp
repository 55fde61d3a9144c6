// A table of export formats: each row a name, a line of help and the
// function that writes it. Option parsing, --help, dispatch and the refusal
// of an unknown name all read the same rows, so that a format cannot be
// offered by one and missing from another. `suite export` and
// `suite history export` each have a table, of writers of their own input.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "model/number_format.hpp"

namespace suite {

template <typename Write>
struct ExportFormat {
    const char* name;
    const char* help;  // one line: what the shape holds
    Write write;
};

template <typename Write>
using FormatTable = std::vector<ExportFormat<Write>>;

template <typename Write>
std::vector<std::string> format_names(const FormatTable<Write>& table) {
    std::vector<std::string> names;
    for (const auto& row : table) {
        names.emplace_back(row.name);
    }
    return names;
}

// "bmf: ...; csv: ...", the help of an option that takes one of them.
template <typename Write>
std::string formats_help(const FormatTable<Write>& table) {
    std::vector<std::string> lines;
    for (const auto& row : table) {
        lines.push_back(std::string(row.name) + ": " + row.help);
    }
    return joined(lines, "; ");
}

// The row of `name`; std::invalid_argument naming the formats there are.
template <typename Write>
const ExportFormat<Write>& find_format(const FormatTable<Write>& table, const std::string& name) {
    for (const auto& row : table) {
        if (name == row.name) {
            return row;
        }
    }
    throw std::invalid_argument("unknown export format '" + name + "' (use one of " +
                                joined(format_names(table), ", ") + ")");
}

}  // namespace suite
