// Text from outside (names, reasons, compiler and host strings, environment
// values, programs' output) escaped for where it goes: the escaping functions
// on a table of hostile strings, then the real `suite` binary on result files
// and runs that carry them. Nothing may reach a terminal as a control
// sequence, become markup in Markdown or HTML, a formula in a spreadsheet, or
// cost a finished run at its end.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/progress.hpp"
#include "model/json_text.hpp"
#include "model/text_escape.hpp"
#include "result_fixture.hpp"
#include "output/text_table.hpp"
#include "store/result_file.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using suite::testing::suite_command;
using suite::testing::TempDir;
using namespace std::string_literals;

// ---- The escaping functions ----

struct Escaped {
    // Also the source of the generated test name, where letters and digits survive; two names that
    // differ in punctuation alone would collide there, and gtest refuses duplicates.
    std::string name;
    // The raw input. A std::string rather than a C string, because the "nul" case holds a zero
    // byte in its middle and needs the s suffix on its literal to keep it.
    std::string text;
    std::string terminal;  // terminal_line
    // Backslashes double here: the escape \x1b becomes \\x1b, so that rendered Markdown shows a
    // single backslash again.
    std::string markdown;
    std::string html;
    // Text that starts with =, +, -, @, a tab or a carriage return gains a leading apostrophe, so
    // a spreadsheet reads it as text: +1 becomes '+1.
    std::string csv;
};

// gtest finds this overload by argument-dependent lookup and calls it when it describes a
// parameter. Without it gtest would fall back to dumping the object's bytes.
void PrintTo(const Escaped& e, std::ostream* os) { *os << e.name; }

// The parameterised cases register as HostileStrings/Escaping, so they share the plain name with
// the TEST(Escaping, ...) tests below without a clash of fixtures.
class Escaping : public ::testing::TestWithParam<Escaped> {};

