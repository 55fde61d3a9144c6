#include "output/comparison_text.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "model/verification_status.hpp"
#include "output/measure_tables.hpp"
#include "output/text_table.hpp"

namespace suite {

namespace {

// "clang: GNU 12.2.0 -O2 ..., env LD_PRELOAD=..." for one side.
std::string describe(const Side& side, const NamedReport& file) {
    // The lookup gives null for an unknown name, which is turned into an exception here, before
    // anything is read from the configuration.
    const Configuration* c = file.report->find_configuration(side.configuration);
    if (c == nullptr) {
        throw std::invalid_argument(file.name + " has no configuration '" + side.configuration + "'");
    }
    // A field that is absent or not a string reads as empty, so an incomplete build record
    // shortens the line instead of throwing.
    auto text = [](const nlohmann::json& j, const char* field) {
        return j.contains(field) && j[field].is_string() ? j[field].get<std::string>() : std::string();
    };
    std::string line = side.label + ": " + text(c->build, "compiler");
    const std::string flags = text(c->build, "flags");
    line += flags.empty() ? "" : " " + flags;
    for (const auto& e : c->env) {
        // Comparing addresses finds the first element, even if a later one has equal text: A=1 and
        // B=2 give ", env A=1 B=2".
        line += (&e == &c->env.front() ? ", env " : " ") + e;
    }
    return line;
}

// "precision +-1.0% (6 looks, each at 99.2%)" of a run that stopped its
// cases by precision; empty otherwise.
std::string precision_text(const RunSettings& m) {
    const PrecisionPlan* p = m.precision.get();
    if (p == nullptr) {
        return "";
    }
    const long looks = p->looks.given() ? static_cast<long>(p->looks.value.size()) : 0;
    return "precision +-" + fixed(p->target.value_or(0) * 100, 1) + "% (" + counted(looks, "look") + ", each at " +
           fixed(p->confidence_per_look.value_or(0) * 100, 2) + "%)";
}

// "a.json: 2026-12-16T15:00:00Z, size default, 10 runs, in 3 blocks, control gcc"
std::string describe(const NamedReport& file) {
    const auto& m = file.report->metadata;
    std::string line = file.name + ":";
    auto part = [&](const std::string& p) {
        if (!p.empty()) {
            line += (line.back() == ':' ? " " : ", ") + p;
        }
    };
    part(m.date_utc.value_or(""));
    part(m.size.given() ? "size " + m.size.value : "");
    part(m.runs.given() ? counted(m.runs.value, "run") : "");
    part(m.blocks.value_or(1) > 1 ? "in " + counted(m.blocks.value, "block") : "");
    part(file.report->control.empty() ? "" : "control " + file.report->control);
    part(precision_text(m));
    return line;
}

// Lines of text around the table, wrapped to the table's width; `indent`
// starts a line's continuation lines. An item is a list item in Markdown.
// Names, compiler strings and reasons in them are escaped (wrapped()
// escapes for the terminal).
struct Notes {
    // Held by reference: the stream must outlive the Notes object.
    std::ostream& out;
    bool markdown;

