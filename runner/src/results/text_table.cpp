#include "results/text_table.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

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

std::string TextTable::plain() const {
    std::vector<std::size_t> width(headers_.size());
    for (std::size_t c = 0; c < headers_.size(); ++c) {
        width[c] = headers_[c].size();
        for (const auto& row : rows_) {
            width[c] = std::max(width[c], row[c].size());
        }
    }
    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string pad(width[c] - cells[c].size(), ' ');
            text += right_[c] ? pad + cells[c] : cells[c] + pad;
            text += c + 1 < cells.size() ? "  " : "";
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + "\n";
    };
    line(headers_);
    std::vector<std::string> rule;
    for (auto w : width) {
        rule.emplace_back(w, '-');
    }
    line(rule);
    for (const auto& row : rows_) {
        line(row);
    }
    return out;
}

std::string TextTable::markdown() const {
    auto escape = [](const std::string& cell) {
        std::string text;
        for (char ch : cell) {
            text += ch == '|' ? std::string("\\|") : std::string(1, ch);
        }
        return text;
    };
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

std::string format_seconds(double s) {
    if (s >= 1.0) {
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
    while (unit < 4 && count >= 999.5) {
        count /= 1000;
        ++unit;
    }
    if (unit == 0) {
        return fixed(count, 0);
    }
    return fixed(count, count >= 99.95 ? 0 : count >= 9.995 ? 1 : 2) + units[unit];
}

std::string format_kib(long kib) {
    return fixed(static_cast<double>(kib) / 1024.0, 1) + " MiB";
}

}  // namespace suite
