#include "output/text_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "model/text_escape.hpp"

namespace suite {

TextTable::TextTable(std::vector<std::string> headers) {
    for (auto& h : headers) {
        const bool right = !h.empty() && h[0] == '>';
        right_.push_back(right);
        headers_.push_back(right ? h.substr(1) : h);
    }
}

void TextTable::add(std::vector<std::string> row) {
    if (row.size() != headers_.size()) {
        throw std::logic_error("table row has the wrong number of cells");
    }
    rows_.push_back(std::move(row));
}

std::size_t display_width(const std::string& text) {
    std::size_t width = 0;
    for (unsigned char ch : text) {
        width += (ch & 0xC0) == 0x80 ? 0 : 1;
    }
    return width;
}

std::string TextTable::plain(std::size_t width, std::size_t keys) const {
    // Cells hold names and reasons from outside: measured and written as escaped.
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    for (const auto& h : headers_) {
        headers.push_back(terminal_line(h));
    }
    for (const auto& row : rows_) {
        rows.emplace_back();
        for (const auto& cell : row) {
            rows.back().push_back(terminal_line(cell));
        }
    }
    const std::size_t columns = headers.size();
    std::vector<std::size_t> column_width(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        column_width[c] = display_width(headers[c]);
        for (const auto& row : rows) {
            column_width[c] = std::max(column_width[c], display_width(row[c]));
        }
    }
    // How many key columns go onto lines of their own: the fewest that let
    // the rest fit, or all of them when nothing does.
    keys = std::min(keys, columns - 1);
    std::size_t moved = 0;
    auto line_width = [&](std::size_t from) {
        std::size_t w = from > 0 ? 2 : 0;
        for (std::size_t c = from; c < columns; ++c) {
            w += column_width[c] + (c + 1 < columns ? 2 : 0);
        }
        return w;
    };
    if (width > 0) {
        while (moved < keys && line_width(moved) > width) {
            ++moved;
        }
    }
    const std::string indent = moved > 0 ? "  " : "";

    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text = indent;
        for (std::size_t c = moved; c < columns; ++c) {
            const std::string pad(column_width[c] - display_width(cells[c]), ' ');
            text += right_[c] ? pad + cells[c] : cells[c] + pad;
            text += c + 1 < columns ? "  " : "";
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + "\n";
    };
    auto key_line = [&](const std::vector<std::string>& cells) {
        std::vector<std::string> words;
        for (std::size_t c = 0; c < moved; ++c) {
            if (!cells[c].empty()) {
                words.push_back(cells[c]);
            }
        }
        return joined(words, "  ");
    };
    if (moved > 0) {
        out += key_line(headers) + "\n";
    }
    line(headers);
    std::vector<std::string> rule(columns);
    for (std::size_t c = moved; c < columns; ++c) {
        rule[c] = std::string(column_width[c], '-');
    }
    line(rule);
    std::string last_keys;
    for (const auto& row : rows) {
        const std::string keys_text = key_line(row);
        if (moved > 0 && !keys_text.empty() && keys_text != last_keys) {
            out += keys_text + "\n";
            last_keys = keys_text;
        }
        line(row);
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
            continue;
        }
        const std::string lead = out.empty() ? "" : indent;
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
