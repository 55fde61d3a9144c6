/*
 * Turns a Sample into a JSON object and back, with a writer and a reader for each nested part:
 * heap tallies, heap traffic and counter readings. The usage figures and the heap call figures go
 * through shared field lists, so both directions use the same names. Reading takes its values
 * through Field's checked accessors and then converts the usage figures to their members' types.
 * Optional measurements that a sample lacks are left out of the JSON, and reading leaves their
 * members at their defaults.
 */
#include "model/sample_json.hpp"

#include <cstdint>

#include "model/usage.hpp"

namespace suite {

namespace {

using nlohmann::json;

// The calls, byte figures and histogram of one heap scope, by field name.
template <typename Visit>
void heap_fields(HeapTally& t, Visit visit) {
    visit("malloc", t.malloc);
    visit("calloc", t.calloc);
    visit("realloc", t.realloc);
    visit("free", t.free);
    visit("posix_memalign", t.posix_memalign);
    visit("aligned_alloc", t.aligned_alloc);
    visit("memalign", t.memalign);
    visit("bytes_requested", t.bytes_requested);
    visit("live_blocks", t.live_blocks);
    visit("live_bytes", t.live_bytes);
    visit("peak_live_bytes", t.peak_live_bytes);
    visit("largest_request", t.largest_request);
}

// Takes the tally by value because heap_fields needs a mutable reference, which lets the one field
// list also serve tally_from, where the visitor assigns.
json tally_json(HeapTally t) {
    json j = json::object();
    heap_fields(t, [&](const char* name, std::uint64_t& value) { j[name] = value; });
    // Starts as an array, so that an empty histogram is written as [] and not null, and tally_from
    // can still walk it.
    json histogram = json::array();
    for (const auto& [bucket, count] : t.histogram) {
        // A bucket is held as an exponent and written as its upper bound: bucket 12 becomes 4096.
        histogram.push_back({{"up_to_bytes", std::uint64_t{1} << bucket}, {"blocks", count}});
    }
    j["histogram"] = histogram;
    return j;
}

HeapTally tally_from(const Field& j) {
    HeapTally t;
    heap_fields(t, [&](const char* name, std::uint64_t& value) { value = j[name].count(); });
    for (const Field& bucket : j["histogram"].array()) {
        const auto up_to = bucket["up_to_bytes"].count();
        // Finds the smallest k whose power of two reaches the bound, undoing the shift in
        // tally_json: 4096 gives 12, 5000 would give 13, and 0 or 1 gives 0. The test of k comes
        // first because shifting a 64-bit value by 64 is undefined.
        int k = 0;
        while (k < 64 && (std::uint64_t{1} << k) < up_to) {
            ++k;
        }
        t.histogram.emplace_back(k, bucket["blocks"].count());
    }
    return t;
}

json heap_json(const HeapTraffic& h) {
    json sizes = json::array();
    for (const auto& s : h.sizes) {
        sizes.push_back({{"size", s.size}, {"allocations", s.allocations}, {"releases", s.releases}});
    }
    return {{"main_seen", h.main_seen},   {"main_returned", h.main_returned}, {"incomplete", h.incomplete},
            {"run", tally_json(h.run)},   {"main", tally_json(h.main)},       {"main_sizes", sizes}};
}

HeapTraffic heap_from(const Field& j) {
    HeapTraffic h;
    h.main_seen = j["main_seen"].boolean();
    h.main_returned = j["main_returned"].boolean();
    h.incomplete = j["incomplete"].boolean();
    h.run = tally_from(j["run"]);
    h.main = tally_from(j["main"]);
    for (const Field& s : j["main_sizes"].array()) {
        h.sizes.push_back({s["size"].count(), s["allocations"].count(), s["releases"].count()});
    }
    return h;
}

json counter_json(const CounterReading& c) {
    // An unavailable counter carries its reason and no figures, so it cannot be mistaken for a
    // count of zero.
    if (!c.available) {
        return {{"name", c.name}, {"available", false}, {"unavailable", c.unavailable}};
    }
    return {{"name", c.name},
            {"available", true},
            {"value", c.value},
            {"enabled_ns", c.enabled_ns},
            {"running_ns", c.running_ns}};
}

CounterReading counter_from(const Field& j) {
    CounterReading c;
    c.name = j["name"].string();
    c.available = j["available"].boolean();
    // The flag decides which fields are asked for, since counter_json writes either the figures or
    // the reason.
    if (c.available) {
        c.value = j["value"].count();
        c.enabled_ns = j["enabled_ns"].count();
        c.running_ns = j["running_ns"].count();
    } else {
        c.unavailable = j["unavailable"].string();
    }
    return c;
}

// A usage figure of a run as a reader may rely on it: times and counts not
// below zero (and above it where a run cannot report zero), a peak of at
// least one KiB. Counts stay within a double's exact integers.
double usage_figure_from(const Field& sample, const UsageField& field) {
    constexpr double max_seconds = 1e9;
    constexpr std::int64_t max_count = std::int64_t{1} << 53;
    // Only a missing optional figure becomes zero; one that is present still goes through the
    // checks below.
    if (field.optional && !sample.has(field.name)) {
        return 0;
    }
    const Field value = sample[field.name];
    if (field.unit == UsageUnit::seconds) {
        return value.number(0, field.zero_possible, max_seconds);
    }
    return static_cast<double>(field.zero_possible ? value.count() : value.integer(1, max_count));
}

}  // namespace

// Version 1 had no rounds: each run was a round of its own.
Sample sample_from(const Field& j, int index) {
    Sample s;
    for_each_usage_field(
        [&](const UsageField& field, auto& figure) {
            set_figure(figure, usage_figure_from(j, field));
        },
        s);
    s.round = j.has("round") ? static_cast<int>(j["round"].integer(0, 1 << 30)) : index;
    s.block = j.has("block") ? static_cast<int>(j["block"].integer(0, 1 << 20)) : 0;
    // The opt-in measurements' figures: counts, never negative or fractional.
    if (j.has("counters")) {
        for (const Field& c : j["counters"].array()) {
            s.counters.push_back(counter_from(c));
        }
    }
    if (j.has("instructions")) {
        s.instructions = j["instructions"].count();
    }
    if (j.has("heap")) {
        s.heap = heap_from(j["heap"]);
    }
    return s;
}

json to_json(const Sample& s) {
    json j = json::object();
    for_each_usage_field([&](const UsageField& field, const auto& figure) { j[field.name] = figure; }, s);
    j["round"] = s.round;
    // Block 0 is left out, and sample_from reads a missing block as 0.
    if (s.block != 0) {
        j["block"] = s.block;
    }
    if (!s.counters.empty()) {
        j["counters"] = json::array();
        for (const auto& c : s.counters) {
            j["counters"].push_back(counter_json(c));
        }
    }
    // Tests whether there is a count, not its value, so a measured zero is still written.
    if (s.instructions) {
        j["instructions"] = *s.instructions;
    }
    if (s.heap) {
        j["heap"] = heap_json(*s.heap);
    }
    return j;
}

}  // namespace suite
