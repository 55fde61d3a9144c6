/*
 * Turns a finished run's report into text: a table with a row per case result, the optional tables
 * and failures below it, and a closing summary line. The main table takes two passes, because
 * units and decimals belong to whole columns: run_units looks at the cases that have figures, then
 * run_row formats each case with the units chosen. has_figures decides in both passes, so a case
 * shown with dashes has no say in the units. No state is kept between calls.
 */
#include "output/run_tables.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

#include "analysis/summary.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "model/verification_status.hpp"
#include "output/measure_tables.hpp"
#include "output/text_table.hpp"

namespace suite {

namespace {

// " [name]" after a case when the run had several configurations.
std::string configuration_mark(const RunReport& report, const CaseResult& r) {
    return report.configurations.size() > 1 ? " [" + r.configuration + "]" : "";
}

// Both conditions are needed: an unverified case may have samples that should not be shown as its
// figures, and a verified one without samples has nothing to summarise.
bool has_figures(const CaseResult& r) { return r.verified && !r.samples.empty(); }

std::vector<FaultRow> fault_rows(const RunReport& report) {
    const bool several = report.configurations.size() > 1;
    std::vector<FaultRow> rows;
    for (const auto& r : report.results) {
        // The last field marks the row as failed. Such a row keeps FaultRow's own initial counts,
        // as there is no summary to fill them from.
        FaultRow row{r.program, r.case_name, several ? r.configuration : "", !has_figures(r)};
        if (!row.failed) {
            const CaseSummary s = summarize_case(r.samples);
            row.minor_faults = s.median_minor_faults;
            row.major_faults = s.median_major_faults;
            row.voluntary_switches = s.median_voluntary_switches;
            row.involuntary_switches = s.median_involuntary_switches;
        }
        rows.push_back(row);
    }
    return rows;
}

// One unit per column, from the figures it holds; the times all share the
// wall time's unit, and each column has the decimals that line it up.
struct RunUnits {
    ColumnUnit wall, mad, range, cpu, user, sys;
    ColumnUnit memory;
    bool instructions = false;  // a column of instruction counts
};

// Only the wall medians choose the time unit; the other time columns take it over and differ just
// in their decimals. Cases without figures are left out, or their numbers could change the unit of
// the rest.
RunUnits run_units(const RunReport& report) {
    std::vector<CaseSummary> summaries;
    for (const auto& r : report.results) {
        if (has_figures(r)) {
            summaries.push_back(summarize_case(r.samples));
        }
    }
    auto column = [&](auto figure) {
        std::vector<double> v;
        for (const auto& s : summaries) {
            v.push_back(figure(s));
        }
        return v;
    };
    const auto wall = column([](const CaseSummary& s) { return s.median_wall_s; });
    auto range = column([](const CaseSummary& s) { return s.min_wall_s; });
    const auto max = column([](const CaseSummary& s) { return s.max_wall_s; });
    // The lowest and highest times are printed in one cell as "min..max", so the decimals are
    // worked out over both lists together.
    range.insert(range.end(), max.begin(), max.end());
    // Kilobytes become bytes here and again in run_row; the two must agree, or the unit would be
    // chosen for other values than those printed. A peak of 2048 becomes 2097152.
    const auto memory = column([](const CaseSummary& s) { return static_cast<double>(s.peak_rss_kb) * 1024.0; });
    const ColumnUnit time = time_unit(wall);
    RunUnits u;
    u.wall = aligned_time(time, wall);
    u.mad = aligned_time(time, column([](const CaseSummary& s) { return s.mad_wall_s; }));
    u.range = aligned_time(time, range);
    u.cpu = aligned_time(time, column([](const CaseSummary& s) { return s.median_cpu_s; }));
    u.user = aligned_time(time, column([](const CaseSummary& s) { return s.median_user_s; }));
    u.sys = aligned_time(time, column([](const CaseSummary& s) { return s.median_sys_s; }));
    u.memory = aligned_memory(memory_unit(memory), memory);
    // One case with a count is enough to give the whole table the column; the cases without one
    // show a dash in it.
    u.instructions = std::any_of(report.results.begin(), report.results.end(),
                                 [](const CaseResult& r) { return median_instructions(r).has_value(); });
    return u;
}

std::vector<std::string> run_row(const CaseResult& r, const RunUnits& u) {
    if (!has_figures(r)) {
        // The status stands in the wall column, with dashes in the six columns after it. The row
        // must have as many cells as the header: ten, or eleven with instructions.
        std::vector<std::string> row{r.program, r.case_name, joined(r.args), verified_status(r), "-", "-", "-", "-", "-", "-"};
        if (u.instructions) {
            row.emplace_back("-");
        }
        return row;
    }
    const CaseSummary s = summarize_case(r.samples);
    std::vector<std::string> row{r.program,
                                 r.case_name,
                                 joined(r.args),
                                 in_time_unit(s.median_wall_s, u.wall),
                                 in_time_unit(s.mad_wall_s, u.mad),
                                 in_time_unit(s.min_wall_s, u.range) + ".." + in_time_unit(s.max_wall_s, u.range),
                                 in_time_unit(s.median_cpu_s, u.cpu),
                                 in_time_unit(s.median_user_s, u.user),
                                 in_time_unit(s.median_sys_s, u.sys),
                                 in_memory_unit(static_cast<double>(s.peak_rss_kb) * 1024.0, u.memory)};
    if (u.instructions) {
        const auto n = median_instructions(r);
        // A case can have times and yet no instruction count, so the dash is decided here
        // separately from has_figures.
        row.push_back(n ? grouped_count(static_cast<unsigned long long>(*n)) : "-");
    }
    return row;
}

std::string tolerance_notes(const RunReport& report) {
    std::vector<ToleranceNote> notes;
    for (const auto& r : report.results) {
        if (r.within_tolerance) {
            // The allowed tolerance is the run's, from its metadata, while the largest difference
            // is the case's own; the note sets one against the other.
            notes.push_back({r.program + "/" + r.case_name + configuration_mark(report, r),
                             run_tolerance(report.metadata), r.largest_difference});
        }
    }
    return within_tolerance_notes(notes);
}

}  // namespace

// Runs counted under cachegrind are valgrind's runs as much as the
// program's: their times and memory are marked, lest they pass for the
// program's own.
void print_run_table(const RunReport& report, std::ostream& out) {
    const RunUnits u = run_units(report);
    // The mark goes on the headings, not the cells, so a single counted case marks the times and
    // memory of the whole table.
    const std::string mark = u.instructions ? "*" : "";
    const std::string t = u.wall.name + mark;
    std::vector<std::string> headers{"program",    "case",         "arguments",        ">wall " + t,
                                     ">MAD " + t,  ">min..max " + t, ">cpu " + t,       ">user " + t,
                                     ">sys " + t,  ">RSS " + u.memory.name + mark};
    if (u.instructions) {
        headers.emplace_back(">instructions");
    }
    TextTable table(headers);
    for (const auto& r : report.results) {
        table.add(run_row(r, u));
    }
    out << table.plain(text_width, 3);
    if (u.instructions) {
        out << wrapped("* under cachegrind: the times and memory of the instrumented runs, valgrind's included, "
                       "not comparable with plain runs; the instructions are the program's own, exact");
    }
    out << tolerance_notes(report);
}

void print_run_details(const RunReport& report, bool faults, std::ostream& out) {
    out << counter_table(report) << heap_table(report);
    if (faults) {
        out << faults_table(fault_rows(report));
    }
    // The heading waits for the first unverified case, so a run without failures prints no empty
    // section.
    bool heading = false;
    for (const auto& r : report.results) {
        if (r.verified) {
            continue;
        }
        if (!heading) {
            out << "\nfailures:\n";
            heading = true;
        }
        // One line each, however long: the reason quotes the program's output.
        out << "  "
            << terminal_line(r.program + (r.case_name.empty() ? "" : "/" + r.case_name) + configuration_mark(report, r) +
                             ": " + r.failure)
            << "\n";
    }
}

namespace {

// Every run made, warm-ups included.
int runs_made(const RunReport& report) {
    int runs = 0;
    for (const auto& r : report.results) {
        // Samples and warm-ups are stored apart, so both are added: five samples and one warm-up
        // make six runs. Unverified cases count too, with whatever runs they have.
        runs += static_cast<int>(r.samples.size() + r.warmups.size());
    }
    return runs;
}

}  // namespace

// Builds the line from left to right, and the optional parts (configurations, shard, tolerance,
// not run, skipped) add nothing when they do not apply. The text is wrapped once, at the end, so
// the parts need not care about line length.
std::string run_summary_line(const RunReport& report, const RunShape& shape) {
    const CaseCounts n = count_cases(report.results);
    const std::size_t configurations = report.configurations.size();
    // The results hold a row for each case under each configuration, so six results under two
    // configurations read as "3 cases x 2 configurations". The report must list at least one
    // configuration, since their number is the divisor.
    const std::size_t cases = report.results.size() / configurations;
    std::ostringstream line;
    line << counted(static_cast<long>(shape.programs), "program") << ", " << counted(static_cast<long>(cases), "case")
         << (configurations > 1 ? " x " + counted(static_cast<long>(configurations), "configuration") : "")
         << " at size " << shape.size
         << (shape.shard ? " in shard " + std::to_string(shape.shard->index) + " of " + std::to_string(shape.shard->count)
                         : "")
         << ": " << n.all_verified() << " verified"
         << (n.within_tolerance > 0 ? " (" + std::to_string(n.within_tolerance) + " only within the tolerance " +
                                          tolerance_text(shape.tolerance) + ")"
                                    : "")
         << ", " << n.failed << " failed" << (n.not_run > 0 ? ", " + std::to_string(n.not_run) + " not run" : "")
         << (shape.skipped > 0 ? ", " + std::to_string(shape.skipped) + " skipped (not run " +
                                     (shape.skip_cause == SkipCause::sanitizers ? "under sanitizers" : "under cachegrind") + ")"
                               : "")
         << "; " << counted(runs_made(report), "run") << " in " << format_seconds(report.elapsed_s)
         << (shape.without_size.empty() ? ""
                                        : "; no " + shape.size + " case, skipped: " + joined(shape.without_size, ", "));
    return wrapped(line.str());
}

}  // namespace suite
