/*
 * Turns cachegrind output and perf report text into profiles of (object, function) counts, and
 * breaks the difference between two profiles into ranked rows. Cachegrind text goes through
 * parse_cachegrind into a RawProfile still keyed by raw symbol; instruction_profile then finds
 * each symbol's object and merges clones. Perf text goes through parse_perf_report, one SampledRun
 * per text, and time_profile lines the runs up. Both paths end in a Profile, and explain_profiles
 * compares two of the same kind. Names are folded on both paths, so a clone suffix does not split
 * a function.
 */
#include "analysis/explain.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include <cxxabi.h>

#include "analysis/statistics.hpp"
#include "model/random_index.hpp"

namespace suite {

namespace {

// Being [[noreturn]], it can end ir_column_of, which has no return after its loop.
[[noreturn]] void bad_cachegrind_line(std::size_t number, const std::string& why) {
    throw std::invalid_argument("cachegrind output, line " + std::to_string(number) + ": " + why);
}

// The Ir column of a count line "LINE IR [more events]"; a line without a
// count for it (cachegrind leaves trailing zeros out) counts 0.
std::pair<long, std::uint64_t> count_line(const std::string& line, std::size_t ir_column, std::size_t number) {
    std::istringstream words(line);
    long source_line = 0;
    if (!(words >> source_line) || source_line < 0) {
        bad_cachegrind_line(number, "expected a line number and counts");
    }
    std::uint64_t value = 0;
    for (std::size_t column = 0; column <= ir_column; ++column) {
        std::string word;
        if (!(words >> word)) {
            return {source_line, 0};
        }
        // strtoull alone would take a sign or stop silently at the first odd character ("1,000"
        // would read as 1), so only plain digits get through.
        if (word.find_first_not_of("0123456789") != std::string::npos) {
            bad_cachegrind_line(number, "a count that is not a number: " + word);
        }
        value = std::strtoull(word.c_str(), nullptr, 10);
    }
    return {source_line, value};
}

std::size_t ir_column_of(const std::string& events, std::size_t number) {
    std::istringstream words(events);
    std::size_t column = 0;
    for (std::string word; words >> word; ++column) {
        if (word == "Ir") {
            return column;
        }
    }
    bad_cachegrind_line(number, "no Ir event among the events");
}

// Where each function's counts went while the file is read: the function
// by symbol, and the count per file so that its main file is known.
struct CachegrindReader {
    RawProfile profile;
    // Position of each symbol in profile.functions; per_file runs parallel to that vector, so one
    // index serves both.
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::map<std::string, std::uint64_t>> per_file;

