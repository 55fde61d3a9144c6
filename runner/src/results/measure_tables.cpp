/*
 * Turns the optional counter and heap figures of a report's samples into printable tables, and
 * works out a case's median instruction count. counter_table takes medians over a case's counted
 * runs, while heap_table shows a single run. Both return an empty string when no case has such
 * figures, and otherwise text that opens with a line break, ready to follow other output.
 */
#include "results/measure_tables.hpp"

#include <map>
#include <set>

#include "analysis/statistics.hpp"
#include "results/text_table.hpp"

namespace suite {

namespace {

// counter_table looks its columns up by these same strings, and median_counter compares them with
// the name in each reading, so a spelling changed in one place turns a column into dashes.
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
            if (!c.available) {
                return std::nullopt;
            }
            values.push_back(static_cast<double>(c.value));
            // The flag is only ever raised, so one variable passed through all the calls covers
            // the whole table. Running for 40 ns out of 100 ns enabled sets it; equal times do
            // not.
            multiplexed = multiplexed || c.running_ns < c.enabled_ns;
        }
    }
    // Reached when no sample lists the counter at all, as opposed to listing it as unavailable.
    if (values.empty()) {
        return std::nullopt;
    }
    return median(values);
}

// A missing part, a missing whole or a whole of zero gives a dash, which keeps the division
// defined. For example, 5 misses in 200 branches is 0.025, shown as a percentage of 2.5.
std::string ratio_text(const std::optional<double>& part, const std::optional<double>& whole, bool percent) {
    if (!part || !whole || *whole <= 0) {
        return "-";
    }
    const double ratio = *part / *whole;
    return percent ? fixed(100 * ratio, 2) + "%" : fixed(ratio, 2);
}

// Adds up the block counts of the histogram; the bucket sizes play no part.
std::uint64_t blocks_handed_out(const HeapTally& t) {
    std::uint64_t blocks = 0;
    for (const auto& bucket : t.histogram) {
        blocks += bucket.second;
    }
    return blocks;
}

}  // namespace

// Samples without the figure are skipped, whereas in median_counter one unavailable reading voids
// the result: of 100, none and 300, the 100 and the 300 count.
std::optional<double> median_instructions(const CaseResult& r) {
    std::vector<double> values;
    for (const auto& s : r.samples) {
        if (s.instructions) {
            values.push_back(static_cast<double>(*s.instructions));
        }
    }
    if (values.empty()) {
        return std::nullopt;
    }
    return median(values);
}

std::string counter_table(const RunReport& report, bool markdown) {
    TextTable table({"program", "case", ">cycles", ">instructions", ">IPC", ">branches", ">branch misses",
                     ">cache refs", ">cache misses", ">task clock"});
    std::map<std::string, std::set<std::string>> unavailable;  // reason -> counters
    bool any = false, multiplexed = false;
    for (const auto& r : report.results) {
        // The first sample decides whether a case gets a row, and supplies the reasons listed
        // below the table.
        if (r.samples.empty() || r.samples.front().counters.empty()) {
            continue;
        }
        any = true;
        for (const auto& c : r.samples.front().counters) {
            if (!c.available) {
                unavailable[c.unavailable].insert(c.name);
            }
        }
        std::map<std::string, std::optional<double>> m;
        for (const char* name : counter_names) {
            m[name] = median_counter(r, name, multiplexed);
        }
        // A name outside counter_names would add an empty entry to the map here and print as a
        // dash.
        auto count = [&](const char* name) { return m[name] ? format_count(*m[name]) : std::string("-"); };
        table.add({r.program, r.case_name, count("cycles"), count("instructions"),
                   ratio_text(m["instructions"], m["cycles"], false), count("branches"),
                   ratio_text(m["branch_misses"], m["branches"], true), count("cache_references"),
                   ratio_text(m["cache_misses"], m["cache_references"], true),
                   m["task_clock"] ? format_seconds(*m["task_clock"] / 1e9) : std::string("-")});
    }
    if (!any) {
        return {};
    }
    std::string text = "\ncounters (user space, medians):\n" + (markdown ? table.markdown() : table.plain());
    for (const auto& [reason, names] : unavailable) {
        std::string list;
        for (const auto& n : names) {
            list += (list.empty() ? "" : ", ") + n;
        }
        text += "unavailable: " + list + ": " + reason + "\n";
    }
    if (multiplexed) {
        text += "some counters were multiplexed (counting only part of the time they were enabled); the JSON has "
                "their enabled and running times\n";
    }
    return text;
}

std::string heap_table(const RunReport& report, bool markdown) {
    TextTable table({"program", "case", ">malloc", ">calloc", ">realloc", ">free", ">aligned", ">bytes requested",
                     ">peak live", ">left at exit", ">blocks in main"});
    bool any = false;
    for (const auto& r : report.results) {
        if (r.samples.empty() || !r.samples.back().heap) {
            continue;
        }
        any = true;
        // The last column alone comes from the tally kept for main; the others use the tally of
        // the whole run.
        const HeapTraffic& h = *r.samples.back().heap;
        const HeapTally& t = h.run;
        table.add({r.program, r.case_name, format_count(static_cast<double>(t.malloc)),
                   format_count(static_cast<double>(t.calloc)), format_count(static_cast<double>(t.realloc)),
                   format_count(static_cast<double>(t.free)),
                   format_count(static_cast<double>(t.posix_memalign + t.aligned_alloc + t.memalign)),
                   format_bytes(static_cast<double>(t.bytes_requested)),
                   format_bytes(static_cast<double>(t.peak_live_bytes)),
                   format_count(static_cast<double>(t.live_blocks)) + " in " +
                       format_bytes(static_cast<double>(t.live_bytes)),
                   format_count(static_cast<double>(blocks_handed_out(h.main)))});
    }
    if (!any) {
        return {};
    }
    return "\nheap traffic (whole process, last counted run):\n" + (markdown ? table.markdown() : table.plain());
}

}  // namespace suite
