// Explaining a difference between two configurations of a case by the
// functions that carry it (`suite explain`, `suite run --explain`): the
// profile of one configuration, and the rows that split the difference of
// two profiles' totals between functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace suite {

// What a profile counts. Each is said for what it is wherever it is shown:
// instructions are exact and repeat; time is sampled and has noise.
enum class ProfileKind {
    instructions,  // instructions executed per function, under cachegrind
    time,          // samples of the kernel's CPU clock per function, under perf
};

// "instructions", "time".
const char* profile_kind_name(ProfileKind kind);

// Where a function's code lives, as a reader judges it: the measured
// program, the C library (with the dynamic loader and the maths library),
// the C++ library (with its support library), a preloaded library (an
// allocator, usually), the kernel, or some other object.
enum class ObjectKind { program, c_library, cpp_library, preloaded, kernel, tool, other, unknown };

// An object that the profiled process had loaded: its file, its kind and
// the names of the functions it defines (mangled, as its symbol tables
// hold them).
struct LoadedObject {
    std::string path;
    ObjectKind kind = ObjectKind::other;
    std::vector<std::string> symbols;
};

// One source line's count in a function (where the build has line tables).
struct LineFigure {
    std::string file;
    long line = 0;
    std::uint64_t count = 0;
};

// One function of a profile: its demangled name with its compiler clones
// folded in, the object it is in ("program", "C library", ..., or a file
// name), and its count: instructions, or CPU-clock samples over all runs.
struct FunctionFigure {
    std::string function;
    std::string object;
    std::uint64_t count = 0;
    std::vector<std::uint64_t> per_run;  // time: the samples of each run
    std::vector<LineFigure> lines;       // with --lines, where known
};

// One configuration's profile of a case.
struct Profile {
    ProfileKind kind = ProfileKind::instructions;
    std::uint64_t total = 0;                // over every function, kept or not
    std::vector<std::uint64_t> run_totals;  // time: the samples of each run
    double sample_period_ms = 0;            // time: CPU time one sample stands for
    bool has_lines = false;                 // the counts carry source lines
    std::vector<FunctionFigure> functions;
};

enum class FunctionPresence { both, baseline_only, other_only };

struct ShareInterval {
    double share = 0;  // of the side's CPU time, over all its runs
    double low = 0;
    double high = 0;
};

// One line of an explanation's --lines: a source line's counts under both.
struct LineRow {
    std::string file;
    long line = 0;
    std::uint64_t baseline = 0;
    std::uint64_t other = 0;
    std::int64_t difference = 0;
};

struct ExplanationRow {
    std::string function;
    std::string object;
    std::uint64_t baseline = 0;
    std::uint64_t other = 0;
    std::int64_t difference = 0;  // other - baseline
    double share = 0;             // of the difference of the totals (0 when that is 0)
    FunctionPresence presence = FunctionPresence::both;
    // time: the function's share of each side's CPU time, with its interval
    // over the runs.
    std::optional<ShareInterval> baseline_time;
    std::optional<ShareInterval> other_time;
    std::vector<LineRow> lines;
};

// Where the difference between two configurations of a case is: the rows
// and "everything else" add up exactly to other_total - baseline_total.
struct Explanation {
    std::string program;
    std::string case_name;
    std::string baseline;  // configuration names (labels)
    std::string other;
    ProfileKind kind = ProfileKind::instructions;
    std::size_t baseline_runs = 1;
    std::size_t other_runs = 1;
    double sample_period_ms = 0;
    std::uint64_t baseline_total = 0;
    std::uint64_t other_total = 0;
    std::int64_t difference = 0;
    std::vector<ExplanationRow> rows;
    ExplanationRow rest;            // everything else
    std::size_t rest_functions = 0;  // how many functions with a difference it holds
    bool lines_asked = false;
    bool has_lines = false;  // both profiles carry source lines
};

}  // namespace suite
