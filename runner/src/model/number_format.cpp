/*
 * Turns times, memory sizes, counts and ratios into text, nearly all through fixed. A column is
 * formatted in steps: time_unit or memory_unit picks the unit from the figures, aligned_time or
 * aligned_memory may then settle shared decimals, and in_time_unit or in_memory_unit prints a
 * cell. Without the middle step decimals stays -1 and a cell chooses its own. The format_
 * functions stand alone and pick a unit per value.
 */
#include "model/number_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace suite {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string svg_number(double value) { return fixed(value, 1); }

std::string ratio_bound(double value) {
    std::string text = fixed(value, 3);
    // 1.0004 first gives "1.000", which reads back as 1, so a fourth decimal is tried and "1.0004"
    // stays. An exact 1 skips the loop.
    for (int decimals = 4; decimals <= 9 && value != 1.0 && std::stod(text) == 1.0; ++decimals) {
        text = fixed(value, decimals);
    }
    return text;
}

std::string interval_text(double low, double high) { return "[" + ratio_bound(low) + ", " + ratio_bound(high) + "]"; }

// Only 1 takes the singular; 0 takes the plural.
std::string counted(long n, const std::string& singular, const std::string& plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural.empty() ? singular + "s" : plural);
}

std::string joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    for (const auto& w : words) {
        text += (text.empty() ? "" : separator) + w;
    }
    return text;
}

ColumnUnit time_unit(const std::vector<double>& seconds) {
    static const ColumnUnit units[] = {{"s", 1.0}, {"ms", 1e-3}, {"us", 1e-6}};
    double smallest = INFINITY, largest = 0;
    for (double v : seconds) {
        if (v > 0) {
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
    }
    // Without a figure above zero there is nothing to scale by, so milliseconds serve.
    if (largest == 0) {
        return units[1];
    }
    // The largest unit in which every figure is at least 1, so that the
    // smallest keeps four significant figures; one larger when that would
    // make the largest figure six digits long.
    std::size_t u = 0;
    // For 0.0005 s and 0.2 s this goes down to us (500), but 0.2 s would then be 200000, so the
    // next loop goes back to ms: 0.5 and 200.
    while (u < 2 && smallest / units[u].scale < 1.0) {
        ++u;
    }
    while (u > 0 && largest / units[u].scale >= 1e5) {
        --u;
    }
    return units[u];
}

ColumnUnit memory_unit(const std::vector<double>& bytes) {
    std::vector<double> sorted(bytes);
    std::sort(sorted.begin(), sorted.end());
    // With an even number of figures this is the upper of the middle two; an empty column counts
    // as 0 and gets KiB.
    const double typical = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    if (typical >= 1024.0 * 1024 * 1024) {
        return {"GiB", 1024.0 * 1024 * 1024};
    }
    return typical >= 1024.0 * 1024 ? ColumnUnit{"MiB", 1024.0 * 1024} : ColumnUnit{"KiB", 1024.0};
}

namespace {

// The limits lie half a last digit below the powers of ten, so the choice fits the rounded figure:
// 9.9996 prints as "10.00", not "10.000".
int time_decimals(double v) { return v >= 999.95 ? 0 : v >= 99.995 ? 1 : v >= 9.9995 ? 2 : 3; }
int memory_decimals(double v) { return v >= 99.95 ? 0 : 1; }

// The unit with the decimals of the column's smallest figure (above zero,
// or any when `positive_only` is false).
ColumnUnit aligned(ColumnUnit unit, const std::vector<double>& figures, int (*decimals)(double), bool positive_only) {
    double smallest = INFINITY;
    for (double v : figures) {
        if (v > 0 || !positive_only) {
            smallest = std::min(smallest, v / unit.scale);
        }
    }
    // The smallest figure needs the most decimals: 2.5 and 150 ms become 2.500 and 150.000. Still
    // infinite means no figure counted, and -1 leaves the choice to the cells.
    unit.decimals = std::isfinite(smallest) ? decimals(smallest) : -1;
    return unit;
}

}  // namespace

std::string in_time_unit(double seconds, const ColumnUnit& unit) {
    const double v = seconds / unit.scale;
    return fixed(v, unit.decimals >= 0 ? unit.decimals : time_decimals(v));
}

std::string in_memory_unit(double bytes, const ColumnUnit& unit) {
    const double v = bytes / unit.scale;
    return fixed(v, unit.decimals >= 0 ? unit.decimals : memory_decimals(v));
}

ColumnUnit aligned_time(const ColumnUnit& unit, const std::vector<double>& seconds) {
    return aligned(unit, seconds, time_decimals, true);
}

ColumnUnit aligned_memory(const ColumnUnit& unit, const std::vector<double>& bytes) {
    return aligned(unit, bytes, memory_decimals, false);
}

// Decimals shrink as the figure grows: 12.5 gives "12.50 s", 0.25 gives "250.0 ms".
std::string format_seconds(double s) {
    if (s >= 1.0) {
        return fixed(s, s >= 100 ? 1 : s >= 10 ? 2 : 3) + " s";
    }
    if (s >= 1e-3) {
        return fixed(s * 1e3, s >= 0.1 ? 1 : 2) + " ms";
    }
    return fixed(s * 1e6, 0) + " us";
}

std::string format_count(double count) {
    static const char* const units[] = {"", "k", "M", "G", "T"};
    int unit = 0;
    // The limit is 999.5 because 999.6 would round to "1000"; it becomes "1.00k" instead. Counts
    // past T stay in T.
    while (unit < 4 && count >= 999.5) {
        count /= 1000;
        ++unit;
    }
    if (unit == 0) {
        return fixed(count, 0);
    }
    return fixed(count, count >= 99.95 ? 0 : count >= 9.995 ? 1 : 2) + units[unit];
}

std::string grouped_count(unsigned long long count) {
    std::string digits = std::to_string(count);
    // Works from the right, so an inserted comma never shifts the places still to come: 1721807
    // becomes 1721,807, then 1,721,807. Stopping at 3 avoids a leading comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string format_bytes(double bytes) {
    static const char* const units[] = {" B", " KiB", " MiB", " GiB", " TiB"};
    int unit = 0;
    while (unit < 4 && bytes >= 1024) {
        bytes /= 1024;
        ++unit;
    }
    // Whole bytes need no decimal; 1536 gives "1.5 KiB".
    return fixed(bytes, unit == 0 ? 0 : 1) + units[unit];
}

std::string format_kib(long kib) {
    return fixed(static_cast<double>(kib) / 1024.0, 1) + " MiB";
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the caller's tm rather than a shared static one, so concurrent calls don't
    // disturb each other.
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace suite
