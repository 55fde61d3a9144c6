// Writing the runner's output files so that a failure never costs an
// existing one: the text goes to a temporary file in the same folder, which
// then replaces the target in one rename. Only regular files are replaced:
// benchmarks often run as root, and renaming a file onto /dev/null or a FIFO
// would break it for every process on the machine.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace suite {

// Throws std::runtime_error "cannot write PATH: WHY", the one wording of every
// failed write of an output file; the second form gives the system's reason
// for an errno value.
[[noreturn]] void cannot_write(const std::filesystem::path& path, const std::string& why);
[[noreturn]] void cannot_write(const std::filesystem::path& path, int error);

// Throws std::runtime_error "cannot write PATH: <system reason>" (or "...: not
// a regular file"); the old file, if any, is then left as it was. A symlink
// is written through: its final target is replaced, keeping its mode.
void write_file_atomically(const std::filesystem::path& path, const std::string& text);

// Whether write_file_atomically could write there now (the target is a
// regular file or absent, its folder takes a new file); throws the same
// error if not. For checking an output path before hours of work.
void check_writable(const std::filesystem::path& path);

// The same for a command's output target, where "-" means standard output.
void check_output(const std::string& target);
void write_output(const std::string& target, const std::string& text, std::ostream& out);

// Sends std::cout through a buffer of its own that keeps the system's reason
// for the first write that failed, which errno would have lost by the time
// the command ends.
void keep_standard_output_errors();

// Flushes `out` and throws "cannot write standard output: <system reason>"
// if any write to it failed (a full disk, a closed pipe, /dev/full).
void check_standard_output(std::ostream& out);

}  // namespace suite
