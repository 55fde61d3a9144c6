// Writing the runner's output files so that a failure never costs an
// existing one: the text goes to a temporary file in the same folder, which
// then replaces the target in one rename. Only regular files are replaced:
// benchmarks often run as root, and renaming a file onto /dev/null or a FIFO
// would break it for every process on the machine.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "model/text_sink.hpp"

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

void write_file_atomically(const std::filesystem::path& path, const TextWriter& write);

// Whether write_file_atomically could write there now (the target is a
// regular file or absent, its folder takes a new file); throws the same
// error if not. For checking an output path before hours of work.
void check_writable(const std::filesystem::path& path);

// The same for a command's output target, where "-" (or nothing) means
// standard output.
void check_output(const std::string& target);

// What a file that a command must leave as it is means to the command.
enum class KeptRole { input, journal, history_store };

// A file the command reads or keeps, which none of its outputs may replace.
struct KeptFile {
    std::filesystem::path path;
    KeptRole role;
};

// Throws std::runtime_error "cannot write OUTPUT: it is the input a.json"
// (the journal ..., the history store ...) when `output` is the same file as
// one of `kept`: the same device and inode, whichever symlinks or hard links
// lead there; two paths of which neither exists yet, when they lead to the
// same place. Standard output ("-", or empty) is no file.
void check_not_kept(const std::string& output, const std::vector<KeptFile>& kept);
void write_output(const std::string& target, const std::string& text, std::ostream& out);
void write_output(const std::string& target, const TextWriter& write, std::ostream& out);

// Sends std::cout through a buffer of its own that keeps the system's reason
// for the first write that failed, which errno would have lost by the time
// the command ends.
void keep_standard_output_errors();

// Flushes `out` and throws "cannot write standard output: <system reason>"
// if any write to it failed (a full disk, a closed pipe, /dev/full); for
// std::cout (see keep_standard_output_errors), only the first time, so that
// an error is told once however many checks find it.
void check_standard_output(std::ostream& out);

}  // namespace suite
