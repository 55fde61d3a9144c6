/*
 * Runs a child process and streams its output to a callback while it works. Two pipes connect
 * parent and child: one carries output, the other carries an errno if the child fails before its
 * program takes over. The parent forks, closes its write ends, drains the output to its end, reads
 * the report, then reaps the child, and only then decides what the result says. A wrapper over
 * this turns any unsuccessful run into an exception quoting the last line printed.
 */
#include "build/command.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "measure/interrupt.hpp"

namespace suite {

std::string CommandResult::describe() const {
    if (!started) {
        return "could not start: " + output;
    }
    return exited ? "exit status " + std::to_string(status) : "killed by signal " + std::to_string(signal);
}

namespace {

// In the child: between fork and exec only calls safe there.
[[noreturn]] void exec_child(const Command& c, char* const argv[], int out_fd, int err_fd, int report_fd) {
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
        (!c.cwd.empty() && chdir(c.cwd.c_str()) != 0)) {
        // Saved at once, since the write below may itself change errno.
        const int error = errno;
        (void)!write(report_fd, &error, sizeof error);
        _exit(127);
    }
    for (const auto& name : c.unset) {
        unsetenv(name.c_str());
    }
    // An ignored signal stays ignored across exec, so the default is restored for the new program.
    signal(SIGPIPE, SIG_DFL);
    // Returns only on failure; on success close-on-exec shuts report_fd and the parent reads end
    // of file.
    execvp(argv[0], argv);
    const int error = errno;
    (void)!write(report_fd, &error, sizeof error);
    _exit(127);
}

// Reads the pipe to its end, handing out lines.
void read_lines(int fd, const std::function<void(const std::string&)>& line, bool keep, std::string& kept) {
    // Holds the unfinished line between reads: "ab\ncd" then "e\n" hands out "ab", then "cde".
    std::string pending;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        if (keep) {
            kept.append(buffer, static_cast<std::size_t>(n));
        }
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            line(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    // Output that ends without a newline still yields its last line.
    if (!pending.empty()) {
        line(pending);
    }
}

}  // namespace

CommandResult run_command(const Command& command, const std::function<void(const std::string&)>& line, bool keep) {
    CommandResult result;
    std::vector<char*> argv;
    for (const auto& a : command.argv) {
        // These pointers borrow the strings of `command`, and the array is filled before the fork
        // so that the child need not allocate.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int pipe_fds[2];
    int report[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    int out_fd = pipe_fds[1];
    if (!command.stdout_file.empty()) {
        // O_EXCL makes an existing file an error, returned with `started` false. Standard error
        // still goes to the pipe.
        out_fd = open(command.stdout_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out_fd < 0) {
            result.output = command.stdout_file + ": " + std::strerror(errno);
            for (int fd : {pipe_fds[0], pipe_fds[1], report[0], report[1]}) {
                close(fd);
            }
            return result;
        }
    }
    const pid_t pid = fork();
    if (pid == 0) {
        exec_child(command, argv.data(), out_fd, pipe_fds[1], report[1]);
    }
    // While the parent held a write end, its reads would never see end of file.
    close(pipe_fds[1]);
    close(report[1]);
    if (out_fd != pipe_fds[1]) {
        close(out_fd);
    }
    if (pid < 0) {
        const int error = errno;
        close(pipe_fds[0]);
        close(report[0]);
        result.output = std::strerror(error);
        return result;
    }
    read_lines(pipe_fds[0], line, keep, result.output);
    close(pipe_fds[0]);
    int error = 0;
    ssize_t got = 0;
    // Zero bytes mean exec succeeded; a whole int is the child's errno.
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    // Reaped even when the start failed, so no zombie is left.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof error)) {
        result.output = command.argv.front() + ": " + std::strerror(error);
        return result;
    }
    result.started = true;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : 0;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Checked after reaping, and thrown even if the child exited with 0.
    if (interrupt::caught() != 0) {
        throw interrupt::Interrupted(interrupt::caught());
    }
    return result;
}

std::string command_output(const Command& command, const std::string& what) {
    const CommandResult r = run_command(command, [](const std::string&) {}, true);
    if (!r.ok()) {
        std::string last = r.output;
        // Trailing newlines go first, so "a\nfatal: b\n\n" gives "fatal: b" rather than an empty
        // line.
        while (!last.empty() && last.back() == '\n') {
            last.pop_back();
        }
        last = last.substr(last.find_last_of('\n') == std::string::npos ? 0 : last.find_last_of('\n') + 1);
        throw std::runtime_error(what + " failed (" + r.describe() + ")" + (last.empty() ? "" : ": " + last));
    }
    return r.output;
}

}  // namespace suite
