/*
 * Turns measured samples into text tables, each returned as one string in plain or Markdown form.
 * The counter table works in two passes: it first reduces each case to a row of medians, then
 * picks one clock unit from all those rows and lays them out. The heap table reads a single sample
 * per case, and the faults table prints figures its caller has already reduced. Rows are built
 * with the configuration as third cell, and one helper cuts that cell from header and rows alike
 * when there is nothing to tell apart.
 */
#include "output/measure_tables.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "analysis/statistics.hpp"
#include "output/text_table.hpp"

namespace suite {

namespace {

// These strings are matched against the names in the samples. counter_row looks its medians up by
// the same spelling, and a name it asks for that is not listed here would show as "-".
const char* const counter_names[] = {"cycles",           "instructions",  "branches",  "branch_misses",
                                     "cache_references", "cache_misses",  "task_clock"};

// The median of one counter over the case's counted runs; nothing when it
// was unavailable in any of them.
std::optional<double> median_counter(const CaseResult& r, const std::string& name, bool& multiplexed) {
    std::vector<double> values;
    for (const auto& s : r.samples) {
        for (const auto& c : s.counters) {
            if (c.name != name) {
                continue;
            }
            // One unavailable reading voids the whole median, whereas a sample with no entry of
            // this name merely adds no value.
            if (!c.available) {
                return std::nullopt;
            }
            values.push_back(static_cast<double>(c.value));
            // The flag is only ever raised, so one variable can gather the answer over all
            // counters and cases. A counter enabled for 10 ns that ran for 4 ns raises it.
            multiplexed = multiplexed || c.running_ns < c.enabled_ns;
        }
    }
    if (values.empty()) {
        return std::nullopt;
    }
    return median(values);
}

// A missing part or a whole that is not positive gives "-", which also keeps the division from
// meeting zero. 300 instructions over 200 cycles give 1.50; as a percentage, 5 misses in 200
// branches give 2.50%.
std::string ratio_text(const std::optional<double>& part, const std::optional<double>& whole, bool percent) {
    if (!part || !whole || *whole <= 0) {
        return "-";
    }
    const double ratio = *part / *whole;
    return percent ? fixed(100 * ratio, 2) + "%" : fixed(ratio, 2);
}

// Adds up the counts of the histogram's buckets and ignores their keys: buckets counting 3, 0 and
// 4 give 7.
std::uint64_t blocks_handed_out(const HeapTally& t) {
    std::uint64_t blocks = 0;
    for (const auto& bucket : t.histogram) {
        blocks += bucket.second;
    }
    return blocks;
}

// The cells without the configuration's (the third) when there is only one.
std::vector<std::string> with_configuration(std::vector<std::string> cells, bool several) {
    // Needs at least three cells. Header and rows must be passed the same flag, or the columns no
    // longer line up.
    if (!several) {
        cells.erase(cells.begin() + 2);
    }
    return cells;
}

}  // namespace

namespace {

// One case's row of counter medians, and its task clock in seconds apart:
// the clock's unit is chosen for the whole column.
struct CounterRow {
    // All cells but the clock's, which counter_table appends once the unit is known.
    std::vector<std::string> cells;
    // Empty when the task clock has no median; the cell then shows "-".
    std::optional<double> clock_s;
};

CounterRow counter_row(const CaseResult& r, bool& multiplexed) {
    std::map<std::string, std::optional<double>> m;
    for (const char* name : counter_names) {
        m[name] = median_counter(r, name, multiplexed);
    }
    auto count = [&](const char* name) { return m[name] ? format_count(*m[name]) : std::string("-"); };
    CounterRow row;
    row.cells = {r.program, r.case_name, r.configuration, count("cycles"), count("instructions"),
                 ratio_text(m["instructions"], m["cycles"], false), count("branches"),
                 ratio_text(m["branch_misses"], m["branches"], true), count("cache_references"),
                 ratio_text(m["cache_misses"], m["cache_references"], true)};
    // The counter is in nanoseconds: 2500000000 becomes 2.5 s.
    row.clock_s = m["task_clock"] ? std::optional<double>(*m["task_clock"] / 1e9) : std::nullopt;
    return row;
}

// The notes below the table: each reason a counter could not be opened,
// once, and whether any count was multiplexed.
std::string counter_notes(const std::map<std::string, std::set<std::string>>& unavailable, bool multiplexed) {
    std::string text;
    // Grouped by reason, so that counters failing for the same one share a single note.
    for (const auto& [reason, names] : unavailable) {
        std::vector<std::string> list(names.begin(), names.end());
        text += wrapped("unavailable: " + joined(list, ", ") + ": " + reason, text_width, "  ");
    }
    if (multiplexed) {
        text += wrapped("some counters were multiplexed (counting only part of the time they were enabled); the JSON "
                        "has their enabled and running times");
    }
    return text;
}

}  // namespace

std::string counter_table(const RunReport& report, bool markdown) {
    const bool several = report.configurations.size() > 1;
    std::vector<CounterRow> rows;
    std::vector<double> known_clocks;
    std::map<std::string, std::set<std::string>> unavailable;  // reason -> counters
    bool multiplexed = false;
    for (const auto& r : report.results) {
        // The first sample alone decides whether a case has a row, and which counters the notes
        // list as unavailable.
        if (r.samples.empty() || r.samples.front().counters.empty()) {
            continue;
        }
        for (const auto& c : r.samples.front().counters) {
            if (!c.available) {
                unavailable[c.unavailable].insert(c.name);
            }
        }
        rows.push_back(counter_row(r, multiplexed));
        if (rows.back().clock_s) {
            known_clocks.push_back(*rows.back().clock_s);
        }
    }
    if (rows.empty()) {
        return {};
    }
    // This has to wait until every row is read, since the unit stands in the header and holds for
    // the whole column.
    const ColumnUnit clock = aligned_time(time_unit(known_clocks), known_clocks);
    TextTable table(with_configuration({"program", "case", "configuration", ">cycles", ">instructions", ">IPC",
                                        ">branches", ">br. miss", ">cache refs", ">cache miss", ">clock " + clock.name},
                                       several));
    for (auto& row : rows) {
        // The clock goes in before the configuration is cut, which is safe for the cut because
        // appending leaves the third cell where it was.
        row.cells.push_back(row.clock_s ? in_time_unit(*row.clock_s, clock) : "-");
        table.add(with_configuration(row.cells, several));
    }
    return "\ncounters (user space, medians; br. miss: branch misses; clock: task clock):\n" +
           (markdown ? table.markdown() : table.plain(text_width, several ? 3 : 2)) +
           counter_notes(unavailable, multiplexed);
}

std::string heap_table(const RunReport& report, bool markdown) {
    const bool several = report.configurations.size() > 1;
    TextTable table(with_configuration({"program", "case", "configuration", ">malloc", ">calloc", ">realloc", ">free",
                                        ">aligned", ">requested", ">peak live", ">left at exit", ">main blocks"},
                                       several));
    bool any = false;
    for (const auto& r : report.results) {
        // The last sample stands for the case; a case whose last sample has no heap figures gets
        // no row, even if an earlier one has them.
        if (r.samples.empty() || !r.samples.back().heap) {
            continue;
        }
        any = true;
        const HeapTraffic& h = *r.samples.back().heap;
        const HeapTally& t = h.run;
        // All columns but the last come from the tally of the whole run; "main blocks" comes from
        // the separate tally for main. "aligned" sums three allocation calls, and "left at exit"
        // joins the blocks still live with their bytes.
        table.add(with_configuration(
            {r.program, r.case_name, r.configuration, format_count(static_cast<double>(t.malloc)),
             format_count(static_cast<double>(t.calloc)), format_count(static_cast<double>(t.realloc)),
             format_count(static_cast<double>(t.free)),
             format_count(static_cast<double>(t.posix_memalign + t.aligned_alloc + t.memalign)),
             format_bytes(static_cast<double>(t.bytes_requested)), format_bytes(static_cast<double>(t.peak_live_bytes)),
             format_count(static_cast<double>(t.live_blocks)) + " in " + format_bytes(static_cast<double>(t.live_bytes)),
             format_count(static_cast<double>(blocks_handed_out(h.main)))},
            several));
    }
    if (!any) {
        return {};
    }
    return "\n" +
           wrapped("heap traffic (whole process, last counted run; requested: bytes asked for; main blocks: blocks "
                   "handed out in main):") +
           (markdown ? table.markdown() : table.plain(text_width, several ? 3 : 2));
}

std::string faults_table(const std::vector<FaultRow>& rows, bool markdown) {
    // Unlike the other tables, this one has no report to ask, so a single row naming a
    // configuration is enough to show the column.
    const bool several =
        std::any_of(rows.begin(), rows.end(), [](const FaultRow& r) { return !r.configuration.empty(); });
    TextTable table(with_configuration(
        {"program", "case", "configuration", ">faults min/maj", ">switches vol/inv"}, several));
    std::string last_case;
    for (const auto& r : rows) {
        // The program and case once for the rows of its configurations.
        const std::string key = r.program + "/" + r.case_name;
        // Compared with the row just before only, so the rows of a case must be adjacent for its
        // name to appear once. The first row is always named, as a key holds at least the slash.
        const bool first = key != last_case;
        last_case = key;
        std::vector<std::string> cells{first ? r.program : "", first ? r.case_name : "", r.configuration};
        if (r.failed) {
            // Two dashes, one for each figure column, keep the row as long as the others.
            cells.insert(cells.end(), {"-", "-"});
        } else {
            cells.insert(cells.end(), {format_count(r.minor_faults) + "/" + format_count(r.major_faults),
                                       format_count(r.voluntary_switches) + "/" + format_count(r.involuntary_switches)});
        }
        table.add(with_configuration(cells, several));
    }
    return "\npage faults (minor/major) and context switches (voluntary/involuntary), medians per run:\n" +
           (markdown ? table.markdown() : table.plain(text_width, 2));
}

}  // namespace suite