    // Each form ignores one argument: Markdown leaves wrapping to its renderer and drops the
    // indent, while the console drops `item`, so callers put any leading spaces into the text
    // themselves.
    void operator()(const std::string& text, const std::string& indent, bool item = false) const {
        out << (markdown ? (item ? "- " : "") + markdown_text(text) + "\n" : wrapped(text, text_width, indent));
    }
};

// What bounds the drift of the machine between files recorded apart, side
// by side: one line per kind of bound among the sides.
std::vector<std::string> drift_notes(const Comparison& c) {
    std::vector<std::string> lines;
    // Gathers the labels of the sides that match both the bound and on_control, and adds nothing
    // when no side does. Sides that share a bound therefore share one line, such as "clang, icc:
    // recorded apart ...".
    auto add = [&](DriftBound bound, const std::string& text, bool on_control = false) {
        std::vector<std::string> labels;
        for (const auto& s : c.sides) {
            if (s.bound == bound && s.on_control == on_control) {
                labels.push_back(s.label);
            }
        }
        if (!labels.empty()) {
            lines.push_back(joined(labels, ", ") + ": " + text);
        }
    };
    const std::string over_blocks = "intervals over the blocks of both files, whose spread measures how the "
                                    "machine's state moves the figures";
    add(DriftBound::blocks, "recorded apart from the baseline, in blocks, with controls: ratios to each file's "
                            "control, " + over_blocks, true);
    add(DriftBound::control, "recorded apart from the baseline; compared on ratios to each file's control "
                             "configuration, which cancel the machine's drift between the files", true);
    // The allowance is optional and is dereferenced in the text, so the line is built only when it
    // is set.
    if (c.options.drift) {
        add(DriftBound::allowance, "recorded apart from the baseline: intervals widened by the allowed drift of " +
                                       fixed(*c.options.drift * 100, 1) + "% either way");
    }
    add(DriftBound::unbounded, "warning: not interleaved: recorded apart from the baseline with nothing to bound "
                               "the machine's drift in between, so no verdict (record both with --repeat or "
                               "--control, set --drift, or run the configurations together with --config)");
    return lines;
}

// Tests the baseline's flag too, unlike the legend's test for interleaved sides, which starts at
// the second side.
bool all_interleaved(const Comparison& c) {
    return std::all_of(c.sides.begin(), c.sides.end(), [](const Side& s) { return s.interleaved; });
}

// The files and sides compared, and a warning when they were not interleaved.
void print_sides(const Comparison& c, const std::vector<NamedReport>& files, const Notes& note) {
    for (const auto& f : files) {
        note(describe(f), "    ", true);
    }
    for (const auto& s : c.sides) {
        // The side at index 0 is the baseline; the address comparison marks it even if another
        // side has the same label.
        note((note.markdown ? "" : "  ") + describe(s, files[s.file]) + (&s == &c.sides[0] ? " (baseline)" : ""),
             "      ", true);
    }
    for (const auto& line : drift_notes(c)) {
        // In Markdown a blank line is needed to end the list above; without it the note would be
        // taken as a continuation of the last item.
        note.out << (note.markdown ? "\n" : "");
        note(line, "");
    }
    note.out << "\n";
}

// The qualifier is required: this one-argument overload hides the namespace's two-argument
// function, so an unqualified call would not compile.
std::string interval_text(const RatioEstimate& r) { return suite::interval_text(r.low, r.high); }

// A row's cells after its case and side: the figures, then the ratio, its
// interval, its rounds and the verdict where it has them.
// Each column's unit, with the decimals that line it up.
struct FigureUnits {
    ColumnUnit wall, cpu, rss;
};

std::vector<std::string> figure_cells(const CaseRow& row, const FigureUnits& u) {
    if (row.failed) {
        return {"-", "-", "-", "", "", "", "FAILED"};
    }
    const CaseSummary& s = row.summary;
    std::vector<std::string> cells{in_time_unit(s.median_wall_s, u.wall), in_time_unit(s.median_cpu_s, u.cpu),
                                   in_memory_unit(static_cast<double>(s.peak_rss_kb) * 1024.0, u.rss)};
    if (row.baseline || row.no_ratio || row.verdict == RatioVerdict::not_compared) {
        cells.insert(cells.end(), {"", "", "", row.baseline ? "baseline" : verdict_name(row.verdict)});
    } else if (row.verdict == RatioVerdict::not_interleaved) {
        // "not interleaved: no verdict", split so that the row keeps to the table's width.
        cells.insert(cells.end(), {fixed(row.ratio.ratio, 3), "not interleaved", std::to_string(row.pairs), "no verdict"});
    } else {
        cells.insert(cells.end(),
                     {fixed(row.ratio.ratio, 3), interval_text(row.ratio), std::to_string(row.pairs),
                      verdict_name(row.verdict) + (row.instructions_against ? " [i]" : "")});
    }
    return cells;
}

// Every row, a case's program and name on its first row only, then the
// geometric means; each column in one unit, from the figures it holds.
TextTable comparison_table(const Comparison& c) {
    std::vector<double> times, wall, cpu, memory;
    for (const auto& row : c.rows) {
        if (!row.failed) {
            wall.push_back(row.summary.median_wall_s);
            cpu.push_back(row.summary.median_cpu_s);
            memory.push_back(static_cast<double>(row.summary.peak_rss_kb) * 1024.0);
        }
    }
    times = wall;
    times.insert(times.end(), cpu.begin(), cpu.end());
    const ColumnUnit time = time_unit(times), rss = memory_unit(memory);
    const FigureUnits units{aligned_time(time, wall), aligned_time(time, cpu), aligned_memory(rss, memory)};
    TextTable table({"program", "case", "configuration", ">wall " + time.name, ">cpu " + time.name,
                     ">RSS " + rss.name, ">ratio", is_exact_count(c.options.metric) ? ">range" : ">95% interval",
                     ">n", "verdict"});
    std::string last_case;
    for (const auto& row : c.rows) {
        const std::string key = row.program + "/" + row.case_name;
        const bool first = key != last_case;
        last_case = key;
        std::vector<std::string> cells{first ? row.program : "", first ? row.case_name : "", c.sides[row.side].label};
        const auto figures = figure_cells(row, units);
        cells.insert(cells.end(), figures.begin(), figures.end());
        table.add(cells);
    }
    for (const auto& g : c.geometric) {
        table.add({"geometric mean", "(" + counted(static_cast<long>(g.cases), "case") + ")", c.sides[g.side].label,
                   "", "", "", g.cases == 0 ? "" : fixed(g.ratio.ratio, 3),
                   g.cases == 0 ? "" : g.verdict == RatioVerdict::not_interleaved ? "not interleaved" : interval_text(g.ratio),
                   "", g.verdict == RatioVerdict::not_interleaved ? "no verdict" : verdict_name(g.verdict)});
    }
    return table;
}

// The rows verified only within their run's tolerance.
std::vector<ToleranceNote> tolerance_notes(const Comparison& c, const std::vector<NamedReport>& files) {
    std::vector<ToleranceNote> notes;
    for (const auto& row : c.rows) {
        if (row.within_tolerance) {
            // The tolerance belongs to the run, not to the row, so it is fetched from the metadata
            // of the file that the row's side came from. Two sides from different files can thus
            // show different tolerances for one case.
            const auto& metadata = files[c.sides[row.side].file].report->metadata;
            notes.push_back({row.program + "/" + row.case_name + " [" + c.sides[row.side].label + "]",
                             run_tolerance(metadata), row.largest_difference});
        }
    }
    return notes;
}

std::vector<FaultRow> fault_rows(const Comparison& c) {
    std::vector<FaultRow> rows;
    for (const auto& row : c.rows) {
        const CaseSummary& s = row.summary;
        rows.push_back({row.program, row.case_name, c.sides[row.side].label, row.failed, s.median_minor_faults,
                        s.median_major_faults, s.median_voluntary_switches, s.median_involuntary_switches});
    }
    return rows;
}

// The verdicts marked [i]: the instructions of the same runs point the
// other way.
void print_instruction_notes(const Comparison& c, const Notes& note) {
    std::vector<std::string> cases;
    for (const auto& row : c.rows) {
        if (row.instructions_against) {
            // The value is the instructions' ratio, printed after the label: "spectral/order_10
            // [clang] 0.950" would mean 5% fewer instructions than the baseline in a row whose
            // verdict says otherwise.
            cases.push_back(row.program + "/" + row.case_name + " [" + c.sides[row.side].label + "] " +
                            fixed(*row.instructions_against, 3));
        }
    }
    if (!cases.empty()) {
        note.out << "\n";
        note("[i] the instructions counted in the same runs point the other way, by more than the interval (their "
             "ratio; a fact to look at, not a verdict): " + joined(cases, ", "),
             "    ");
    }
}

// What the table leaves out: the rows without a ratio and the cases not compared.
void print_left_out(const Comparison& c, const Notes& note) {
    if (!c.no_ratio.empty()) {
        note.out << "\n";
        note("left out of the geometric mean, with no ratio (a figure of zero to divide by or into): " +
                 joined(c.no_ratio, ", "),
             "    ");
    }
    // The heading is written directly because it is fixed text, while each item goes through the
    // note and is escaped. The indent differs by form: two spaces on the console, a list marker in
    // Markdown.
    if (!c.unmatched.empty()) {
        note.out << "\n" << (note.markdown ? "Not compared:\n\n" : "not compared:\n");
        for (const auto& u : c.unmatched) {
            note((note.markdown ? "" : "  ") + u, "    ", true);
        }
    }
}

// How a bootstrap over many runs drew its medians, when some row's did
// (a side of more runs or rounds than resampled_values_limit).
std::string order_draw_note(const Comparison& c) {
    const auto rows = std::count_if(c.rows.begin(), c.rows.end(), [](const CaseRow& r) { return r.order_drawn; });
    if (rows == 0) {
        return "";
    }
    // Ends in a space, like the legend's other optional sentences, so that they join into one
    // paragraph whichever of them are present.
    return "With more than " + std::to_string(resampled_values_limit) + " runs or rounds a side (" +
           std::to_string(rows) + (rows == 1 ? " row" : " rows") + " here), the bootstrap draws each resampled "
           "median at once, as the order statistic that resampling every run would pick: the same distribution, at "
           "a cost that does not grow with the runs. ";
}

// How the figures, ratios, intervals and verdicts of the table were made.
std::string legend(const Comparison& c) {
    std::string text = "wall and cpu (user + sys) are medians per run, RSS the highest peak resident memory. ";
    // Exact counts return early: their range is the lowest to the highest ratio, so the sentences
    // on bootstrap, blocks and looks below would be wrong for them. The table's heading switches
    // between range and interval on the same test.
    if (is_exact_count(c.options.metric)) {
        return text + "Instructions are exact counts that repeat run after run: the ratio is the median of the "
               "ratios (per round when interleaved, of every run against every run otherwise), the range the lowest "
               "to the highest of them, and one run a side is enough; a verdict needs the range to exclude 1 and a "
               "change beyond " + fixed(c.options.threshold * 100, 1) + "%.";
    }
    // Starts after the baseline, which has no ratio of its own to explain. The `+ 1` needs at
    // least one side to be present.
    if (std::any_of(c.sides.begin() + 1, c.sides.end(), [](const Side& s) { return s.interleaved; })) {
        text += "Interleaved: the median of the ratios of the n rounds, with a 95% interval over the rounds "
                "(bootstrap, at least the distribution-free interval of the median). ";
    }
    // Not the opposite of the test above: when some sides were interleaved and others were not,
    // both explanations are printed.
    if (!all_interleaved(c)) {
        text += "Not interleaved: the ratio of the medians (of the ratios to the control, with one), with a 95% "
                "bootstrap interval; with blocks, at least the Welch t interval over both files' block medians; "
                "n is the smaller run count. ";
    }
    text += order_draw_note(c);
    if (c.over_blocks) {
        text += "In blocks (--repeat), an interval also holds over the blocks' medians (t interval). ";
    }
    if (c.at_looks) {
        text += "Cases stopped by --precision: each interval is at the level of one of the planned looks, so that "
                "the false-verdict rate of all the looks together stays at 5%. ";
    }
    // The limits come from the threshold option and the shared constants, so the text follows them
    // when they change; a threshold of 0.02 is shown as "2.0%".
    return text + "A verdict needs the interval to exclude 1 and a change beyond " +
           fixed(c.options.threshold * 100, 1) + "%; with fewer than " + std::to_string(min_pairs_for_verdict) +
           " rounds (" + std::to_string(min_runs_for_unpaired_verdict) + " runs when not interleaved) there is none.";
}

// The rows with a verdict of change, the largest (furthest from 1, either
// way) first.
std::vector<const CaseRow*> changed_rows(const Comparison& c) {
    std::vector<const CaseRow*> rows;
    for (const auto& row : c.rows) {
        if (row.verdict == RatioVerdict::faster || row.verdict == RatioVerdict::slower) {
            rows.push_back(&row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CaseRow* a, const CaseRow* b) {
        return std::fabs(std::log(a->ratio.ratio)) > std::fabs(std::log(b->ratio.ratio));
    });
    return rows;
}

// What changed, before the long table that shows how: each side's geometric
// mean with its verdict, then the cases with a verdict of change, largest
// first (the first ten, and how many more the table has).
void print_changes(const Comparison& c, const Notes& note) {
    constexpr std::size_t shown = 10;
    note.out << (note.markdown ? "What changed:\n\n" : "what changed:\n");
    for (const auto& g : c.geometric) {
        const bool apart = g.verdict == RatioVerdict::not_interleaved;
        const std::string figures =
            g.cases == 0 ? "" : fixed(g.ratio.ratio, 3) + " " + (apart ? "not interleaved" : interval_text(g.ratio)) + ", ";
        note((note.markdown ? "" : "  ") + c.sides[g.side].label + ": geometric mean of " +
                 counted(static_cast<long>(g.cases), "case") + ": " + figures +
                 (apart ? "no verdict" : verdict_name(g.verdict)),
             "    ", true);
    }
    const auto rows = changed_rows(c);
    for (std::size_t i = 0; i < rows.size() && i < shown; ++i) {
        const CaseRow& row = *rows[i];
        note((note.markdown ? "" : "  ") + row.program + "/" + row.case_name + " [" + c.sides[row.side].label +
                 "]: " + fixed(row.ratio.ratio, 3) + " " + interval_text(row.ratio) + ", " + verdict_name(row.verdict),
             "    ", true);
    }
    if (rows.size() > shown) {
        note((note.markdown ? "" : "  ") + std::to_string(rows.size() - shown) + " more cases changed (in the table)",
             "    ", true);
    }
    if (rows.empty()) {
        note((note.markdown ? "" : "  ") + std::string("no case changed"), "    ", true);
    }
    note.out << "\n";
}

}  // namespace

void print_comparison(const Comparison& c, const std::vector<NamedReport>& files, bool markdown, std::ostream& out,
                      bool faults) {
    const Notes note{out, markdown};
    print_sides(c, files, note);
    print_changes(c, note);
    const TextTable table = comparison_table(c);
    note("ratio: the configuration's " + metric_description(c.options.metric) + " over the baseline's (below 1: less)", "");
    out << (markdown ? "\n" + table.markdown() : table.plain(text_width, 2));
    out << within_tolerance_notes(tolerance_notes(c, files), markdown);
    print_instruction_notes(c, note);
    print_left_out(c, note);
    if (faults) {
        out << faults_table(fault_rows(c), markdown);
    }
    out << "\n";
    note(legend(c), "");
}

}  // namespace suite
