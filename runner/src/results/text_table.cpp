/*
 * Collects rows of cells and lays them out as aligned plain text or as Markdown, and turns times,
 * sizes and counts into short figures. A table is filled through its constructor and add, which
 * keep the cells as given; escaping and measuring wait until plain or markdown is called, so
 * neither changes the table. For a column of figures, the unit is first chosen from all its values
 * and then passed to the formatter of each cell.
 */
#include "results/text_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "model/text_escape.hpp"

namespace suite {

TextTable::TextTable(std::vector<std::string> headers) {
    for (auto& h : headers) {
        const bool right = !h.empty() && h[0] == '>';
        // right_ stays parallel to headers_: one entry for each column, in the same order.
        right_.push_back(right);
        headers_.push_back(right ? h.substr(1) : h);
    }
}

void TextTable::add(std::vector<std::string> row) {
    // plain indexes each row by the header's columns without a check, so a short row must not get
    // in.
    if (row.size() != headers_.size()) {
        throw std::logic_error("table row has the wrong number of cells");
    }
    rows_.push_back(std::move(row));
}

std::size_t display_width(const std::string& text) {
    std::size_t width = 0;
    for (unsigned char ch : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx: "é" is the two bytes C3 A9 and counts
        // as 1.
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
    // The width of a row whose first `from` columns have moved: an indent of 2 once some have, and
    // 2 between columns. Widths 10, 8 and 6 give 10+2+8+2+6 = 28 from column 0, and 2+8+2+6 = 18
    // from column 1, so a limit of 20 moves one key.
    auto line_width = [&](std::size_t from) {
        std::size_t w = from > 0 ? 2 : 0;
        for (std::size_t c = from; c < columns; ++c) {
            w += column_width[c] + (c + 1 < columns ? 2 : 0);
        }
        return w;
    };
    // A width of 0 means no limit: no column moves.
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
        // Drops the padding after the last visible cell. On a line of blanks only, npos + 1 wraps
        // to 0 and the whole text goes.
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + "\n";
    };
    auto key_line = [&](const std::vector<std::string>& cells) {
        std::vector<std::string> words;
        for (std::size_t c = 0; c < moved; ++c) {
            // An empty key would leave a doubled separator, and a row without keys must give an
            // empty text for the test below.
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
        // A row with empty keys leaves last_keys alone, so a later row with the same keys as
        // before still gets no new key line.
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

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string counted(long n, const std::string& singular, const std::string& plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural.empty() ? singular + "s" : plural);
}

std::string joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    for (const auto& w : words) {
        text += (text.empty() ? "" : separator) + w;
    }
    return text;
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
        // After the last word this is one past the length, which ends the loop.
        start = end + 1;
        // Repeated spaces between words yield empty words, so they shrink to one space.
        if (word.empty()) {
            continue;
        }
        const std::string lead = out.empty() ? "" : indent;
        // A line without a word yet takes the next one whatever its width; otherwise an overlong
        // word would push out a blank line. With width 10 and a two-space indent, "aaaa bbbb cccc"
        // breaks after "bbbb", since adding "cccc" would make 14.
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

// Zero and negative figures have no say in the choice; without a positive one the unit is ms. For
// 5 us and 0.2 s the first loop goes down to us, where the largest would read 200000, so the
// second steps back to ms.
ColumnUnit time_unit(const std::vector<double>& seconds) {
    static const ColumnUnit units[] = {{"s", 1.0}, {"ms", 1e-3}, {"us", 1e-6}};
    double smallest = INFINITY, largest = 0;
    for (double v : seconds) {
        if (v > 0) {
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
    }
    if (largest == 0) {
        return units[1];
    }
    // The largest unit in which every figure is at least 1, so that the
    // smallest keeps four significant figures; one larger when that would
    // make the largest figure six digits long.
    std::size_t u = 0;
    while (u < 2 && smallest / units[u].scale < 1.0) {
        ++u;
    }
    while (u > 0 && largest / units[u].scale >= 1e5) {
        --u;
    }
    return units[u];
}

ColumnUnit memory_unit(const std::vector<double>& bytes) {
    std::vector<double> sorted(bytes);
    std::sort(sorted.begin(), sorted.end());
    // With an even number of figures this is the upper of the two middle ones: index 2 of 4.
    const double typical = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    if (typical >= 1024.0 * 1024 * 1024) {
        return {"GiB", 1024.0 * 1024 * 1024};
    }
    return typical >= 1024.0 * 1024 ? ColumnUnit{"MiB", 1024.0 * 1024} : ColumnUnit{"KiB", 1024.0};
}

std::string in_time_unit(double seconds, const ColumnUnit& unit) {
    const double v = seconds / unit.scale;
    // The limits sit where rounding would add a digit: 9.9996 with three decimals would read
    // 10.000, so it gets two and reads 10.00.
    return fixed(v, v >= 999.95 ? 0 : v >= 99.995 ? 1 : v >= 9.9995 ? 2 : 3);
}

std::string in_memory_unit(double bytes, const ColumnUnit& unit) {
    const double v = bytes / unit.scale;
    return fixed(v, v >= 99.95 ? 0 : 1);
}

std::string format_seconds(double s) {
    if (s >= 1.0) {
        // Decimals shrink as the figure grows: 12.345 s reads "12.35 s" or its neighbour, 123.4 s
        // keeps one decimal.
        return fixed(s, s >= 100 ? 1 : s >= 10 ? 2 : 3) + " s";
    }
    if (s >= 1e-3) {
        return fixed(s * 1e3, s >= 0.1 ? 1 : 2) + " ms";
    }
    return fixed(s * 1e6, 0) + " us";
}

std::string format_count(double count) {
    static const char* const units[] = {"", "k", "M", "G", "T"};
    int unit = 0;
    // 999.5 rather than 1000, since 999.6 would round to a four-digit "1000"; divided once more it
    // reads "1.00k". Counts beyond T stay in T.
    while (unit < 4 && count >= 999.5) {
        count /= 1000;
        ++unit;
    }
    if (unit == 0) {
        return fixed(count, 0);
    }
    return fixed(count, count >= 99.95 ? 0 : count >= 9.995 ? 1 : 2) + units[unit];
}

std::string format_bytes(double bytes) {
    static const char* const units[] = {" B", " KiB", " MiB", " GiB", " TiB"};
    int unit = 0;
    while (unit < 4 && bytes >= 1024) {
        bytes /= 1024;
        ++unit;
    }
    // Whole bytes need no decimal; 1536 becomes 1.5 and reads "1.5 KiB".
    return fixed(bytes, unit == 0 ? 0 : 1) + units[unit];
}

std::string format_kib(long kib) {
    // The unit stays MiB at any size, so 512 KiB reads "0.5 MiB".
    return fixed(static_cast<double>(kib) / 1024.0, 1) + " MiB";
}

}  // namespace suite
