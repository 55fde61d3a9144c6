// The number formats of every table, note and message the runner writes:
// times, memory, counts, and the units that line a column up.
#pragma once

#include <string>
#include <vector>

namespace suite {

// A unit for a whole column, so that its figures line up without repeating
// it: the header says it ("wall ms"), the cells hold numbers.
struct ColumnUnit {
    std::string name;    // "s", "ms", "us", "KiB", "MiB", "GiB"
    double scale = 1;    // figures are divided by it
    int decimals = -1;   // of every figure of the column (see aligned_*); -1: each figure its own
};
// Seconds, milliseconds or microseconds: the largest in which every figure
// is at least 1, unless the largest figure would need six digits.
ColumnUnit time_unit(const std::vector<double>& seconds);
// The unit in which the typical (median) figure is at least 1 and below 1024.
ColumnUnit memory_unit(const std::vector<double>& bytes);
// A time in the column's unit: four significant figures, whole numbers from
// 1000 up; with the unit's decimals when it has them.
std::string in_time_unit(double seconds, const ColumnUnit& unit);
// Memory in the column's unit: one decimal below 100, none above; with the
// unit's decimals when it has them.
std::string in_memory_unit(double bytes, const ColumnUnit& unit);
// The unit with the decimals that line up a column of these figures: those
// the column's smallest figure takes on its own (above zero, for times), so
// that no figure shows fewer significant figures than alone, and each
// column's decimal points stand one under the other.
ColumnUnit aligned_time(const ColumnUnit& unit, const std::vector<double>& seconds);
ColumnUnit aligned_memory(const ColumnUnit& unit, const std::vector<double>& bytes);

// "1.234 s", "96.90 s", "12.3 ms", "850 us": three or four significant figures in a unit that fits.
std::string format_seconds(double s);
// "512 B", "4.0 KiB", "12.3 MiB", "1.5 GiB" from bytes.
std::string format_bytes(double bytes);
// "12.3 MiB" from kibibytes.
std::string format_kib(long kib);
// "850", "12.3k", "4.56M", "7.89G": counts in three significant figures.
std::string format_count(double count);
// "1,721,807": an exact count, every digit kept, in groups of three.
std::string grouped_count(unsigned long long count);
// The time now in UTC, ISO 8601 to the second: "2026-12-17T12:33:27Z".
std::string utc_now();
// printf-style "%.*f".
std::string fixed(double value, int decimals);
// A coordinate or length in an SVG drawing: a tenth of a pixel is finer than
// any screen shows.
std::string svg_number(double value);
// A bound of a ratio's interval: three decimals, or as many more (up to
// nine) as it takes not to show 1.000 for a bound that is not 1, so that an
// interval beside a verdict never seems to touch 1.
std::string ratio_bound(double value);
// "[0.987, 1.0004]": an interval of ratios, each bound by ratio_bound.
std::string interval_text(double low, double high);
// "1 program", "3 programs"; the plural is the singular with an "s" unless given.
std::string counted(long n, const std::string& singular, const std::string& plural = "");
// The words with the separator between them.
std::string joined(const std::vector<std::string>& words, const std::string& separator = " ");

}  // namespace suite