    // Finds the symbol's entry or appends one to functions and per_file together. The reference
    // points into a vector that the next new symbol may reallocate, so it must not be kept across
    // another call.
    RawFunction& function(const std::string& symbol) {
        auto [it, added] = index.emplace(symbol, profile.functions.size());
        if (added) {
            profile.functions.push_back({symbol, "", 0, {}});
            per_file.emplace_back();
        }
        return profile.functions[it->second];
    }
    // Counts of one symbol add up even when it comes back under another file. f has to be an entry
    // handed out by function(): for an unknown symbol, index[] would insert position 0 and charge
    // the first function's files.
    void add(RawFunction& f, const std::string& file, long line, std::uint64_t count) {
        f.count += count;
        f.lines[{file, line}] += count;
        per_file[index[f.symbol]][file] += count;
    }
    void finish() {
        for (std::size_t i = 0; i < profile.functions.size(); ++i) {
            const auto& files = per_file[i];
            auto most = std::max_element(files.begin(), files.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
            profile.functions[i].file = most == files.end() ? "???" : most->first;
        }
    }
};

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string file_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Reads the text as a small state machine: header lines set the column, file and function that the
// count lines after them are charged to. Malformed input throws std::invalid_argument rather than
// giving a partial profile.
RawProfile parse_cachegrind(const std::string& text) {
    CachegrindReader reader;
    std::istringstream in(text);
    std::optional<std::size_t> ir_column;
    std::optional<std::uint64_t> summary;
    // A non-empty inlined overrides file for the counts that follow, until the next fl= or fn=
    // line clears it.
    std::string file = "???", inlined;
    RawFunction* current = nullptr;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || starts_with(line, "desc:") || starts_with(line, "cmd:")) {
            continue;
        }
        if (starts_with(line, "events:")) {
            ir_column = ir_column_of(line.substr(7), number);
        } else if (starts_with(line, "fl=")) {
            file = line.substr(3);
            inlined.clear();
            // A new file section closes the function, so counts before its first fn= line are
            // refused instead of going to the previous function.
            current = nullptr;
        } else if (starts_with(line, "fi=") || starts_with(line, "fe=")) {
            inlined = line.substr(3);
        } else if (starts_with(line, "fn=")) {
            // Fetched anew at every fn= line, since adding a function may move the earlier ones in
            // memory.
            current = &reader.function(line.substr(3));
            inlined.clear();
        } else if (starts_with(line, "summary:")) {
            // The summary has totals but no source line, so a "0 " is put in front to make it a
            // count line that count_line can read.
            summary = count_line("0 " + line.substr(8), ir_column.value_or(0), number).second;
        } else if (current == nullptr || !ir_column) {
            bad_cachegrind_line(number, current == nullptr ? "counts outside a function" : "counts before events:");
        } else {
            const auto [source_line, count] = count_line(line, *ir_column, number);
            reader.add(*current, inlined.empty() ? file : inlined, source_line, count);
        }
    }
    if (!summary) {
        bad_cachegrind_line(number, "no summary line: the run did not finish writing it");
    }
    reader.finish();
    reader.profile.total = *summary;
    // Cross-checks the parse: every count line went to some function, so the sum must equal the
    // summary. Functions of 90 and 9 against a summary of 100 throw, which shows a lost or misread
    // line.
    std::uint64_t sum = 0;
    for (const auto& f : reader.profile.functions) {
        sum += f.count;
    }
    if (sum != *summary) {
        throw std::invalid_argument("cachegrind output: the functions add up to " + std::to_string(sum) +
                                    " instructions, the summary says " + std::to_string(*summary));
    }
    return reader.profile;
}

// The marker is searched anywhere in the line, because valgrind puts a process prefix before its
// messages. Paths stay in the order of their first appearance and repeats are dropped.
std::vector<std::string> objects_in_valgrind_log(const std::string& log) {
    const std::string marker = "Reading syms from ";
    std::vector<std::string> objects;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        std::string path = line.substr(at + marker.size());
        // Later valgrinds add " (0x...)" or similar after the path.
        if (const auto space = path.find(" ("); space != std::string::npos) {
            path.resize(space);
        }
        if (!path.empty() && std::find(objects.begin(), objects.end(), path) == objects.end()) {
            objects.push_back(path);
        }
    }
    return objects;
}

// Cuts at the first '@', so both "name@VERS" and "name@@VERS" give "name". A symbol that begins
// with '@' is kept whole, as cutting it would leave an empty name.
std::string unversioned_symbol(const std::string& symbol) {
    const auto at = symbol.find('@');
    return at == std::string::npos || at == 0 ? symbol : symbol.substr(0, at);
}

// A mangled or C name holds no '.'; the parts after one are a clone's
// suffixes when each is a kind of clone or its number. Anything else (a
// name with a dot of its own) stays whole.
std::string folded_symbol(const std::string& symbol) {
    std::string name = unversioned_symbol(symbol);
    const auto dot = name.find('.');
    if (dot == std::string::npos || dot == 0) {
        return name;
    }
    // Each part after the first dot has to pass: "foo.constprop.0" splits into "constprop" and "0"
    // and becomes "foo", while "foo.bar.0" stops at "bar" and stays whole. An empty part, as in
    // "foo..0", also keeps the name whole.
    static const std::set<std::string> clone_kinds{"constprop", "isra", "part", "cold", "lto_priv", "localalias"};
    std::istringstream parts(name.substr(dot + 1));
    for (std::string part; std::getline(parts, part, '.');) {
        const bool number = !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
        if (!number && clone_kinds.count(part) == 0) {
            return name;
        }
    }
    return name.substr(0, dot);
}

