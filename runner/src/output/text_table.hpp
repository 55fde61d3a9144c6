// Aligned text tables and Markdown tables for the runner's reports.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/number_format.hpp"

namespace suite {

class TextTable {
public:
    // A column whose header starts with '>' is right-aligned (the '>' is not shown).
    explicit TextTable(std::vector<std::string> headers);
    void add(std::vector<std::string> row);
    // Every row on one line when that fits in `width` columns. Otherwise the
    // first `keys` columns (what a row is about: program, case, ...) move, as
    // few of them as needed, onto a line of their own above the rest of the
    // row, written once for consecutive rows with the same keys; a row whose
    // key cells are all empty continues the one above.
    std::string plain(std::size_t width = 0, std::size_t keys = 0) const;
    std::string markdown() const;

private:
    std::vector<std::string> headers_;
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

// Terminal columns that every table and note the runner prints fits in.
constexpr std::size_t text_width = 100;

// The text as lines of at most `width` columns, broken at spaces (a longer
// word stands alone); lines after the first start with `indent`.
std::string wrapped(const std::string& text, std::size_t width = text_width, const std::string& indent = "");

// The columns of text in terminal cells (UTF-8 continuation bytes take none).
std::size_t display_width(const std::string& text);

}  // namespace suite
