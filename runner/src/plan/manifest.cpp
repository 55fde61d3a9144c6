#include "plan/manifest.hpp"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "results/text_file.hpp"

namespace suite {

Manifest load_manifest(const std::filesystem::path& build_dir) {
    Manifest m;
    m.file = build_dir / "suite-manifest.json";
    std::string text;
    try {
        text = read_text_file(m.file);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + " (is " + build_dir.string() +
                                 " a configured build directory?)");
    }
    try {
        const auto doc = nlohmann::json::parse(text);
        if (doc.at("manifest_version").get<int>() != 1) {
            throw std::runtime_error("unsupported manifest_version");
        }
        m.source_dir = doc.at("source_dir").get<std::string>();
        m.build_dir = doc.at("build_dir").get<std::string>();
        m.compiler = doc.at("compiler").get<std::string>();
        m.compiler_path = doc.value("compiler_path", std::string());
        m.build_type = doc.at("build_type").get<std::string>();
        m.flags = doc.at("flags").get<std::string>();
        m.sanitized = doc.at("sanitized").get<bool>();
        for (const auto& p : doc.at("programs")) {
            m.programs.push_back(
                {p.at("name").get<std::string>(), p.at("path").get<std::string>(), p.at("table").get<std::string>()});
        }
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(m.file.string() + ": " + e.what());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(m.file.string() + ": " + e.what());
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
        add(p.name.c_str(), p.name.size() + 1);
        std::ifstream in(p.path, std::ios::binary);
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
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

}  // namespace suite