// Folds before demangling, so that a clone and its original come out under the same name; the
// demangler would otherwise spell the suffix out in its result. Symbols without the "_Z" prefix
// are returned as folded.
std::string function_name(const std::string& symbol) {
    const std::string folded = folded_symbol(symbol);
    if (!starts_with(folded, "_Z")) {
        return folded;
    }
    int status = 0;
    // The demangler returns a buffer from malloc, hence std::free as the deleter. When it fails,
    // the folded symbol serves as the name.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(folded.c_str(), nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : folded;
}

// perf's demangled names end in the clone's suffix (" [clone .constprop.0]"
// from the demangler, or ".constprop.0" on a C name).
std::string clone_folded_name(const std::string& name) {
    std::string n = name;
    // Strips markers from the right, one per pass: "f(int) [clone .isra.0] [clone .cold]" becomes
    // "f(int)" after two. The break ends the loop for names that merely end in ']', such as
    // "operator[]".
    while (n.size() > 1 && n.back() == ']') {
        const auto clone = n.rfind(" [clone ");
        if (clone == std::string::npos) {
            break;
        }
        n.resize(clone);
    }
    // A '(' marks a demangled C++ signature, where a dot can belong to the parameters, as in
    // "f(int, ...)". Only names without one go through the symbol folding.
    return n.find('(') == std::string::npos ? folded_symbol(n) : n;
}

// The order of the tests matters: the exact paths of the program and the preloads come before the
// name prefixes, so a preloaded library whose name begins with "libc-" is still reported as
// preloaded.
ObjectKind object_kind(const std::string& path, const std::string& program, const std::vector<std::string>& preloads) {
    if (path == program) {
        return ObjectKind::program;
    }
    if (std::find(preloads.begin(), preloads.end(), path) != preloads.end()) {
        return ObjectKind::preloaded;
    }
    const std::string name = file_name_of(path);
    if (path == "[kernel.kallsyms]" || starts_with(path, "[kernel") || name == "[vdso]") {
        return ObjectKind::kernel;
    }
    // Matches the beginning of the file name only. "libc++" fits neither "libc.so" nor "libc-", so
    // it passes on to the C++ list below.
    for (const char* prefix : {"libc.so", "libc-", "libm.so", "libm-", "ld-linux", "ld-", "libpthread", "libdl"}) {
        if (starts_with(name, prefix)) {
            return ObjectKind::c_library;
        }
    }
    for (const char* prefix : {"libstdc++", "libgcc_s", "libc++"}) {
        if (starts_with(name, prefix)) {
            return ObjectKind::cpp_library;
        }
    }
    if (path.find("/valgrind/") != std::string::npos) {
        return ObjectKind::tool;
    }
    return ObjectKind::other;
}

// The label is half of the key functions are matched on. Two builds at different paths both become
// "program" and so line up, while preloaded and other objects are told apart by file name alone.
std::string object_label(ObjectKind kind, const std::string& path) {
    switch (kind) {
    case ObjectKind::program: return "program";
    case ObjectKind::c_library: return "C library";
    case ObjectKind::cpp_library: return "C++ library";
    case ObjectKind::preloaded: return "preloaded " + file_name_of(path);
    case ObjectKind::kernel: return "kernel";
    case ObjectKind::tool: return "valgrind";
    case ObjectKind::unknown: return "unknown object";
    case ObjectKind::other: break;
    }
    return file_name_of(path);
}