// The expected texts are written out by hand: \\x1b is the four characters a
// reader sees, never the byte.
INSTANTIATE_TEST_SUITE_P(
    HostileStrings, Escaping,
    ::testing::Values(
        Escaped{"title", "\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\\\x1b]0;title\\\\x07", "\\x1b]0;title\\x07",
                "\\x1b]0;title\\x07"},
        Escaped{"clear", "\x1b[2J", "\\x1b[2J", "\\\\x1b[2J", "\\x1b[2J", "\\x1b[2J"},
        Escaped{"script", "<script>alert(1)</script>", "<script>alert(1)</script>",
                "&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;",
                "<script>alert(1)</script>"},
        Escaped{"img", "<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>",
                "&lt;img src=x onerror=alert(1)&gt;", "&lt;img src=x onerror=alert(1)&gt;",
                "<img src=x onerror=alert(1)>"},
        Escaped{"newline", "a\nb", "a\\nb", "a\\\\nb", "a\nb", "a\\nb"},
        Escaped{"formula", "=cmd|' /C calc'!A0", "=cmd|' /C calc'!A0", "=cmd\\|' /C calc'!A0",
                "=cmd|&#39; /C calc&#39;!A0", "'=cmd|' /C calc'!A0"},
        Escaped{"plus", "+1", "+1", "+1", "+1", "'+1"},
        Escaped{"minus", "-1", "-1", "-1", "-1", "'-1"},
        Escaped{"at", "@SUM(A1)", "@SUM(A1)", "@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"},
        Escaped{"tab", "\tx", "\\tx", "\\\\tx", "\tx", "'\\tx"},
        Escaped{"carriage return", "\rx", "\\rx", "\\\\rx", "\\rx", "'\\rx"},
        Escaped{"nul", "a\0b"s, "a\\x00b", "a\\\\x00b", "a\\x00b", "a\\x00b"},
        Escaped{"invalid UTF-8", "caf\xe9", "caf\\xe9", "caf\\\\xe9", "caf\\xe9", "caf\\xe9"},
        Escaped{"cut 3-byte character", "x\xe2\x82", "x\\xe2\\x82", "x\\\\xe2\\\\x82", "x\\xe2\\x82", "x\\xe2\\x82"},
        Escaped{"overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\\\\xc0\\\\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
        Escaped{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\\\xed\\\\xa0\\\\x80", "\\xed\\xa0\\x80",
                "\\xed\\xa0\\x80"},
        Escaped{"C1 CSI and DEL", "\xc2\x9b" "2J\x7f", "\\u009b2J\\x7f", "\\\\u009b2J\\\\x7f", "\\u009b2J\\x7f",
                "\\u009b2J\\x7f"},
        Escaped{"right-to-left override", "a\xe2\x80\xae" "b", "a\\u202eb", "a\\\\u202eb", "a\\u202eb", "a\\u202eb"},
        Escaped{"markdown markup", "*a* _b_ [c](d) `e` ~f~ |g| \\", "*a* _b_ [c](d) `e` ~f~ |g| \\",
                "\\*a\\* \\_b\\_ [c\\](d) \\`e\\` \\~f\\~ \\|g\\| \\\\", "*a* _b_ [c](d) `e` ~f~ |g| \\",
                "*a* _b_ [c](d) `e` ~f~ |g| \\"},
        Escaped{"markdown link and image", "[x][y] ![i](javascript:alert(1))", "[x][y] ![i](javascript:alert(1))",
                "[x\\][y] ![i\\](javascript:alert(1))", "[x][y] ![i](javascript:alert(1))",
                "[x][y] ![i](javascript:alert(1))"},
        Escaped{"markdown text that is no markup", "LD_PRELOAD=/x.so [0.9, 1.1]", "LD_PRELOAD=/x.so [0.9, 1.1]",
                "LD_PRELOAD=/x.so [0.9, 1.1]", "LD_PRELOAD=/x.so [0.9, 1.1]", "LD_PRELOAD=/x.so [0.9, 1.1]"},
        Escaped{"valid UTF-8 kept", "café € 日本 \xf0\x9f\x98\x80", "café € 日本 \xf0\x9f\x98\x80",
                "café € 日本 \xf0\x9f\x98\x80", "café € 日本 \xf0\x9f\x98\x80",
                "café € 日本 \xf0\x9f\x98\x80"}),
    [](const ::testing::TestParamInfo<Escaped>& param) {
        // gtest accepts letters, digits and underscores in a parameter's name, so the rest is
        // replaced: "invalid UTF-8" becomes invalid_UTF_8.
        std::string name;
        for (char ch : param.param.name) {
            // The cast matters where char is signed: isalnum has undefined behaviour for a
            // negative value other than EOF.
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// Runs one input through the four destinations, then checks two properties of the results:
// terminal escaping is idempotent, and each result can be stored as JSON.
TEST_P(Escaping, ForEachDestination) {
    const Escaped& e = GetParam();
    EXPECT_EQ(suite::terminal_line(e.text), e.terminal);
    EXPECT_EQ(suite::markdown_text(e.text), e.markdown);
    EXPECT_EQ(suite::html_text(e.text), e.html);
    EXPECT_EQ(suite::csv_text(e.text), e.csv);
    // Escapes are printable text: escaping again changes nothing, and the
    // result is valid UTF-8 that JSON can hold.
    EXPECT_EQ(suite::terminal_line(e.terminal), e.terminal);
    // utf8_escaped joins the four here because the table has no column for it; its exact output is
    // checked in a test of its own.
    for (const auto& out : {e.terminal, e.markdown, e.html, e.csv, suite::utf8_escaped(e.text)}) {
        EXPECT_TRUE(suite::valid_utf8(out)) << out;
        // dump() throws on invalid UTF-8 by default, so this is the check a stored result would
        // meet.
        EXPECT_NO_THROW(json(out).dump());
    }
}

// terminal_line turns a newline into \n, while terminal_text keeps it for output of several lines.
// Carriage return and tab are escaped by both.
TEST(Escaping, TerminalTextKeepsOnlyNewlines) {
    EXPECT_EQ(suite::terminal_text("line 1\nline 2\x1b[2J\r\t"), "line 1\nline 2\\x1b[2J\\r\\t");
}

// One invalid byte and one control character side by side: \xff turns into four printable
// characters, while the raw \x1b passes unchanged. The result is therefore fit for JSON but not
// yet for a terminal.
TEST(Escaping, Utf8EscapedKeepsEveryValidCharacter) {
    // Control characters are valid UTF-8, which JSON escapes itself.
    EXPECT_EQ(suite::utf8_escaped("MALLOC_X=\xff\x1b" "é"), "MALLOC_X=\\xff\x1b" "é");
    // Characters of two, three and four bytes, one of each.
    EXPECT_TRUE(suite::valid_utf8("é€\xf0\x9f\x98\x80"));
    // One sample for each way to be invalid: a lead byte without its continuation, a character cut
    // short, an overlong form, a surrogate, a code point above U+10FFFF and a lone continuation
    // byte.
    for (const char* bad : {"caf\xe9", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"}) {
        EXPECT_FALSE(suite::valid_utf8(bad)) << suite::terminal_line(bad);
    }
}

// The limit counts characters, not bytes: "a€b" cut to 2 keeps four bytes. A byte that belongs to
// no valid character counts as one, so "\xff\xfe" cut to 1 leaves "\xff". Invalid input thus stays
// invalid, and truncation does not replace escaping.
TEST(Escaping, TruncatedNeverCutsACharacter) {
    // The literal "a\xe2\x82" "b" is in two pieces because b is a hex digit and would otherwise be
    // read as part of the escape before it.
    const struct {
        std::string text;
        std::size_t characters;
        std::string expected;
    } cases[] = {{"abc", 2, "ab"},           {"a€b", 2, "a€"},           {"a€b", 1, "a"},
                 {"ééé", 5, "ééé"},          {"\xff\xfe", 1, "\xff"},    {"a\xe2\x82" "b", 2, "a\xe2"},
                 {"\xf0\x9f\x98\x80x", 1, "\xf0\x9f\x98\x80"}};
    for (const auto& c : cases) {
        EXPECT_EQ(suite::truncated(c.text, c.characters), c.expected) << suite::terminal_line(c.text);
    }
    // Four: a, the three-byte €, b and the stray byte, which counts by itself just as in
    // truncated.
    EXPECT_EQ(suite::character_count("a€b\xff"), 4u);
}

// json_text is for text that must be written whatever it holds: where dump() throws, it puts
// U+FFFD (the bytes ef bf bd) in place of the bad byte. Valid values come out as dump() would give
// them, with the optional second argument as the indent.
TEST(Escaping, JsonTextReplacesWhatCannotBeStored) {
    // Pins the library's own behaviour first; if dump() stopped throwing, the replacement checked
    // next would prove nothing.
    EXPECT_THROW(json("caf\xe9").dump(), json::type_error);
    EXPECT_EQ(suite::json_text(json("caf\xe9")), "\"caf\xef\xbf\xbd\"");
    EXPECT_EQ(suite::json_text(json::object({{"a", 1}}), 2), "{\n  \"a\": 1\n}");
}

// The progress line is cut to the terminal's width after escaping, by
// characters: 9 characters of "ab\x1b[2Jéé" (the é's are two bytes each).
TEST(Escaping, ProgressLinesAreEscapedAndCutByCharacters) {
    // Each Progress lives in its own block because its end of life may write as well; the streams
    // are read after that.
    std::ostringstream in_place, lines;
    {
        // At width 10 the line holds 9 characters, which is exactly the escaped ab\x1b[2J, so both
        // é's fall away. The raw \x1b[K in the expected text is the progress line's own erase
        // sequence, and the second \r\x1b[K comes when the object is destroyed.
        suite::Progress p(in_place, suite::Progress::Mode::in_place, 10);
        p.update("ab\x1b[2Jéé");
    }
    EXPECT_EQ(in_place.str(), "\rab\\x1b[2J\x1b[K\r\x1b[K");
    {
        // In lines mode the width does not apply: all 11 characters appear although 10 was given.
        // Each update or note ends in a newline, and destruction adds nothing.
        suite::Progress p(lines, suite::Progress::Mode::lines, 10);
        p.update("ab\x1b[2Jéé");
        p.note("c\x07\xff");
    }
    EXPECT_EQ(lines.str(), "ab\\x1b[2Jéé\nc\\x07\\xff\n");
}

// Columns are as wide as the escaped text shows, a UTF-8 character one column.
TEST(Escaping, TableColumnsFitTheEscapedText) {
    // The > before a heading aligns that column to the right; it is not printed, and it becomes
    // ---: in Markdown.
    suite::TextTable table({"name", ">n"});
    // Four raw bytes plus one control byte's escape make 8 characters on screen, which sets the
    // column's width; the ééé row, six bytes but three columns, is padded by five.
    table.add({"a\x1b[2J", "1"});
    table.add({"ééé", "2"});
    EXPECT_EQ(table.plain(), "name      n\n"
                             "--------  -\n"
                             "a\\x1b[2J  1\n"
                             "ééé       2\n");
    // Markdown needs no padding, but the same cell now has its backslash doubled.
    EXPECT_EQ(table.markdown(), "| name | n |\n| --- | ---: |\n| a\\\\x1b[2J | 1 |\n| ééé | 2 |\n");
}

// ---- What the `suite` binary prints and writes ----

// Nothing that acts on a terminal, and only UTF-8.
void expect_inert(const std::string& text, const std::string& what) {
    // Newline and tab are not in the list, so ordinary layout passes. The NUL works because find
    // takes a single char here; as a C string it would be empty and match at once. Failure
    // messages go through terminal_text, so a failing test does not itself send the sequence to
    // the terminal.
    for (char ch : {'\x1b', '\x07', '\0', '\r', '\x7f'}) {
        EXPECT_EQ(text.find(ch), std::string::npos) << what << " holds the raw byte " << static_cast<int>(ch) << ":\n"
                                                    << suite::terminal_text(text);
    }
    // Needs its own check: this control is two bytes of valid UTF-8, so neither the byte loop
    // above nor the UTF-8 check below would notice it.
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << what << " holds a raw C1 control";
    EXPECT_TRUE(suite::valid_utf8(text)) << what << " is not valid UTF-8:\n" << suite::terminal_text(text);
}

void expect_no_markup(const std::string& text, const std::string& what) {
    // Escaped text still contains onerror=alert(1), followed by &gt;, so the third pattern
    // includes the raw > and matches unescaped markup alone.
    for (const char* tag : {"<script", "<img", "onerror=alert(1)>"}) {
        EXPECT_EQ(text.find(tag), std::string::npos) << what << " holds " << tag << ":\n" << text;
    }
}

// The cells of a CSV text without raw newlines in cells (they are escaped).
std::vector<std::string> csv_cells(const std::string& text) {
    // Starts with one empty cell so that back() is valid from the first character on. Rows are not
    // kept apart, and a final newline leaves an empty last cell: a,"b""c" and a newline give a,
    // b"c and an empty cell.
    std::vector<std::string> cells{""};
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quoted) {
            // Must come before the test for a closing quote: inside quotes a doubled quote stands
            // for one, and the extra step skips its second half. The bound is checked first, so a
            // quote at the very end closes the cell.
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                cells.back() += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',' || ch == '\n') {
            // Reached outside quotes only; a comma inside a quoted cell is added to the cell as
            // text.
            cells.emplace_back();
        } else {
            cells.back() += ch;
        }
    }
    return cells;
}

// Shared by the files that should count as recorded on one machine; the tests of a different
// machine pass another host.
const std::string hostile_host = "vm\x1b]0;owned\x07";
// Three dangers in one string: a screen-clearing sequence, an HTML element and a two-byte C1
// control.
const std::string hostile_compiler = "GNU\x1b[2J <script>alert(1)</script>\xc2\x9b";
// 'a' and 18 two-byte characters: 16 bytes end inside one. A configuration's
// and a file's name.
const std::string long_configuration = [] {
    // The result is 19 characters in 37 bytes, so a cut by bytes and a cut by characters give
    // visibly different labels.
    std::string name = "a";
    for (int i = 0; i < 18; ++i) {
        name += "é";
    }
    return name;
}();

// The fixture's cases under hostile names, in one configuration.
// Unverified runs are refused by compare: only `failed` keeps the second case's failure.
suite::RunReport hostile_report(const std::string& configuration, double factor, const std::string& host,
                                bool failed = false) {
    // Relies on the fixture having at least one configuration and three results, since those are
    // changed by index below. The three results carry different kinds of hostile text, so one
    // report exercises markup, formulas and control characters together.
    suite::RunReport r = suite::testing::scaled(suite::testing::fixture_report(host, hostile_compiler), factor);
    r.configurations[0].name = configuration;
    r.configurations[0].env = {"LD_PRELOAD=\x1b[31m<img src=x onerror=alert(1)>"};
    r.results[0].program = "<img src=x onerror=alert(1)>";
    r.results[0].case_name = "=cmd|' /C calc'!A0";
    // The newline would break a table row in two if it were printed raw.
    r.results[1].program = "be\nta\x1b]0;t\x07";
    r.results[1].verified = !failed;
    // The s suffix keeps the text after the zero byte; converted from a plain literal, the reason
    // would end at "nul ".
    r.results[1].failure = failed ? "\x1b[2J<script>alert(1)</script> nul \0 end"s : "";
    r.results[2].program = "@SUM(1)";
    r.results[2].case_name = "+x\x7f";
    // As arguments these cover a text that begins with a minus sign but is no number, and a
    // leading tab.
    r.results[2].args = {"-x", "\ttab"};
    // Results refer to their configuration by name, so they have to follow the renaming of
    // configurations[0].
    for (auto& c : r.results) {
        c.configuration = configuration;
    }
    return r;
}

// Writes four result files once per test and leaves the reading to the binary, so the names pass
// through the real path: stored as JSON, parsed again, then printed.
class HostileResultFiles : public ::testing::Test {
protected:
    void SetUp() override {
        suite::write_report(hostile_report(long_configuration, 1.0, hostile_host), a);
        suite::write_report(hostile_report("b\x1b[2J", 0.5, hostile_host), b);
        // Differs from the first file in its host, which brings the handling of files from
        // different machines into play.
        suite::write_report(hostile_report("c", 1.0, "other\x1b[2J\xc2\x9b"), other_machine);
        suite::write_report(hostile_report("f\x1b[2J", 1.0, hostile_host, true), failed);
    }
    // Declared before the paths, whose initialisers call dir.path(): members are initialised in
    // order of declaration.
    TempDir dir;
    // The report labels its charts with the files' names.
    const std::string a = (dir.path() / (long_configuration + ".json")).string();
    const std::string b = (dir.path() / "b.json").string();
    const std::string other_machine = (dir.path() / "other.json").string();
    const std::string failed = (dir.path() / "failed.json").string();
};

TEST_F(HostileResultFiles, CompareShowsEscapesNotControlSequences) {
    // Mixes comparisons that succeed with ones that may be refused, because tables, warnings and
    // refusals each print the hostile names by their own route.
    for (const auto& args : std::vector<std::vector<std::string>>{{"compare", a, b},
                                                                  {"compare", a, b, "--faults"},
                                                                  {"compare", a, other_machine},
                                                                  {"compare", a, other_machine, "--across-machines"},
                                                                  {"compare", a, failed}}) {
        const auto r = suite_command(args);
        const std::string what = suite::terminal_line(args.back());
        // Accepts refusals as well as success; what fails here is a crash, a signal or an
        // unexpected status.
        EXPECT_TRUE(r.exited && r.status <= 2) << what << ": " << suite::describe_end(r);
        expect_inert(r.out, what + " (output)");
        expect_inert(r.err, what + " (errors)");
        // Shown as escapes, so that a reader sees what the name holds.
        EXPECT_NE((r.out + r.err).find("\\x1b"), std::string::npos) << suite::terminal_text(r.out + r.err);
    }
}

TEST_F(HostileResultFiles, MarkdownHoldsNoMarkupAndOneRowPerLine) {
    const auto r = suite_command({"compare", a, b, "--markdown", "--faults"});
    ASSERT_EQ(r.status, 0) << suite::terminal_text(r.err);
    expect_inert(r.out, "compare --markdown");
    expect_no_markup(r.out, "compare --markdown");
    // Every table row has the header's number of cells: no name split it.
    std::size_t rows = 0;
    // Walks the output line by line. When the last line has no newline, end is npos: substr then
    // takes the rest, and line_start moves to the size, which ends the loop.
    std::size_t line_start = 0;
    while (line_start < r.out.size()) {
        const std::size_t end = r.out.find('\n', line_start);
        const std::string line = r.out.substr(line_start, end - line_start);
        line_start = end == std::string::npos ? r.out.size() : end + 1;
        // Restarts the count at the comparison table's header. The header begins with a bar too,
        // so it is then counted as the first row.
        if (line.rfind("| program | case | configuration |", 0) == 0) {
            rows = 0;
        }
        if (!line.empty() && line[0] == '|') {
            std::size_t bars = 0;
            for (std::size_t i = 0; i < line.size(); ++i) {
                // Counts the bars that separate cells and passes over escaped ones, so =cmd\| in a
                // case name adds none. The test for i == 0 comes first because there is no
                // character before the line's first.
                bars += line[i] == '|' && (i == 0 || line[i - 1] != '\\') ? 1 : 0;
            }
            EXPECT_EQ(bars, 11u) << line;  // the comparison table's ten columns
            ++rows;
        } else if (rows > 0) {
            break;  // the end of the comparison table
        }
    }
    // The header, the rule under it and six rows: three cases from each of two files. Without this
    // minimum the loop could pass on output that has no table.
    EXPECT_GE(rows, 2u + 6u);
}

TEST_F(HostileResultFiles, CsvCellsAreNeitherFormulasNorRawBytes) {
    const auto r = suite_command({"export", "--format", "csv", a, failed});
    ASSERT_EQ(r.status, 0) << suite::terminal_text(r.err);
    expect_inert(r.out, "export --format csv");
    std::size_t neutralised = 0;
    for (const auto& cell : csv_cells(r.out)) {
        // Missing values and the end of the text give empty cells, which have no first character
        // to judge.
        if (cell.empty()) {
            continue;
        }
        // The minus sign is left out of this set because negative numbers are legitimate cells; it
        // is judged separately below.
        EXPECT_EQ(std::string("=+@\t\r").find(cell[0]), std::string::npos) << cell;
        if (cell[0] == '-') {
            // stod throws when no number can be read at the start, so -0.5 passes and a text such
            // as -x does not.
            EXPECT_NO_THROW(std::stod(cell)) << "a text cell starts with -: " << cell;
        }
        neutralised += cell[0] == '\'' ? 1 : 0;
    }
    // Proves that hostile texts reached the output and were prefixed; the checks in the loop would
    // also hold for an empty export.
    EXPECT_GE(neutralised, 3u) << r.out;
    // These formats are JSON, where quoting is the serialiser's work, so being parseable is what
    // is checked. accept returns false on bad input instead of throwing.
    for (const auto& format : {"bmf", "custom-smaller", "gbench"}) {
        const auto e = suite_command({"export", "--format", format, a, b});
        EXPECT_EQ(e.status, 0) << format << ": " << suite::terminal_text(e.err);
        EXPECT_TRUE(json::accept(e.out)) << format;
    }
}

TEST_F(HostileResultFiles, ReportIsValidUtf8WithoutMarkupOrControls) {
    const std::string html = (dir.path() / "report.html").string();
    // Includes the file with the failed case, which report must accept with status 0.
    const auto r = suite_command({"report", a, b, failed, "-o", html});
    ASSERT_EQ(r.status, 0) << suite::terminal_text(r.err);
    // Binary mode keeps the bytes as they are, so a raw carriage return cannot vanish in newline
    // translation before expect_inert looks for it.
    std::ifstream in(html, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    expect_inert(page, "report");
    expect_no_markup(page, "report");
    // The long file name's chart label is cut after 16 characters.
    EXPECT_NE(page.find(">a" + std::string("ééééééééééééééé") + "…<"), std::string::npos);
}

// Error messages quote what they were given, escaped.
TEST(HostileArguments, AreEscapedInErrorMessages) {
    // Four routes to an error message: a bad option value, an unknown command, and a missing file
    // for compare and for export, the last with an invalid byte in its path.
    const std::vector<std::vector<std::string>> cases{{"run", "--size", "\x1b[2Jx"},
                                                      {"frob\x1b]0;x\x07"},
                                                      {"compare", "/nonexistent/\x1b]0;x\x07.json"},
                                                      {"export", "--format", "csv", "/nonexistent/\xe9\x1b[2J"}};
    for (const auto& args : cases) {
        const auto r = suite_command(args);
        const std::string what = suite::terminal_line(suite::joined(args, " "));
        // Exactly 2 here, unlike the comparisons above: each of these command lines must be
        // refused as a usage or input error.
        EXPECT_EQ(r.status, 2) << what;
        expect_inert(r.err, what);
        // Dropping the hostile part would also look inert, so the escape must be visible.
        EXPECT_NE(r.err.find("\\x1b"), std::string::npos) << what << ": " << suite::terminal_text(r.err);
    }
}

// ---- Runs of programs with hostile names and output ----

class HostileRun : public ::testing::Test {
protected:
    // Builds a small build directory: a case table for each program and a manifest that names
    // them. Both entries run the same fake program, and their arguments decide what it prints.
    void SetUp() override {
        auto program = [&](const std::string& name, const std::string& file, std::vector<std::string> args,
                           const std::string& case_name) {
            // Both tables expect "ok" on standard output, so the evil program's bytes fail the
            // check and the good one passes. The invalid bytes are handed over as hex digits,
            // since dump() would throw if the table held them raw.
            const json table = {{"program", name},
                                {"cases",
                                 {{{"name", case_name},
                                   {"args", args},
                                   {"stdout", "ok\n"},
                                   {"sizes", {"test"}},
                                   {"checked", "fixed text"}}}}};
            // The table is written as a side effect while the entry is built, so its path exists
            // by the time the manifest names it.
            return json{{"name", name}, {"path", suite::testing::fake_program},
                        {"table", dir.write(file, table.dump()).string()}};
        };
        // ESC ] 0 ; pwned BEL ESC [ 2 J, an invalid byte and a cut character, on standard output and error.
        const std::vector<std::string> hostile_output{"bytes", "1b5d303b70776e6564071b5b324aff0ae282", "stderr",
                                                      "\x1b[2J<script>\n"};
        // The compiler and flags are hostile as well, because they are recorded with the run and
        // not just the program names.
        const json manifest = {{"manifest_version", 1},   {"source_dir", ""},     {"build_dir", dir.path().string()},
                               {"compiler", hostile_compiler}, {"build_type", "Release"}, {"flags", "-O2\x1b[2J"},
                               {"sanitized", false},
                               {"programs",
                                {program("evil\x1b]0;pwned\x07", "evil.json", hostile_output, "c\x1b[2J\n<script>"),
                                 program("good", "good.json", {"print", "ok\n"}, "main")}}};
        dir.write("suite-manifest.json", manifest.dump());
    }

    // One run without warm-ups keeps the tests quick, as no timing is judged. The extra arguments
    // come last.
    std::vector<std::string> run_args(std::vector<std::string> extra) const {
        std::vector<std::string> args{"run", "--build-dir", dir.path().string(), "--size", "test", "--runs", "1",
                                      "--warmups", "0", "--json", json_path};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Also fails by exception when the file is missing or empty, so a test that calls it proves
    // that the run stored its result.
    json written() const {
        std::ifstream in(json_path, std::ios::binary);
        return json::parse(in);  // refuses invalid UTF-8
    }

    // gtest makes a new fixture for each test, so the directory is fresh and a result file found
    // in it comes from that test. It precedes json_path, which is built from it.
    TempDir dir;
    const std::string json_path = (dir.path() / "result.json").string();
};

TEST_F(HostileRun, TableProgressFailuresAndFileStayInert) {
    const auto r = suite_command(run_args({}));
    // Status 1 because the evil program's output is wrong; the run still has to finish and write
    // its file, which is read below.
    EXPECT_EQ(r.status, 1) << suite::terminal_text(r.err);
    expect_inert(r.out, "run's table");
    expect_inert(r.err, "run's progress");
    EXPECT_NE(r.out.find("evil\\x1b]0;pwned\\x07"), std::string::npos) << r.out;
    const json result = written();
    std::string reasons;
    for (const auto& c : result.at("results")) {
        // A result without a failure holds a value that is no string, on which get<std::string>()
        // would throw. The key itself must exist, because operator[] on a const object does not
        // handle a missing one.
        reasons += c["failure"].is_string() ? c["failure"].get<std::string>() : "";
    }
    EXPECT_TRUE(suite::valid_utf8(reasons));
    // The reasons are joined first, so the check does not depend on the order of the results.
    EXPECT_NE(reasons.find("standard output differs"), std::string::npos) << reasons;
}

TEST_F(HostileRun, CheckShowsTheProgramsOutputEscaped) {
    // The case is selected by its raw name, newline included: escaping belongs to printing and
    // must not affect the lookup.
    const auto r = suite_command({"check", "--table", (dir.path() / "evil.json").string(), "--case",
                                  "c\x1b[2J\n<script>", "--program", suite::testing::fake_program});
    EXPECT_EQ(r.status, 1) << suite::terminal_text(r.err);
    expect_inert(r.out, "check's output");
    expect_inert(r.err, "check's errors");
    // The output's bytes appear in their order, with the invalid \xff shown as an escape beside
    // the control sequences.
    EXPECT_NE(r.out.find("\\x1b]0;pwned\\x07\\x1b[2J\\xff"), std::string::npos) << r.out;
    // Differs from the real name from its last sequence on, K for J, so no case matches and the
    // error has to quote the hostile argument.
    const auto unknown = suite_command({"check", "--table", (dir.path() / "evil.json").string(), "--case",
                                        "c\x1b[2K", "--program", suite::testing::fake_program});
    EXPECT_EQ(unknown.status, 2);
    expect_inert(unknown.err, "check's unknown case");
}

// A value the result file cannot hold is refused before anything runs.
TEST_F(HostileRun, InvalidUtf8InARunsOwnEnvironmentIsRefusedFirst) {
    // The same bad value by both ways of setting a variable: for the whole run and inside one
    // configuration.
    const std::vector<std::vector<std::string>> refused{{"--env", "X=caf\xe9"},
                                                        {"--config", "a: X=caf\xe9", "--config", "b"}};
    for (const auto& extra : refused) {
        const auto r = suite_command(run_args(extra));
        EXPECT_EQ(r.status, 2) << suite::terminal_text(r.err);
        // The message names the variable, not its value, so the user can find which setting to
        // correct.
        EXPECT_NE(r.err.find("X is not valid UTF-8"), std::string::npos) << suite::terminal_text(r.err);
        expect_inert(r.err, "the refusal");
        // An empty output and the absent file below together show that the refusal came before the
        // work, not after it.
        EXPECT_EQ(r.out, "") << "ran before refusing:\n" << suite::terminal_text(r.out);
        EXPECT_FALSE(std::filesystem::exists(json_path));
    }
}

// Values the runner only records are escaped: the finished run is kept.
TEST_F(HostileRun, InheritedAndSchedulerValuesAreRecordedEscaped) {
    // Restricted to the good program so that status 0 is possible: the hostile input here is the
    // environment passed as the second argument.
    const auto r = suite_command(run_args({"--program", "good", "--shard", "1"}),
                                 {"MALLOC_X=\xff", "SLURM_ARRAY_TASK_ID=0", "SLURM_JOB_NODELIST=node\xe9[1-2]"});
    EXPECT_EQ(r.status, 0) << suite::terminal_text(r.err);
    expect_inert(r.err, "run's warnings");
    const json result = written();
    // Stored as the four characters \xe9, so the rest of the node list stays readable where a
    // replacement character would hide which byte it was.
    EXPECT_EQ(result["metadata"]["shard"]["job"]["SLURM_JOB_NODELIST"], "node\\xe9[1-2]");
    const json inherited = result["metadata"]["conditions"]["inherited_env"];
    // Compares whole elements, so the entry must be exactly this text; its place among other
    // inherited variables does not matter.
    EXPECT_NE(std::find(inherited.begin(), inherited.end(), json("MALLOC_X=\\xff")), inherited.end()) << inherited;
}

}  // namespace
