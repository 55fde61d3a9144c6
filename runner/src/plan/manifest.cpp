/*
 * Loads the description of a build and derives an identity from the binaries it lists.
 * load_manifest reads the file and leaves the checking to parse_manifest, whose program list, in
 * its order, is what binaries_id hashes.
 */
#include "plan/manifest.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "model/json_fields.hpp"

namespace suite {

Manifest load_manifest(const std::filesystem::path& build_dir) {
    const auto file = build_dir / "suite-manifest.json";
    if (!std::filesystem::exists(file)) {
        throw std::runtime_error("no manifest at " + file.string() + " (is " + build_dir.string() +
                                 " a configured build directory?)");
    }
    return parse_manifest(read_text_file(file), file);
}

Manifest parse_manifest(const std::string& text, const std::filesystem::path& file) {
    const nlohmann::json doc = parse_json_text(text, file.string());
    // Field keeps a pointer to the JSON value, so doc has to outlive top and the fields taken from
    // it.
    const Field top(doc, file.string());
    Manifest m;
    m.file = file;
    // Called for its check alone: a version other than 1 is refused before the remaining fields
    // are read.
    top["manifest_version"].integer(1, 1);
    m.source_dir = top["source_dir"].string();
    m.build_dir = top["build_dir"].string();
    m.compiler = top["compiler"].string();
    if (top.has("compiler_path")) {
        m.compiler_path = top["compiler_path"].string();
    }
    m.build_type = top["build_type"].string();
    m.flags = top["flags"].string();
    m.sanitized = top["sanitized"].boolean();
    std::set<std::string> names;
    for (const Field& p : top["programs"].array()) {
        p.object({"name", "path", "table"});
        ManifestProgram program{p["name"].name(), p["path"].nonempty_string(), p["table"].string()};
        if (!names.insert(program.name).second) {
            p["name"].fail("program '" + program.name + "' listed twice");
        }
        m.programs.push_back(std::move(program));
    }
    return m;
}

std::string binaries_id(const Manifest& manifest) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    auto add = [&](const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3u;
        }
    };
    std::vector<char> buffer(1 << 16);
    for (const auto& p : manifest.programs) {
        // The extra byte is the string's terminating NUL, which separates the name from the
        // binary's bytes that follow.
        add(p.name.c_str(), p.name.size() + 1);
        std::ifstream in(p.path, std::ios::binary);
        // The last read usually comes up short and ends the loop, yet gcount still gives the bytes
        // it got. A file that did not open skips the loop.
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            add(buffer.data(), static_cast<std::size_t>(in.gcount()));
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::filesystem::path default_build_dir() {
    // For /b/bin/suite the first parent is /b/bin and the second /b.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

}  // namespace suite