namespace {

// Preloaded objects first, then the program, then the others as loaded:
// the order in which the dynamic linker binds a name.
std::vector<const LoadedObject*> binding_order(const std::vector<LoadedObject>& objects) {
    std::vector<const LoadedObject*> order;
    for (ObjectKind first : {ObjectKind::preloaded, ObjectKind::program}) {
        for (const auto& o : objects) {
            if (o.kind == first) {
                order.push_back(&o);
            }
        }
    }
    for (const auto& o : objects) {
        if (o.kind != ObjectKind::preloaded && o.kind != ObjectKind::program) {
            order.push_back(&o);
        }
    }
    return order;
}

// Tells the object of each function of one run.
class ObjectResolver {
public:
    // Keeps pointers into objects, so that vector must outlive the resolver and stay unchanged.
    // emplace leaves an existing entry alone, so the first object in binding order owns a name: a
    // malloc in both a preloaded allocator and the C library goes to the allocator.
    ObjectResolver(const RawProfile& raw, const std::vector<LoadedObject>& objects) {
        for (const LoadedObject* o : binding_order(objects)) {
            for (const auto& symbol : o->symbols) {
                by_symbol_.emplace(unversioned_symbol(symbol), o);
            }
        }
        // A file whose functions are in one object only places the others
        // of that file (a library's local functions, missing from its
        // dynamic symbols).
        std::map<std::string, std::set<const LoadedObject*>> files;
        // Needs by_symbol_ complete, because it places files by the functions already resolved. A
        // file seen in two objects, such as a header compiled into both, says nothing about the
        // object and is left out of by_file_.
        for (const auto& f : raw.functions) {
            if (const LoadedObject* o = by_symbol(f.symbol); o != nullptr && f.file != "???") {
                files[f.file].insert(o);
            }
        }
        for (const auto& [file, in] : files) {
            if (in.size() == 1) {
                by_file_.emplace(file, *in.begin());
            }
        }
    }

    // The symbol decides first and the function's main file is the fallback; when neither is known
    // the function goes under "unknown object" and its count is not lost.
    std::string label(const RawFunction& f) const {
        const LoadedObject* o = by_symbol(f.symbol);
        if (o == nullptr) {
            const auto it = by_file_.find(f.file);
            o = it == by_file_.end() ? nullptr : it->second;
        }
        return o == nullptr ? object_label(ObjectKind::unknown, "") : object_label(o->kind, o->path);
    }

private:
    const LoadedObject* by_symbol(const std::string& symbol) const {
        // The unfolded name is tried first, so a clone that an object lists under its own name is
        // found there before the original's name is looked up.
        for (const std::string& name : {unversioned_symbol(symbol), folded_symbol(symbol)}) {
            if (const auto it = by_symbol_.find(name); it != by_symbol_.end()) {
                return it->second;
            }
        }
        return nullptr;
    }

    std::unordered_map<std::string, const LoadedObject*> by_symbol_;
    std::map<std::string, const LoadedObject*> by_file_;
};

using FunctionKey = std::pair<std::string, std::string>;  // (object, function)

}  // namespace

