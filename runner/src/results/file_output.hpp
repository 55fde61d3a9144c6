// Writing the runner's output files so that a failure never costs an
// existing one: the text goes to a temporary file in the same folder, which
// then replaces the target in one rename.
#pragma once

#include <filesystem>
#include <string>

namespace suite {

// Throws std::runtime_error "cannot write PATH: <system reason>"; the old
// file, if any, is then left as it was.
void write_file_atomically(const std::filesystem::path& path, const std::string& text);

// Whether write_file_atomically could write there now (the folder takes a
// new file, the target is no folder); throws the same error if not. For
// checking an output path before hours of work.
void check_writable(const std::filesystem::path& path);

}  // namespace suite
