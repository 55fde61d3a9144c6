// Case tables: the expected behaviour of a program as data.
//
// One JSON table per program lists its cases: the arguments, the expected
// standard output, standard error and exit status, and the size classes the
// case belongs to. CTest runs the "test" cases one by one through
// `suite check`; the runner benchmarks and verifies the "default" and
// "large" cases from the very same tables.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace suite {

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
    double timeout_s = 30.0;          // within launch::valid_timeout()
    std::optional<long> memory_limit_mb;  // address-space limit for the run
    bool skip_sanitized = false;       // too slow under sanitizers to be worth running there
    std::string checked;               // how the expected output was established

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

// The size classes a case may belong to.
const std::vector<std::string>& size_classes();

// Every program has cases of each size class except the optional ones
// ("heavy", for the few programs users run far beyond large).
bool size_is_optional(const std::string& size);

}  // namespace suite
