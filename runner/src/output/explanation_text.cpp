/*
 * Turns an Explanation into text, for a terminal or as Markdown. explanation_text writes a title,
 * the profile's caption, a table and the source lines; cells builds the function rows, the
 * remainder and the total alike, under the columns from headers. The two profile kinds part where
 * figures are formatted: instruction counts are shown as they are, time samples as mean
 * milliseconds a run, with two more columns for intervals. kept_explanations_text joins several
 * such texts under one heading.
 */
#include "output/explanation_text.hpp"

#include <cstdlib>
#include <sstream>

#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "output/text_table.hpp"

namespace suite {

namespace {

// The magnitude is formatted alone and the sign put back in front, as grouped_count is given an
// unsigned value; zero gets no sign.
std::string signed_count(std::int64_t value) {
    const std::string digits = grouped_count(static_cast<unsigned long long>(std::llabs(value)));
    return value > 0 ? "+" + digits : value < 0 ? "-" + digits : "0";
}

// A share is a fraction of one: 0.123 becomes "12.3%".
std::string share_text(double share) {
    return fixed(share * 100, 1) + "%";
}

std::string presence_note(FunctionPresence p) {
    return p == FunctionPresence::baseline_only ? "baseline only"
           : p == FunctionPresence::other_only  ? "other only"
                                                : "";
}

// 0.12 with the bounds 0.1 and 0.15 gives "12.0% [10.0, 15.0]"; a row without an interval, such as
// the total, gets an empty cell.
std::string time_cell(const std::optional<ShareInterval>& t) {
    if (!t) {
        return "";
    }
    return share_text(t->share) + " [" + fixed(t->low * 100, 1) + ", " + fixed(t->high * 100, 1) + "]";
}

// Samples stand for CPU time: the mean milliseconds a run.
std::string figure(const Explanation& e, std::uint64_t count, std::size_t runs) {
    if (e.kind == ProfileKind::instructions) {
        return grouped_count(count);
    }
    // 300 samples of 2 ms over 4 runs are 150.0 ms a run; runs must be above zero here.
    return fixed(static_cast<double>(count) * e.sample_period_ms / static_cast<double>(runs), 1) + " ms";
}

// For time the raw difference is not used, as the two sides may have different numbers of runs. At
// 1 ms a sample, 400 samples over 4 runs against 300 over 2 go from 100 ms to 150 ms: "+50.0 ms",
// though the count fell.
std::string difference_figure(const Explanation& e, std::int64_t difference, std::uint64_t base, std::uint64_t other) {
    if (e.kind == ProfileKind::instructions) {
        return signed_count(difference);
    }
    const double ms = static_cast<double>(other) * e.sample_period_ms / static_cast<double>(e.other_runs) -
                      static_cast<double>(base) * e.sample_period_ms / static_cast<double>(e.baseline_runs);
    // A negative number brings its own sign, so only a rise needs one added.
    return (ms > 0 ? "+" : "") + fixed(ms, 1) + " ms";
}

// Seven columns, or nine for a time profile, in the order in which cells fills them: a column
// added here needs its cell there.
std::vector<std::string> headers(const Explanation& e) {
    std::vector<std::string> h{"function", "object", ">" + e.baseline, ">" + e.other, ">difference", ">share"};
    if (e.kind == ProfileKind::time) {
        h.push_back(">CPU share " + e.baseline);
        h.push_back(">CPU share " + e.other);
    }
    h.emplace_back("note");
    return h;
}

std::vector<std::string> cells(const Explanation& e, const ExplanationRow& r, bool markdown) {
    // The Markdown table escapes its cells itself.
    auto text = [&](const std::string& t) { return markdown ? t : terminal_line(t); };
    // When the totals do not differ there is nothing to take a share of, so every row shows "-",
    // the total too.
    std::vector<std::string> c{text(r.function), text(r.object), figure(e, r.baseline, e.baseline_runs),
                               figure(e, r.other, e.other_runs), difference_figure(e, r.difference, r.baseline, r.other),
                               e.difference == 0 ? "-" : share_text(r.share)};
    if (e.kind == ProfileKind::time) {
        c.push_back(time_cell(r.baseline_time));
        c.push_back(time_cell(r.other_time));
    }
    c.push_back(presence_note(r.presence));
    return c;
}

// Shared by the two places in lines_text that report missing line tables: for the whole profile
// and for one function's object.
const char* const how_to_get_lines =
    "build with -g added to the flags (e.g. -DCMAKE_CXX_FLAGS_RELEASE=\"-O2 -DNDEBUG -g\"): it adds line tables "
    "and leaves the code the compiler generates as it was, so the instruction counts stay the same";

// The time kind is tested before has_lines, so that its reader is not told to rebuild with -g,
// which would not bring lines to that profile.
std::string lines_text(const Explanation& e, bool markdown) {
    if (!e.lines_asked) {
        return "";
    }
    // These names go into running text, not into a table that escapes its cells, so Markdown is
    // escaped here.
    auto text = [&](const std::string& t) { return markdown ? markdown_text(t) : terminal_line(t); };
    if (e.kind == ProfileKind::time) {
        return "Source lines: the instructions profile shows them (cachegrind counts every line); the time "
               "profile does not.\n";
    }
    if (!e.has_lines) {
        return wrapped(std::string("Source lines: none, as the builds have no line tables; ") + how_to_get_lines +
                       ".") + "\n";
    }
    std::ostringstream out;
    for (const auto& r : e.rows) {
        out << "Source lines of " << text(r.function) << " (" << text(r.object) << ")";
        // An empty list does not tell which of two causes it has, so the text names both.
        if (r.lines.empty()) {
            out << ": none with a changed count, or its object has no line tables (" << how_to_get_lines << ")\n";
            continue;
        }
        out << ":\n";
        for (const auto& l : r.lines) {
            out << "  " << text(l.file + ":" + std::to_string(l.line)) << "  " << grouped_count(l.baseline) << " -> "
                << grouped_count(l.other) << " (" << signed_count(l.difference) << ")\n";
        }
    }
    out << "\n";
    return out.str();
}

}  // namespace

// Returned unwrapped and without a line end: explanation_text wraps it for a terminal and leaves
// it whole in Markdown.
std::string profile_caption(const Explanation& e) {
    if (e.kind == ProfileKind::instructions) {
        return "Profile: instructions executed, counted by cachegrind in one run of each configuration: exact and "
               "repeatable, the counts --measure instructions totals; a difference made by memory (cache misses, "
               "page faults) does not show here.";
    }
    return "Profile: CPU time, sampled by perf on the kernel's CPU clock every " + fixed(e.sample_period_ms, 2) +
           " ms over " + counted(static_cast<long>(e.baseline_runs), "run") + " of the baseline and " +
           counted(static_cast<long>(e.other_runs), "run") + " of the other; the kernel's own functions are "
           "included; sampled shares have noise (the intervals are over the runs).";
}

std::string explanation_text(const Explanation& e, bool markdown) {
    std::ostringstream out;
    const std::string title = e.program + "/" + e.case_name + ": " + e.other + " against " + e.baseline;
    out << (markdown ? "#### " + markdown_text(title) : terminal_line(title)) << "\n\n";
    out << (markdown ? profile_caption(e) + "\n" : wrapped(profile_caption(e))) << "\n";
    TextTable table(headers(e));
    for (const auto& r : e.rows) {
        table.add(cells(e, r, markdown));
    }
    // A copy that takes a label in place of a function name; the count is left out when it is
    // zero.
    ExplanationRow rest = e.rest;
    rest.function = e.rest_functions == 0 ? "everything else" : "everything else (" +
                    counted(static_cast<long>(e.rest_functions), "function") + ")";
    table.add(cells(e, rest, markdown));
    // Taken from the explanation's own totals rather than summed from the rows above.
    ExplanationRow total;
    total.function = "total";
    total.baseline = e.baseline_total;
    total.other = e.other_total;
    total.difference = e.difference;
    total.share = 1;
    table.add(cells(e, total, markdown));
    out << (markdown ? table.markdown() : table.plain(text_width, 2)) << "\n";
    out << lines_text(e, markdown);
    return out.str();
}

std::string kept_explanations_text(const std::vector<Explanation>& explanations, bool markdown) {
    if (explanations.empty()) {
        return "";
    }
    // The 0.1 is a literal of its own: if the limit for folding functions changes, this heading
    // must follow.
    std::string text = markdown ? "\n### Where the differences are (kept by suite run --explain)\n\n"
                                : "\nWhere the differences are (kept by suite run --explain; functions under " +
                                      fixed(0.1, 1) + "% of a total are in everything else):\n\n";
    for (const auto& e : explanations) {
        text += explanation_text(e, markdown) + "\n";
    }
    return text;
}

}  // namespace suite
