// Case tables: the expected behaviour of a program as data.
//
// One JSON table per program lists its cases: the arguments, the expected
// standard output, standard error and exit status, and the size classes the
// case belongs to. CTest runs the "test" cases one by one through
// `suite check`; the runner benchmarks and verifies the "default" and
// "large" cases from the very same tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace suite {

// A case's timeout when its table gives none. CTest's case tests use the same
// number: both come from cmake/SuiteSettings.cmake.
constexpr double default_case_timeout_s = SUITE_DEFAULT_CASE_TIMEOUT;

// A statement about a program's heap traffic during its main function, checked
// under `suite run --measure heap` like its output: the count named must
// equal (or be at least, or at most) the value.
struct HeapFact {
    std::string fact;  // what it says, named when it does not hold
    std::string count;  // see heap_fact_counts()
    std::optional<std::uint64_t> size;  // for "allocations" and "releases" of one block size
    std::string relation;  // "equals", "at_least" or "at_most"
    std::uint64_t value = 0;
};

struct HeapFacts {
    std::vector<HeapFact> facts;
    std::string checked;  // how the figures were established
};

// The counts a heap fact may name: calls of one function ("malloc",
// "calloc", "realloc", "free", "posix_memalign", "aligned_alloc",
// "memalign"), "allocations" (blocks handed out, or those of one size),
// "releases" (of blocks of one size), "bytes_requested", "peak_live_bytes",
// "largest_request", and "live_blocks_at_end", "live_bytes_at_end" (blocks
// allocated during main and still allocated when it returns).
const std::vector<std::string>& heap_fact_counts();

struct Case {
    std::string program;
    std::string name;
    std::vector<std::string> args;
    std::string expected_stdout;
    std::string expected_stderr;       // exact text, unless stderr_nonempty
    bool stderr_nonempty = false;      // any non-empty text will do
    int status = 0;                    // exact exit status, unless status_nonzero
    bool status_nonzero = false;       // any non-zero exit status will do
    std::vector<std::string> sizes{"test"};
    double timeout_s = default_case_timeout_s;  // within launch::valid_timeout()
    std::optional<long> memory_limit_mb;  // address-space limit for the run
    bool skip_sanitized = false;       // too slow under sanitizers to be worth running there
    std::string checked;               // how the expected output was established
    std::optional<HeapFacts> heap;     // what its heap traffic must be

    bool in_size(const std::string& size) const;
    // Sanitizer builds leave out cases with a memory limit (shadow memory
    // needs far more address space than such a limit allows) and cases
    // marked as too slow there.
    bool runs_sanitized() const { return !memory_limit_mb && !skip_sanitized; }
};

struct CaseTable {
    std::string program;
    std::vector<std::string> tags;  // what the program stresses ("alloc", "float", ...), for `run --tag`
    std::filesystem::path path;
    std::vector<Case> cases;

    const Case* find(const std::string& name) const;
};

// Reads and validates a table; throws std::runtime_error naming the file and
// the offending field on any malformed, out-of-range or unknown field.
CaseTable load_case_table(const std::filesystem::path& path);
// The same from the table's text; `path` names it and locates stdout_file.
CaseTable parse_case_table(const std::string& text, const std::filesystem::path& path);

// The tolerance a program's numbers are checked with when `tolerance` is asked
// for: only programs that compute in floating point (their table carries the
// tag "float") get it; every other program's output stays exact, since its
// numbers are counts that no reordering of floating point can move.
double output_tolerance(const CaseTable& table, double tolerance);

// The size classes a case may belong to.
const std::vector<std::string>& size_classes();

// Every program has cases of each size class except the optional ones
// ("heavy", for the few programs users run far beyond large).
bool size_is_optional(const std::string& size);

}  // namespace suite
