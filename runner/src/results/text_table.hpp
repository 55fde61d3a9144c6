// Aligned text tables and Markdown tables for the runner's reports.
#pragma once

#include <string>
#include <vector>

namespace suite {

class TextTable {
public:
    // A column whose header starts with '>' is right-aligned (the '>' is not shown).
    explicit TextTable(std::vector<std::string> headers);
    void add(std::vector<std::string> row);
    std::string plain() const;
    std::string markdown() const;

private:
    std::vector<std::string> headers_;
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

// "1.234 s", "96.90 s", "12.3 ms", "850 us": three or four significant figures in a unit that fits.
std::string format_seconds(double s);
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
