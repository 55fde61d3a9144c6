// What the system reports of a run's use of the machine: its times, its
// peak memory, its page faults and context switches.
//
// The figures are listed once, in for_each_usage_field: the launcher's reply,
// a run's result, a sample, the result file's reader and writer and the
// summaries (model/summary_fields.hpp) all go through that list, so that a
// new figure is a member here and a line there, and every record that names
// figures as Usage does either carries it or fails to compile.
#pragma once

namespace suite {

enum class UsageUnit {
    seconds,
    kib,    // kibibytes
    count,  // events
    ratio,  // one figure over another: derived for a summary, never reported
};

struct UsageField {
    const char* name;  // in the result file and its exports
    UsageUnit unit;
    // A run can report zero. Not its wall time (the clock always moves from
    // fork to reap), nor its peak memory (a process has pages).
    bool zero_possible;
    // Older result files do not have it; it reads as zero there.
    bool optional;
};

// The figures under the names they have everywhere. A template so that a
// summary holds them as doubles (the median of counts may fall between two),
// and so that a record of references can present another record's figures
// under these names.
template <typename Seconds, typename Kib, typename Count>
struct UsageFigures {
    Seconds wall_s{};  // monotonic clock, from just before the fork to the reap
    Seconds user_s{};
    Seconds sys_s{};
    Kib max_rss_kb{};
    Count minor_faults{};          // page faults served without I/O
    Count major_faults{};          // page faults that needed I/O
    Count voluntary_switches{};    // the program gave up the processor (waiting)
    Count involuntary_switches{};  // the scheduler took it away
};

// The figures of one run, from the program's own resource usage.
using Usage = UsageFigures<double, long, long>;

// Calls visit(field, record.figure...) once per figure, in the order the
// result file has always listed them, with that figure of each record: one
// record to read or write it, two to copy it from one to the other. A
// record is anything with members named as Usage's.
template <typename Visit, typename... Records>
void for_each_usage_field(Visit&& visit, Records&&... records) {
    visit(UsageField{"wall_s", UsageUnit::seconds, false, false}, records.wall_s...);
    visit(UsageField{"user_s", UsageUnit::seconds, true, false}, records.user_s...);
    visit(UsageField{"sys_s", UsageUnit::seconds, true, false}, records.sys_s...);
    visit(UsageField{"max_rss_kb", UsageUnit::kib, false, false}, records.max_rss_kb...);
    visit(UsageField{"minor_faults", UsageUnit::count, true, true}, records.minor_faults...);
    visit(UsageField{"major_faults", UsageUnit::count, true, true}, records.major_faults...);
    visit(UsageField{"voluntary_switches", UsageUnit::count, true, true}, records.voluntary_switches...);
    visit(UsageField{"involuntary_switches", UsageUnit::count, true, true}, records.involuntary_switches...);
}

// A figure set from a value of another type (a double read from a file, a
// median, a figure on the launcher's wire), converted to the type its record
// holds it in.
template <typename Figure, typename Value>
void set_figure(Figure& figure, const Value& value) {
    figure = static_cast<Figure>(value);
}

// Every figure of `from` into `to`.
template <typename To, typename From>
void copy_usage(To&& to, const From& from) {
    for_each_usage_field([](const UsageField&, auto& target, const auto& source) { set_figure(target, source); },
                         to, from);
}

}  // namespace suite
