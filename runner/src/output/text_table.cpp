/*
 * Lays out tables and notes as text. A TextTable keeps headers and rows as given; plain and
 * markdown escape the cells only while writing, each in its own way, and leave the table
 * unchanged, so one table can be written in both forms. plain measures the escaped cells, decides
 * how many key columns must move to lines of their own, and then writes headers, rule and rows
 * through aligned_line.
 */
#include "output/text_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "model/text_escape.hpp"

namespace suite {

TextTable::TextTable(std::vector<std::string> headers) {
    for (auto& h : headers) {
        // headers_ and right_ grow together, one entry per column: ">RSS" is stored as "RSS" with
        // right set.
        const bool right = !h.empty() && h[0] == '>';
        right_.push_back(right);
        headers_.push_back(right ? h.substr(1) : h);
    }
}

void TextTable::add(std::vector<std::string> row) {
    if (row.size() != headers_.size()) {
        // The layout functions index cells by column without checking, so a row of another length
        // is refused here.
        throw std::logic_error("table row has the wrong number of cells");
    }
    rows_.push_back(std::move(row));
}

std::size_t display_width(const std::string& text) {
    std::size_t width = 0;
    for (unsigned char ch : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so an accented letter of two
        // bytes counts 1.
        width += (ch & 0xC0) == 0x80 ? 0 : 1;
    }
    return width;
}

namespace {

// Cells hold names and reasons from outside: measured and written as escaped.
std::vector<std::string> terminal_cells(const std::vector<std::string>& cells) {
    std::vector<std::string> out;
    for (const auto& cell : cells) {
        out.push_back(terminal_line(cell));
    }
    return out;
}

std::vector<std::size_t> column_widths(const std::vector<std::string>& headers,
                                       const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(headers.size());
    for (std::size_t c = 0; c < headers.size(); ++c) {
        widths[c] = display_width(headers[c]);
        for (const auto& row : rows) {
            widths[c] = std::max(widths[c], display_width(row[c]));
        }
    }
    return widths;
}

// How many key columns go onto lines of their own: the fewest that let the
// rest fit in `width`, or all of them when nothing does.
std::size_t moved_keys(const std::vector<std::size_t>& widths, std::size_t width, std::size_t keys) {
    // At least one column stays on the row's own line, even when all are offered as keys.
    keys = std::min(keys, widths.size() - 1);
    auto line_width = [&](std::size_t from) {
        // Two blanks separate columns, and two more indent the row once keys have moved. Widths
        // 10, 20 and 30 take 64 from column 0 and 54 from column 1, so a limit of 60 moves one
        // key.
        std::size_t w = from > 0 ? 2 : 0;
        for (std::size_t c = from; c < widths.size(); ++c) {
            w += widths[c] + (c + 1 < widths.size() ? 2 : 0);
        }
        return w;
    };
    std::size_t moved = 0;
    // A width of 0 means no limit, and nothing moves.
    while (width > 0 && moved < keys && line_width(moved) > width) {
        ++moved;
    }
    return moved;
}

// The cells from column `from` on, padded to their columns, indented when
// the key columns before `from` moved to a line of their own.
std::string aligned_line(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths,
                         const std::vector<bool>& right, std::size_t from) {
    std::string text = from > 0 ? "  " : "";
    for (std::size_t c = from; c < cells.size(); ++c) {
        const std::string pad(widths[c] - display_width(cells[c]), ' ');
        text += right[c] ? pad + cells[c] : cells[c] + pad;
        text += c + 1 < cells.size() ? "  " : "";
    }
    // Drops trailing padding. A line of blanks alone becomes empty, since npos + 1 is 0.
    text.erase(text.find_last_not_of(' ') + 1);
    return text + "\n";
}

// The non-empty key cells of a row, for the line above it.
std::string key_line(const std::vector<std::string>& cells, std::size_t moved) {
    std::vector<std::string> words;
    for (std::size_t c = 0; c < moved; ++c) {
        if (!cells[c].empty()) {
            words.push_back(cells[c]);
        }
    }
    return joined(words, "  ");
}

}  // namespace

std::string TextTable::plain(std::size_t width, std::size_t keys) const {
    const std::vector<std::string> headers = terminal_cells(headers_);
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : rows_) {
        rows.push_back(terminal_cells(row));
    }
    const std::vector<std::size_t> widths = column_widths(headers, rows);
    const std::size_t moved = moved_keys(widths, width, keys);
    std::string out = moved > 0 ? key_line(headers, moved) + "\n" : "";
    out += aligned_line(headers, widths, right_, moved);
    std::vector<std::string> rule(headers.size());
    for (std::size_t c = moved; c < rule.size(); ++c) {
        rule[c] = std::string(widths[c], '-');
    }
    out += aligned_line(rule, widths, right_, moved);
    std::string last_keys;
    for (const auto& row : rows) {
        const std::string keys_text = key_line(row, moved);
        // A row with empty keys leaves last_keys alone, so a following row with the same keys as
        // before still counts as a repeat.
        if (moved > 0 && !keys_text.empty() && keys_text != last_keys) {
            out += keys_text + "\n";
            last_keys = keys_text;
        }
        out += aligned_line(row, widths, right_, moved);
    }
    return out;
}

std::string TextTable::markdown() const {
    const auto escape = [](const std::string& cell) { return markdown_text(cell); };
    std::string out = "|";
    for (const auto& h : headers_) {
        out += " " + escape(h) + " |";
    }
    out += "\n|";
    for (bool right : right_) {
        out += right ? " ---: |" : " --- |";
    }
    out += "\n";
    for (const auto& row : rows_) {
        out += "|";
        for (const auto& cell : row) {
            out += " " + escape(cell) + " |";
        }
        out += "\n";
    }
    return out;
}

// Fills lines greedily: out holds the finished lines, line the words of the current one without
// its indent. A width of 10 splits "one two three" after "two", as the third word would make 13.
std::string wrapped(const std::string& raw, std::size_t width, const std::string& indent) {
    // Notes quote names and reasons from outside: one line of visible text.
    const std::string text = terminal_line(raw);
    // The text's own leading blanks stay on its first line.
    std::size_t start = std::min(text.find_first_not_of(' '), text.size());
    std::string out, line = text.substr(0, start);
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            // An empty word comes from a second blank in a row, so runs of blanks between words
            // shrink to one.
            continue;
        }
        const std::string lead = out.empty() ? "" : indent;
        // A line without a word yet takes the next one whatever its length, so an overlong first
        // word does not leave a blank line before it.
        const bool fresh = line.find_first_not_of(' ') == std::string::npos;
        if (!fresh && display_width(lead + line + " " + word) > width) {
            out += lead + line + "\n";
            line = word;
        } else {
            line += (fresh ? "" : " ") + word;
        }
    }
    if (!line.empty()) {
        out += (out.empty() ? "" : indent) + line + "\n";
    }
    return out;
}

}  // namespace suite