// Merges raw symbols that end up with the same object and name: "foo" with 700 and
// "foo.constprop.0" with 300 in one object become a single "foo" with 1000. The total is taken
// from the raw profile unchanged.
Profile instruction_profile(const RawProfile& raw, const std::vector<LoadedObject>& objects, bool with_lines) {
    const ObjectResolver resolver(raw, objects);
    std::map<FunctionKey, std::uint64_t> counts;
    std::map<FunctionKey, std::map<std::pair<std::string, long>, std::uint64_t>> lines;
    for (const auto& f : raw.functions) {
        const FunctionKey key{resolver.label(f), function_name(f.symbol)};
        counts[key] += f.count;
        if (with_lines) {
            for (const auto& [where, count] : f.lines) {
                lines[key][where] += count;
            }
        }
    }
    Profile profile;
    profile.kind = ProfileKind::instructions;
    profile.total = raw.total;
    // Line numbers come only with line tables (-g): without them every count
    // stands on line 0 of "???".
    profile.has_lines = false;
    for (const auto& [key, count] : counts) {
        // The key is (object, function) but the figure starts with the function, so the two halves
        // are swapped here. Map order leaves the figures sorted by object, then name.
        FunctionFigure f{key.second, key.first, count, {}, {}};
        if (with_lines) {
            for (const auto& [where, line_count] : lines[key]) {
                // Counts without a known file and line are dropped from the lines only. They stay
                // in the function's count, so its lines may add up to less than it.
                if (where.first != "???" && where.second > 0) {
                    f.lines.push_back({where.first, where.second, line_count});
                }
            }
            profile.has_lines = profile.has_lines || !f.lines.empty();
        }
        profile.functions.push_back(std::move(f));
    }
    return profile;
}

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The object of a sample, from the short name perf gives it.
ObjectKind sampled_object(const std::string& dso, const std::string& program, const std::vector<std::string>& preloads) {
    if (dso.empty() || dso == "[unknown]") {
        return ObjectKind::unknown;
    }
    if (dso == file_name_of(program)) {
        return ObjectKind::program;
    }
    for (const auto& p : preloads) {
        if (dso == file_name_of(p)) {
            return ObjectKind::preloaded;
        }
    }
    return object_kind(dso, program, preloads);
}

}  // namespace

// Adds one report up into a single run's samples per (object, function). Blank lines and '#'
// comments are skipped; any other line has to fit the three fields, or the whole report is refused
// with its line number.
SampledRun parse_perf_report(const std::string& text, const std::string& program,
                             const std::vector<std::string>& preloads) {
    SampledRun run;
    std::istringstream in(text);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (trimmed(line).empty() || trimmed(line)[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string count, dso, symbol;
        std::getline(fields, count, '\t');
        std::getline(fields, dso, '\t');
        // Reads to the end of the line without a separator, so a tab inside a function name stays
        // part of it.
        std::getline(fields, symbol);
        count = trimmed(count);
        dso = trimmed(dso);
        symbol = trimmed(symbol);
        // The size test stands before the indexing, so that characters 0 to 2 exist. It also
        // refuses a bare "[.]" with no name after it.
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || symbol.size() < 4 ||
            symbol[0] != '[' || symbol[2] != ']') {
            throw std::invalid_argument("perf report output, line " + std::to_string(number) +
                                        ": expected SAMPLES, OBJECT and [k] or [.] FUNCTION separated by tabs");
        }
        // The [k] mark outranks the object field, so samples in kernel modules count as kernel
        // whatever their name is.
        const bool kernel_side = symbol[1] == 'k';
        symbol = trimmed(symbol.substr(3));
        const ObjectKind kind = kernel_side ? ObjectKind::kernel : sampled_object(dso, program, preloads);
        // perf prints names demangled already; a clone keeps its suffix.
        // A call stub (malloc@plt) is the calling object's, not the function's.
        const bool stub = symbol.size() > 4 && symbol.compare(symbol.size() - 4, 4, "@plt") == 0;
        // Bare addresses are pooled as "[unknown]" per object, as they name no function. A stub
        // must bypass the folding, which cuts at '@' and would turn "malloc@plt" into "malloc".
        const std::string name = symbol.empty() || starts_with(symbol, "0x") ? "[unknown]"
                                 : stub                                     ? symbol
                                                                            : clone_folded_name(symbol);
        const std::uint64_t samples = std::strtoull(count.c_str(), nullptr, 10);
        // Adds rather than assigns, because several report lines can fold to one key: clones with
        // 12 and 3 samples give 15.
        run.samples[{object_label(kind, dso), name}] += samples;
        run.total += samples;
    }
    return run;
}

