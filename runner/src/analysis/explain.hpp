// Explaining a difference by functions: reading cachegrind's per-function
// counts and perf's samples, naming functions across builds (demangled,
// compiler clones folded in), telling which object each is in, and
// splitting the difference of two profiles' totals into rows that add up
// to it exactly. Pure functions of text and plain records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/compare.hpp"
#include "model/explanation.hpp"

namespace suite {

// One fn= of a cachegrind output file, its counts summed over every fl=
// block it appears in.
struct RawFunction {
    std::string symbol;  // as cachegrind names it (mangled, maybe with @version or a clone suffix)
    std::string file;    // the file holding most of its count ("???" without debug information)
    std::uint64_t count = 0;
    std::map<std::pair<std::string, long>, std::uint64_t> lines;  // (file, line) -> count; line 0: unknown
};

struct RawProfile {
    std::vector<RawFunction> functions;  // in the order of their first appearance
    std::uint64_t total = 0;             // the summary line: equals the sum of the functions
};

// Reads a cachegrind output file of `--cache-sim=no` (event Ir). Throws
// std::invalid_argument naming the line when it is malformed, has no Ir
// event or no summary, or when the functions do not add up to the summary.
RawProfile parse_cachegrind(const std::string& text);

// The objects valgrind read symbols from, in load order, from its log at -v
// ("Reading syms from PATH").
std::vector<std::string> objects_in_valgrind_log(const std::string& log);

// A symbol without its version (@GLIBC_2.2.5, @@GLIBC_2.34) and without the
// suffixes of compiler clones (.constprop.N, .isra.N, .part.N, .cold, and
// .lto_priv.N, .localalias), which count with their function.
std::string unversioned_symbol(const std::string& symbol);
std::string folded_symbol(const std::string& symbol);
// The demangled name of the folded symbol: a C++ name as written in the
// source ("ns::f(int)"), a C name as it is.
std::string function_name(const std::string& symbol);
// A demangled name without its clone's suffix (" [clone .isra.0]").
std::string clone_folded_name(const std::string& name);

// What kind of object a loaded file is: `program` is the measured binary,
// `preloads` the files of LD_PRELOAD.
ObjectKind object_kind(const std::string& path, const std::string& program, const std::vector<std::string>& preloads);
// How an explanation names the object: "program", "C library", "C++
// library", "preloaded libx.so", "kernel", "valgrind", or the file's name.
std::string object_label(ObjectKind kind, const std::string& path);

// The profile of one run, each function in its object and its clones
// folded in. A symbol is looked up in the objects' symbol tables: preloaded
// ones first (they take the place of what they define), then the program,
// then the rest in load order; one no table defines is placed by its source
// file, when the functions already placed show that file in one object only.
Profile instruction_profile(const RawProfile& raw, const std::vector<LoadedObject>& objects, bool with_lines);

// The samples of one run as `perf report --stdio -q --no-children --sort
// dso,sym -F sample,dso,sym -t TAB` lists them (one line a function:
// "SAMPLES<TAB>DSO<TAB>[k] NAME", [k] for the kernel's side, [.] for user
// space), folded into functions; time_profile gathers the runs. Throws
// std::invalid_argument naming a malformed line.
struct SampledRun {
    std::map<std::pair<std::string, std::string>, std::uint64_t> samples;  // (function, object) -> samples
    std::uint64_t total = 0;
};
SampledRun parse_perf_report(const std::string& text, const std::string& program,
                             const std::vector<std::string>& preloads);
Profile time_profile(const std::vector<SampledRun>& runs, double sample_period_ms);

struct ExplainLimits {
    double share = 0.9;        // rows until they cover this share of the gross change
    std::size_t max_rows = 15;  // and at most this many
    std::size_t max_lines = 5;  // per function with --lines
};

// The rows that carry the difference other.total - baseline.total: functions
// by decreasing absolute difference until they cover limits.share of the
// sum of all functions' absolute differences, at most limits.max_rows; then
// everything else, so that the rows add up exactly to the difference.
// Functions are matched by (object, name); a function on one side only is
// marked so. Throws std::invalid_argument when the profiles' kinds differ.
Explanation explain_profiles(const Profile& baseline, const Profile& other, const ExplainLimits& limits);

// A profile cut to what a result file keeps: the functions whose count is
// at least `threshold` of the total (and those the explanation rows name),
// the total unchanged.
Profile kept_profile(const Profile& profile, double threshold, const std::vector<std::string>& keep = {});

// The share of a profile's total above which a result file keeps a
// function (`suite run --explain`): a tenth of a percent.
constexpr double kept_function_share = 0.001;

// The explanations the files keep (`suite run --explain`): for each case
// and side of the comparison whose result and the baseline's both hold a
// profile of one kind, labelled as the comparison labels them.
std::vector<Explanation> kept_explanations(const Comparison& comparison, const std::vector<NamedReport>& files,
                                           const ExplainLimits& limits = {});

}  // namespace suite
