#include "store/file_output.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace suite {

void cannot_write(const std::filesystem::path& path, const std::string& why) {
    throw std::runtime_error("cannot write " + path.string() + ": " + why);
}

void cannot_write(const std::filesystem::path& path, int error) {
    cannot_write(path, std::strerror(error));
}

namespace {

// Where a write to `path` lands: a symlink is written through, so that
// replacing the file keeps the link (and a link to a device is refused as
// the device is).
std::filesystem::path landing(const std::filesystem::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    std::error_code error;
    const auto target = std::filesystem::weakly_canonical(path, error);
    if (error) {
        cannot_write(path, error.value());
    }
    return target;
}

// The status of the file that the write would replace, if there is one;
// throws for anything but a regular file. The kernel follows the links, so
// that /dev/stdout is known for the terminal or pipe it stands for.
std::optional<struct stat> replaced_file(const std::filesystem::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        cannot_write(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        cannot_write(path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        cannot_write(path, "not a regular file");
    }
    return info;
}

std::string host_name() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string host = name;
    for (char& c : host) {
        c = c == '/' || c == '.' ? '_' : c;
    }
    return host.empty() ? "host" : host;
}

// Temporaries are named .NAME.HOST.PID.XXXXXX, so that the next write of the
// same file can tell those of a writer that was killed (same host, no such
// process) from those of one still writing, on this or another machine
// sharing the folder.
std::string temporary_prefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + "." + host_name() + ".";
}

void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& prefix) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 8) {
            continue;
        }
        const std::string pid_text = name.substr(prefix.size(), name.size() - prefix.size() - 7);
        if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos ||
            pid_text.size() > 9 || name[name.size() - 7] != '.') {
            continue;
        }
        if (kill(static_cast<pid_t>(std::stol(pid_text)), 0) != 0 && errno == ESRCH) {
            unlink(it->path().c_str());
        }
    }
}

// A new, empty temporary file beside `target`; its name is left in `temp`.
int create_beside(const std::filesystem::path& target, const std::filesystem::path& shown, std::string& temp) {
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string prefix = temporary_prefix(target);
    remove_stale_temporaries(folder, prefix);
    temp = (folder / (prefix + std::to_string(getpid()) + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        cannot_write(shown, errno);
    }
    return fd;
}

void write_all(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw std::system_error(errno, std::generic_category());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A replaced file keeps its mode (and, for root, its owner); a new one gets
// the mode a new file would get (mkostemp makes it private).
void give_mode(int fd, const std::optional<struct stat>& old) {
    if (old) {
        if (geteuid() == 0) {
            (void)fchown(fd, old->st_uid, old->st_gid);
        }
        if (fchmod(fd, old->st_mode & 07777) != 0) {
            throw std::system_error(errno, std::generic_category());
        }
        return;
    }
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
        throw std::system_error(errno, std::generic_category());
    }
}

// Writes to a descriptor, keeping the reason of the first failure; after
// one, everything is dropped, as the output is lost anyway.
class DescriptorOutput : public std::streambuf {
public:
    explicit DescriptorOutput(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    // The reason of the first failed write, given once: a command that
    // reported it leaves nothing for the check at its end to repeat.
    int unreported_error() {
        const int error = reported_ ? 0 : error_;
        reported_ = reported_ || error_ != 0;
        return error;
    }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        if (error_ == 0) {
            try {
                write_all(fd_, std::string(pbase(), pptr()));
            } catch (const std::system_error& e) {
                error_ = e.code().value();
            }
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return error_ == 0;
    }

    int fd_;
    int error_ = 0;
    bool reported_ = false;
    char buffer_[1 << 16];
};

}  // namespace

void write_file_atomically(const std::filesystem::path& path, const TextWriter& write) {
    const auto old = replaced_file(path);
    const auto target = landing(path);
    std::string temp;
    const int fd = create_beside(target, path, temp);
    try {
        give_mode(fd, old);
        write([fd](const std::string& part) { write_all(fd, part); });
        if (fsync(fd) != 0) {
            throw std::system_error(errno, std::generic_category());
        }
    } catch (const std::system_error& e) {
        close(fd);
        unlink(temp.c_str());
        cannot_write(path, e.code().value());
    } catch (...) {
        close(fd);  // the writer's own failure: no half-written file is left behind
        unlink(temp.c_str());
        throw;
    }
    if (close(fd) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        cannot_write(path, error);
    }
}

void write_file_atomically(const std::filesystem::path& path, const std::string& text) {
    write_file_atomically(path, [&text](const TextSink& sink) { sink(text); });
}

void check_writable(const std::filesystem::path& path) {
    replaced_file(path);
    const auto target = landing(path);
    std::string temp;
    close(create_beside(target, path, temp));
    unlink(temp.c_str());
}

void check_output(const std::string& target) {
    if (!target.empty() && target != "-") {
        check_writable(target);
    }
}

namespace {

// Whether the two paths name one file; see check_not_kept.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {}, second {};
    const bool a_exists = stat(a.c_str(), &first) == 0;
    const bool b_exists = stat(b.c_str(), &second) == 0;
    if (a_exists || b_exists) {
        return a_exists && b_exists && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    std::error_code a_error, b_error;
    const auto a_place = std::filesystem::weakly_canonical(a, a_error);
    const auto b_place = std::filesystem::weakly_canonical(b, b_error);
    return !a_error && !b_error && a_place == b_place;
}

const char* role_name(KeptRole role) {
    switch (role) {
        case KeptRole::input: return "input";
        case KeptRole::journal: return "journal";
        case KeptRole::history_store: return "history store";
    }
    return "input";
}

}  // namespace

void check_not_kept(const std::string& output, const std::vector<KeptFile>& kept) {
    if (output.empty() || output == "-") {
        return;
    }
    for (const auto& file : kept) {
        if (same_file(output, file.path)) {
            cannot_write(output, std::string("it is the ") + role_name(file.role) + " " + file.path.string());
        }
    }
}

void write_output(const std::string& target, const TextWriter& write, std::ostream& out) {
    if (target.empty() || target == "-") {
        write([&out](const std::string& part) { out << part; });
        check_standard_output(out);
    } else {
        write_file_atomically(target, write);
    }
}

void write_output(const std::string& target, const std::string& text, std::ostream& out) {
    write_output(target, [&text](const TextSink& sink) { sink(text); }, out);
}

void keep_standard_output_errors() {
    // Never destroyed: std::cout is flushed at exit, after every static object is gone.
    static auto* const buffer = new DescriptorOutput(STDOUT_FILENO);
    std::cout.rdbuf(buffer);
}

void check_standard_output(std::ostream& out) {
    out.flush();
    auto* buffer = dynamic_cast<DescriptorOutput*>(out.rdbuf());
    if (buffer != nullptr) {
        const int error = buffer->unreported_error();
        if (error != 0) {
            throw std::runtime_error(std::string("cannot write standard output: ") + std::strerror(error));
        }
        return;
    }
    if (!out) {
        throw std::runtime_error("cannot write standard output");
    }
}

}  // namespace suite
