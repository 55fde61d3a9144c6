// Whole-file reads and writes whose errors say which file and why.
#pragma once

#include <filesystem>
#include <string>

namespace suite {

// Throws std::runtime_error "cannot read <path>: <system error>".
std::string read_text_file(const std::filesystem::path& path);

// Replaces the file; throws std::runtime_error "cannot write <path>: <system error>".
void write_text_file(const std::filesystem::path& path, const std::string& text);

}  // namespace suite
