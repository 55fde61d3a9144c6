/*
 * Replaces a file by filling a temporary one in the target's folder, which keeps the final rename
 * within one filesystem, and renaming it over the target. The write and the early check create
 * that file through the same helper, so the check meets the same folder errors. After creation, a
 * failing step of the write removes the temporary and then throws.
 */
#include "results/file_output.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace suite {

namespace {

[[noreturn]] void cannot_write(const std::filesystem::path& path, int error) {
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
}

// A new, empty temporary file beside `path`; its name is left in `temp`.
int create_beside(const std::filesystem::path& path, std::string& temp) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        cannot_write(path, EISDIR);
    }
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        cannot_write(path, errno);
    }
    return fd;
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, const std::string& text) {
    std::string temp;
    const int fd = create_beside(path, temp);
    auto give_up = [&](int error) {
        close(fd);
        unlink(temp.c_str());
        cannot_write(path, error);
    };
    // mkostemp makes the file private; give it the mode a new file would get.
    const mode_t mask = umask(0);
    // umask can be read only by setting it, so the old value goes straight back; 022 gives mode
    // 0644.
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
        give_up(errno);
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            give_up(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Before the rename, or a crash could leave the target's name on a file whose text never
    // reached the disk.
    if (fsync(fd) != 0) {
        give_up(errno);
    }
    if (close(fd) != 0) {
        // Saved first, as unlink may overwrite errno.
        const int error = errno;
        unlink(temp.c_str());
        cannot_write(path, error);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        cannot_write(path, error);
    }
}

void check_writable(const std::filesystem::path& path) {
    std::string temp;
    close(create_beside(path, temp));
    unlink(temp.c_str());
}

}  // namespace suite
