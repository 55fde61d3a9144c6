// Text from outside the runner (names, failure reasons, compiler and host
// strings, environment values, programs' output) escaped for where it goes.
// Every function keeps valid printable UTF-8 as it is and shows what could
// act on the reader (a terminal's control sequences, markup, a spreadsheet
// formula) or break the destination (bytes that are not UTF-8) as visible
// escapes. The terminal escapes are plain printable text, so escaping twice
// changes nothing there: a layer may escape what a lower one already did.
//
// This is the lowest layer of the runner: it includes no other folder of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view text);

// Valid UTF-8 kept, every byte that is not part of a well-formed character
// written as the four characters \xHH: a value that JSON can hold.
std::string utf8_escaped(std::string_view text);

// For one line of a terminal: control characters (C0 with newline and tab,
// DEL, C1), line separators and bidirectional overrides as \n, \t, \x1b,
// \u009b, \u202e; invalid bytes as \xHH.
std::string terminal_line(std::string_view text);

// The same, but newlines kept: a message whose own lines are meant.
std::string terminal_text(std::string_view text);

// For a Markdown line or table cell: escaped as terminal_line, the characters
// Markdown would act on there backslash-escaped (\ ` * | ~, an underscore at
// a word's edge, a bracket that would open a link), and < > & as entities, so
// that no text becomes markup, a link or HTML, and no cell is split.
std::string markdown_text(std::string_view text);

// For HTML text and attribute values: & < > " ' as entities; control
// characters and invalid bytes escaped as on a terminal (newline and tab kept).
std::string html_text(std::string_view text);

// For a CSV cell of text from outside (the caller still quotes the cell):
// escaped as terminal_line, and a cell that a spreadsheet would take for a
// formula (starting with = + - @, tab or carriage return) prefixed with '.
std::string csv_text(std::string_view text);

// One CSV record, the one writer of every CSV the runner writes: the cells
// joined with commas, those holding a comma, a quote, CR or LF quoted with
// their quotes doubled (RFC 4180), and a line break at the end.
std::string csv_row(const std::vector<std::string>& cells);

// At most `characters` characters of the text, never cut inside a UTF-8
// sequence (an invalid byte counts as one character).
std::string truncated(std::string_view text, std::size_t characters);

// How many characters the text holds (an invalid byte counts as one).
std::size_t character_count(std::string_view text);

}  // namespace suite
