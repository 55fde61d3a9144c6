/*
 * Reads and writes whole files in binary mode through C stdio, so bytes and line ends pass
 * unchanged, and turns each failed step into an exception built from errno.
 */
#include "results/text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace suite {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string read_text_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        fail("cannot read", path, errno);
    }
    std::string text;
    char buffer[65536];
    std::size_t n;
    // fread returns 0 at the end of the file and on an error alike; ferror below tells them apart.
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
        text.append(buffer, n);
    }
    // A folder opens but does not read: say so rather than return nothing.
    if (std::ferror(f.get())) {
        fail("cannot read", path, errno);
    }
    return text;
}

void write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        fail("cannot write", path, errno);
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Kept now because fclose may overwrite errno.
    const int write_error = errno;
    // fclose comes first so that the file is closed even after a short write; buffered bytes may
    // fail only here.
    if (std::fclose(f) != 0 || !written) {
        fail("cannot write", path, written ? errno : write_error);
    }
}

}  // namespace suite
