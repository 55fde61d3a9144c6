// Aligned text tables and Markdown tables for the runner's reports, and the
// number formats they share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// A unit for a whole column, so that its figures line up without repeating
// it: the header says it ("wall ms"), the cells hold numbers.
struct ColumnUnit {
    std::string name;    // "s", "ms", "us", "KiB", "MiB", "GiB"
    double scale = 1;    // figures are divided by it
};
// Seconds, milliseconds or microseconds: the largest in which every figure
// is at least 1, unless the largest figure would need six digits.
ColumnUnit time_unit(const std::vector<double>& seconds);
// The unit in which the typical (median) figure is at least 1 and below 1024.
ColumnUnit memory_unit(const std::vector<double>& bytes);
// A time in the column's unit: four significant figures, whole numbers from 1000 up.
std::string in_time_unit(double seconds, const ColumnUnit& unit);
// Memory in the column's unit: one decimal below 100, none above.
std::string in_memory_unit(double bytes, const ColumnUnit& unit);

// "1.234 s", "96.90 s", "12.3 ms", "850 us": three or four significant figures in a unit that fits.
std::string format_seconds(double s);
// "512 B", "4.0 KiB", "12.3 MiB", "1.5 GiB" from bytes.
std::string format_bytes(double bytes);
// "12.3 MiB" from kibibytes.
std::string format_kib(long kib);
// "850", "12.3k", "4.56M", "7.89G": counts in three significant figures.
std::string format_count(double count);
// printf-style "%.*f".
std::string fixed(double value, int decimals);
// "1 program", "3 programs"; the plural is the singular with an "s" unless given.
std::string counted(long n, const std::string& singular, const std::string& plural = "");
// The words with the separator between them.
std::string joined(const std::vector<std::string>& words, const std::string& separator = " ");

}  // namespace suite