// Lines the runs up so that slot r of each function's counts and slot r of run_totals belong to
// the same run; time_share depends on that when it resamples runs.
Profile time_profile(const std::vector<SampledRun>& runs, double sample_period_ms) {
    Profile profile;
    profile.kind = ProfileKind::time;
    profile.sample_period_ms = sample_period_ms;
    std::map<FunctionKey, std::vector<std::uint64_t>> per_run;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        profile.total += runs[r].total;
        profile.run_totals.push_back(runs[r].total);
        for (const auto& [key, samples] : runs[r].samples) {
            auto& counts = per_run[key];
            // Makes one slot per run at the first sight of a function and changes nothing later. A
            // function sampled 5 times in the second of three runs only gets {0, 5, 0}.
            counts.resize(runs.size(), 0);
            counts[r] = samples;
        }
    }
    for (auto& [key, counts] : per_run) {
        std::uint64_t sum = 0;
        for (auto c : counts) {
            sum += c;
        }
        // per_run key is (object, function)
        profile.functions.push_back({key.second, key.first, sum, counts, {}});
    }
    return profile;
}

namespace {

// A function's share of a side's CPU time, and its interval by resampling
// the runs (percentile bootstrap of the ratio of sums, the suite's own
// bootstrap and index drawing).
ShareInterval time_share(const std::vector<std::uint64_t>& per_run, const std::vector<std::uint64_t>& totals) {
    // Divides sums instead of averaging the runs' shares, so longer runs weigh more: 10 of 100 and
    // 90 of 300 samples give 100/400 = 0.25, not 0.2. Without any samples the share is 0.
    auto share_of = [&](const std::vector<std::size_t>& pick) {
        double part = 0, whole = 0;
        for (std::size_t i : pick) {
            // A function absent from this side comes with an empty per_run, which counts as 0
            // samples in every run.
            part += i < per_run.size() ? static_cast<double>(per_run[i]) : 0.0;
            whole += static_cast<double>(totals[i]);
        }
        return whole > 0 ? part / whole : 0.0;
    };
    std::vector<std::size_t> all(totals.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    ShareInterval interval;
    interval.share = interval.low = interval.high = share_of(all);
    // A single run has no spread to resample, so the interval stays at the share itself.
    if (totals.size() < 2) {
        return interval;
    }
    const BootstrapResult result = percentile_bootstrap(
        {interval.share},
        [&](std::size_t, std::mt19937_64& rng) {
            // Draws as many runs as there were, repeats allowed, and takes whole runs: the
            // function's samples and the run's total stay together, so the interval reflects the
            // variation between runs.
            std::vector<std::size_t> pick(totals.size());
            for (auto& p : pick) {
                p = draw_index(rng, totals.size());
            }
            return share_of(pick);
        },
        2000, default_confidence, default_bootstrap_seed);
    interval.low = result.ratios.front().low;
    interval.high = result.ratios.front().high;
    return interval;
}

// A function's figures on the two sides, pointing into the profiles being compared. Null means
// that the profile has no such function, which counts as 0.
struct Matched {
    const FunctionFigure* baseline = nullptr;
    const FunctionFigure* other = nullptr;
    std::int64_t difference() const {
        // Both counts become signed before the subtraction, so that 40 against a baseline of 100
        // gives -60 instead of wrapping.
        return static_cast<std::int64_t>(other ? other->count : 0) -
               static_cast<std::int64_t>(baseline ? baseline->count : 0);
    }
};

std::vector<LineRow> line_rows(const Matched& m, std::size_t most) {
    // Per (file, line), the baseline's count first and the other's second. A line present on one
    // side only keeps 0 for the other.
    std::map<std::pair<std::string, long>, std::pair<std::uint64_t, std::uint64_t>> lines;
    for (const FunctionFigure* f : {m.baseline, m.other}) {
        if (f == nullptr) {
            continue;
        }
        for (const auto& l : f->lines) {
            auto& both = lines[{l.file, l.line}];
            (f == m.baseline ? both.first : both.second) += l.count;
        }
    }
    std::vector<LineRow> rows;
    for (const auto& [where, counts] : lines) {
        const auto d = static_cast<std::int64_t>(counts.second) - static_cast<std::int64_t>(counts.first);
        if (d != 0) {
            rows.push_back({where.first, where.second, counts.first, counts.second, d});
        }
    }
    // Largest change first in either direction; the sort is stable, so equal changes stay in the
    // map's (file, line) order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LineRow& a, const LineRow& b) { return std::llabs(a.difference) > std::llabs(b.difference); });
    // The min matters, since resizing to most directly would pad a short list with empty rows.
    rows.resize(std::min(rows.size(), most));
    return rows;
}

ExplanationRow row_of(const Matched& m, const Profile& baseline, const Profile& other, std::int64_t total_difference) {
    const FunctionFigure& f = m.baseline ? *m.baseline : *m.other;
    ExplanationRow row;
    row.function = f.function;
    row.object = f.object;
    row.baseline = m.baseline ? m.baseline->count : 0;
    row.other = m.other ? m.other->count : 0;
    row.difference = m.difference();
    // Signed, and relative to the net difference: with changes of +150 and -50 the net is 100 and
    // the shares are 1.5 and -0.5. Equal totals give 0 to avoid dividing by zero.
    row.share = total_difference == 0 ? 0 : static_cast<double>(row.difference) / static_cast<double>(total_difference);
    row.presence = m.baseline == nullptr   ? FunctionPresence::other_only
                   : m.other == nullptr ? FunctionPresence::baseline_only
                                        : FunctionPresence::both;
    if (baseline.kind == ProfileKind::time) {
        row.baseline_time = time_share(m.baseline ? m.baseline->per_run : std::vector<std::uint64_t>{}, baseline.run_totals);
        row.other_time = time_share(m.other ? m.other->per_run : std::vector<std::uint64_t>{}, other.run_totals);
    }
    return row;
}

}  // namespace

// Matches functions by (object, function), ranks those that changed, and gives rows to the largest
// until a limit is reached. The remainder goes into the rest row. Mixed kinds throw, as
// instruction counts and samples have no common unit.
Explanation explain_profiles(const Profile& baseline, const Profile& other, const ExplainLimits& limits) {
    if (baseline.kind != other.kind) {
        throw std::invalid_argument("cannot explain an instruction profile by a time profile");
    }
    std::map<FunctionKey, Matched> matched;
    for (const auto& f : baseline.functions) {
        matched[{f.object, f.function}].baseline = &f;
    }
    for (const auto& f : other.functions) {
        matched[{f.object, f.function}].other = &f;
    }
    std::vector<Matched> changed;
    // Sum of absolute differences, so that opposite changes do not cancel: +150 and -50 make 200,
    // where the net is only 100. The share limit is measured against this.
    std::uint64_t gross = 0;
    for (const auto& [key, m] : matched) {
        if (m.difference() != 0) {
            changed.push_back(m);
            gross += static_cast<std::uint64_t>(std::llabs(m.difference()));
        }
    }
    // By decreasing absolute difference; equal ones in (object, name) order.
    std::stable_sort(changed.begin(), changed.end(), [](const Matched& a, const Matched& b) {
        return std::llabs(a.difference()) > std::llabs(b.difference());
    });
    Explanation e;
    e.kind = baseline.kind;
    e.baseline_total = baseline.total;
    e.other_total = other.total;
    e.difference = static_cast<std::int64_t>(other.total) - static_cast<std::int64_t>(baseline.total);
    // instruction_profile fills no run_totals, so such a profile counts as one run.
    e.baseline_runs = std::max<std::size_t>(1, baseline.run_totals.size());
    e.other_runs = std::max<std::size_t>(1, other.run_totals.size());
    e.sample_period_ms = baseline.sample_period_ms;
    e.has_lines = baseline.has_lines && other.has_lines;
    std::uint64_t covered = 0;
    std::int64_t in_rows = 0;
    std::uint64_t baseline_in_rows = 0, other_in_rows = 0;
    for (const Matched& m : changed) {
        // Tested before a row is added, so the row that crosses the share is still included. With
        // changes of 150 and 50 and a share of 0.7, the first row covers 150 of the 140 needed and
        // the loop stops at the second.
        if (e.rows.size() >= limits.max_rows ||
            static_cast<double>(covered) >= limits.share * static_cast<double>(gross)) {
            break;
        }
        e.rows.push_back(row_of(m, baseline, other, e.difference));
        if (e.has_lines) {
            e.rows.back().lines = line_rows(m, limits.max_lines);
        }
        covered += static_cast<std::uint64_t>(std::llabs(m.difference()));
        in_rows += m.difference();
        baseline_in_rows += e.rows.back().baseline;
        other_in_rows += e.rows.back().other;
    }
    // Counts only functions that changed but got no row; unchanged ones were never in the list.
    e.rest_functions = changed.size() - e.rows.size();
    e.rest.function = "everything else";
    // The totals may hold functions a kept profile left out: the rest is
    // what the totals say, so that the rows add up to them exactly.
    e.rest.baseline = baseline.total - baseline_in_rows;
    e.rest.other = other.total - other_in_rows;
    e.rest.difference = e.difference - in_rows;
    // Over the same net difference as the rows' shares, so together they add up to 1, apart from
    // rounding, unless the totals are equal.
    e.rest.share = e.difference == 0 ? 0 : static_cast<double>(e.rest.difference) / static_cast<double>(e.difference);
    return e;
}

// Drops small functions but leaves the totals as they were, so explain_profiles puts what is gone
// into its rest row. A threshold of 0.01 with a total of 1000 keeps counts from 10 up.
Profile kept_profile(const Profile& profile, double threshold, const std::vector<std::string>& keep) {
    Profile kept = profile;
    kept.functions.clear();
    for (const auto& f : profile.functions) {
        // Entries of keep are object, tab, function. Naming a function keeps it below the
        // threshold too; if it were dropped on one side only, a comparison would take its whole
        // count on the other side for a change.
        const bool named = std::find(keep.begin(), keep.end(), f.object + "\t" + f.function) != keep.end();
        if (named || static_cast<double>(f.count) >= threshold * static_cast<double>(profile.total)) {
            kept.functions.push_back(f);
            kept.functions.back().lines.clear();
        }
    }
    return kept;
}

namespace {

// The program and case come from the row but the configuration from the caller, so one row can
// look up both sides. The pointer leads into the file's report, and null means there is no such
// result.
const CaseResult* result_of(const NamedReport& file, const std::string& configuration, const CaseRow& row) {
    for (const auto& r : file.report->results) {
        if (r.program == row.program && r.case_name == row.case_name && r.configuration == configuration) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace

// Explains each comparison row against the first side, using the profiles stored with the results.
// The file number of a side has to be a valid index into files, as it is used unchecked.
std::vector<Explanation> kept_explanations(const Comparison& comparison, const std::vector<NamedReport>& files,
                                           const ExplainLimits& limits) {
    std::vector<Explanation> explanations;
    if (comparison.sides.empty()) {
        return explanations;
    }
    const Side& base_side = comparison.sides.front();
    for (const auto& row : comparison.rows) {
        if (row.baseline || row.side >= comparison.sides.size()) {
            continue;
        }
        const Side& side = comparison.sides[row.side];
        const CaseResult* base = result_of(files[base_side.file], base_side.configuration, row);
        const CaseResult* other = result_of(files[side.file], side.configuration, row);
        // Rows without a profile on both sides are passed over, so one missing profile does not
        // cost the other explanations. The kinds are compared here because explain_profiles throws
        // when they differ.
        if (base == nullptr || other == nullptr || !base->profile || !other->profile ||
            base->profile->kind != other->profile->kind) {
            continue;
        }
        Explanation e = explain_profiles(*base->profile, *other->profile, limits);
        e.program = row.program;
        e.case_name = row.case_name;
        e.baseline = base_side.label;
        e.other = side.label;
        explanations.push_back(std::move(e));
    }
    return explanations;
}

}  // namespace suite
