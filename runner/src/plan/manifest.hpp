// The build's manifest (<build>/suite-manifest.json, written by CMake): which
// programs the build holds, where their binaries and case tables are, and
// how they were compiled.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace suite {

struct ManifestProgram {
    std::string name;
    std::string path;   // the built binary
    std::string table;  // its case table; empty when the program has none
};

struct Manifest {
    std::filesystem::path file;
    std::string source_dir;
    std::string build_dir;
    std::string compiler;
    std::string compiler_path;
    std::string build_type;
    std::string flags;
    bool sanitized = false;
    std::vector<ManifestProgram> programs;
};

// Reads <build_dir>/suite-manifest.json; throws std::runtime_error naming the
// file and the field when it is missing, malformed or lists a program twice.
Manifest load_manifest(const std::filesystem::path& build_dir);
// The same from the manifest's text; `file` names it in messages.
Manifest parse_manifest(const std::string& text, const std::filesystem::path& file);

// An identity of the build's program binaries: a 64-bit FNV-1a hash over
// every program's name and the bytes of its binary, in manifest order, as 16
// hex digits. Two results with the same id ran the very same binaries; a
// binary that cannot be read counts as its name alone.
std::string binaries_id(const Manifest& manifest);

// The build the running executable belongs to: the parent of its bin/ folder.
std::filesystem::path default_build_dir();

}  // namespace suite
