/*
 * Decodes text one UTF-8 character at a time and rewrites what its destination could misread.
 * char_at is the single judge of what is well formed, and visible() uses it to copy, escape or
 * keep each character. The terminal, Markdown, HTML and CSV functions run visible() first or loop
 * over its result, then add the escapes of their own format.
 */
#include "model/text_escape.hpp"

#include <algorithm>
#include <cctype>

namespace suite {

namespace {

// The length of the well-formed UTF-8 character at `at` (1 to 4), and its
// code point; 0 when the byte there starts none.
std::size_t char_at(std::string_view text, std::size_t at, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms, F5 and up would pass U+10FFFF, and 80 to BF are
    // continuation bytes, so none of them starts a character.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                                   ? 4
                                                                                                : 0;
    // The size check keeps the loop below from reading past the end when a sequence is cut short.
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    // The mask drops the length marker from the lead byte and each later byte adds six bits: C3 A9
    // gives 3, then 3 * 64 + 0x29 = 0xE9.
    code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length: E0 80 80 decodes to 0, below the 0x800 that three bytes must
    // reach, and is refused.
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

const char hex_digits[] = "0123456789abcdef";

std::string hex_escape(unsigned char byte) {
    return {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 15]};
}

// Characters that act on a terminal or reorder what follows them: C0, DEL,
// C1, the line and paragraph separators and the bidirectional controls.
bool is_control(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string control_escape(char32_t code) {
    switch (code) {
        case '\n': return "\\n";
        case '\t': return "\\t";
        case '\r': return "\\r";
        default: break;
    }
    if (code < 0x80) {
        return hex_escape(static_cast<unsigned char>(code));
    }
    std::string out = "\\u";
    // Four hex digits are enough, as the highest code is_control accepts is U+2069.
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hex_digits[(code >> shift) & 15];
    }
    return out;
}

// Printable UTF-8 kept, invalid bytes as \xHH, control characters as escapes
// unless `keep` holds them (newline, tab) or `controls` is false.
std::string visible(std::string_view text, bool controls, std::string_view keep) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = char_at(text, i, code);
        if (length == 0) {
            out += hex_escape(static_cast<unsigned char>(text[i]));
            // Moves on by one byte only, so that a well-formed character right after a bad byte is
            // still found.
            ++i;
            continue;
        }
        // The code is narrowed to char only below 0x80, so keep can hold ASCII characters alone.
        const bool kept = code < 0x80 && keep.find(static_cast<char>(code)) != std::string_view::npos;
        if (controls && is_control(code) && !kept) {
            out += control_escape(code);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

// Whether Markdown could take the character at `at` for markup. An underscore
// inside a word ("LD_PRELOAD") emphasises nothing, and a bracket makes a link
// or an image only when "(" or "[" follows it ("[0.9, 1.1]" stays as it is).
bool markdown_markup(const std::string& text, std::size_t at) {
    const auto word = [&](std::size_t i) {
        // An index past the end counts as no word character. The cast matters because isalnum is
        // undefined for negative char values.
        return i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])) != 0;
    };
    switch (text[at]) {
        case '\\': case '`': case '*': case '|': case '~': return true;
        // The test for 0 comes first, since at - 1 would wrap around there.
        case '_': return at == 0 || !word(at - 1) || !word(at + 1);
        case ']': return at + 1 < text.size() && (text[at + 1] == '(' || text[at + 1] == '[');
        default: return false;
    }
}

}  // namespace

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = char_at(text, i, code);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string utf8_escaped(std::string_view text) { return visible(text, false, ""); }

std::string terminal_line(std::string_view text) { return visible(text, true, ""); }

std::string terminal_text(std::string_view text) { return visible(text, true, "\n"); }

std::string markdown_text(std::string_view text) {
    // Escaping for the terminal comes first, so the backslashes it adds are doubled below and
    // Markdown shows them: a newline ends up as \\n in the source and reads as \n.
    const std::string line = terminal_line(text);
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        switch (line[i]) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            default: out += markdown_markup(line, i) ? std::string{'\\', line[i]} : std::string(1, line[i]);
        }
    }
    return out;
}

std::string html_text(std::string_view text) {
    std::string out;
    // Going byte by byte cannot split a character, because the bytes of a multi-byte one are all
    // 0x80 or above and match no case here.
    for (char ch : visible(text, true, "\n\t")) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += ch;
        }
    }
    return out;
}

std::string csv_text(std::string_view text) {
    // Looks at the raw text, since terminal_line turns a leading tab or carriage return into a
    // backslash escape that would no longer match.
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    return (formula ? "'" : "") + terminal_line(text);
}

std::string csv_row(const std::vector<std::string>& cells) {
    std::string row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string& cell = cells[i];
        row += i == 0 ? "" : ",";
        if (cell.find_first_of(",\"\r\n") == std::string::npos) {
            row += cell;
            continue;
        }
        // A cell a"b is written as "a""b".
        row += '"';
        for (char ch : cell) {
            row += ch;
            if (ch == '"') {
                row += '"';  // doubled
            }
        }
        row += '"';
    }
    return row + "\n";
}

std::string truncated(std::string_view text, std::size_t characters) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < characters && end < text.size(); ++n) {
        char32_t code = 0;
        // char_at gives 0 for an invalid byte; counting it as 1 keeps the loop moving. A nonzero
        // length never reaches past the end, so neither does end.
        end += std::max<std::size_t>(char_at(text, end, code), 1);
    }
    return std::string(text.substr(0, end));
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    // The loop header raises count once per character, while the body moves i by that character's
    // bytes.
    for (std::size_t i = 0; i < text.size(); ++count) {
        char32_t code = 0;
        i += std::max<std::size_t>(char_at(text, i, code), 1);
    }
    return count;
}

}  // namespace suite
