/*
 * Prepares the environment that preloads the heap counter into a measured program, and parses the
 * text report the counter leaves behind. with_heap_counter passes the report path and the watched
 * sizes on as variables; parse_heap_report later reads the resulting figures into a HeapTraffic
 * and throws on a line it cannot read.
 */
#include "measure/heap_probe.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

namespace suite {

namespace {

// Finds the tally member for a report key through a table of member pointers. The keys must match
// the words that write_tally prints; an unknown one gives null.
std::uint64_t* field_of(HeapTally& t, const std::string& key) {
    static const std::map<std::string, std::uint64_t HeapTally::*> fields{
        {"malloc", &HeapTally::malloc},
        {"calloc", &HeapTally::calloc},
        {"realloc", &HeapTally::realloc},
        {"free", &HeapTally::free},
        {"posix_memalign", &HeapTally::posix_memalign},
        {"aligned_alloc", &HeapTally::aligned_alloc},
        {"memalign", &HeapTally::memalign},
        {"bytes_requested", &HeapTally::bytes_requested},
        {"live_blocks", &HeapTally::live_blocks},
        {"live_bytes", &HeapTally::live_bytes},
        {"peak_live_bytes", &HeapTally::peak_live_bytes},
        {"largest_request", &HeapTally::largest_request}};
    const auto it = fields.find(key);
    return it == fields.end() ? nullptr : &(t.*(it->second));
}

}  // namespace

std::string heap_counter_path(const std::string& launcher_path) {
    return (std::filesystem::path(launcher_path).parent_path() / "libsuite-heap-counter.so").string();
}

std::vector<std::string> with_heap_counter(const std::vector<std::string>& overrides, const std::string& library,
                                           const std::string& report_path, const std::vector<std::uint64_t>& watch) {
    std::string preload;
    if (const char* inherited = std::getenv("LD_PRELOAD")) {
        preload = inherited;
    }
    for (const auto& entry : overrides) {
        if (entry.rfind("LD_PRELOAD=", 0) == 0) {
            // The last LD_PRELOAD override replaces the inherited value, even when it is empty; 11
            // is the length of the prefix.
            preload = entry.substr(11);
        }
    }
    std::string sizes;
    for (const auto size : watch) {
        sizes += (sizes.empty() ? "" : ",") + std::to_string(size);
    }
    std::vector<std::string> env = overrides;
    // The counter goes first so that its malloc is found before that of another preloaded
    // allocator: a preload of a.so becomes library:a.so.
    env.push_back("LD_PRELOAD=" + library + (preload.empty() ? "" : ":" + preload));
    env.push_back("SUITE_HEAP_REPORT=" + report_path);
    env.push_back("SUITE_HEAP_WATCH=" + sizes);
    return env;
}

HeapTraffic parse_heap_report(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "suite-heap-report 1") {
        throw std::runtime_error("not a heap counter report");
    }
    HeapTraffic heap;
    bool complete = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            complete = true;
            break;
        }
        std::istringstream words(line);
        std::string scope, key;
        words >> scope >> key;
        HeapTally* tally = scope == "run" ? &heap.run : scope == "main" ? &heap.main : nullptr;
        std::uint64_t a = 0, b = 0, c = 0;
        // An unknown scope or a missing number leaves ok false, which skips every branch down to
        // the throw, so a null tally is never dereferenced.
        bool ok = tally != nullptr && static_cast<bool>(words >> a);
        if (ok && key == "main_seen") {
            heap.main_seen = a != 0;
        } else if (ok && key == "main_returned") {
            heap.main_returned = a != 0;
        } else if (ok && key == "incomplete") {
            heap.incomplete = a != 0;
        } else if (ok && key == "histogram" && (words >> b) && a < 65) {
            // The line "main histogram 5 12" means 12 requests of 17 to 32 bytes during main.
            tally->histogram.emplace_back(static_cast<int>(a), b);
        } else if (ok && key == "size" && (words >> b >> c)) {
            heap.sizes.push_back({a, b, c});
        } else if (std::uint64_t* field = ok ? field_of(*tally, key) : nullptr) {
            *field = a;
        } else {
            throw std::runtime_error("unreadable heap counter report line: " + line);
        }
    }
    // The counter writes "end" last, so without it the report stopped early and its partial
    // figures are refused.
    if (!complete) {
        throw std::runtime_error("the heap counter report is cut short");
    }
    return heap;
}

}  // namespace suite
