// The instruction probe of `suite run --measure instructions`: every run goes
// through valgrind's cachegrind without cache simulation, which counts the
// instructions the program executes. The figure does not move with the
// machine's load, so one run per case and configuration is enough.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "measure/process.hpp"

namespace suite {

// The same run under cachegrind. The program's standard streams stay its
// own: valgrind writes its messages to log_file and its counts to out_file.
RunRequest under_cachegrind(const RunRequest& request, const std::string& valgrind, const std::string& out_file,
                            const std::string& log_file);

// The instructions executed, from the "summary:" line of cachegrind's output
// file; nothing when the file is missing or has no such line.
std::optional<std::uint64_t> read_cachegrind_instructions(const std::string& out_file);

}  // namespace suite
