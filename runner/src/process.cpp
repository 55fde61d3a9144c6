/*
 * Runs one program as a child process under a time limit and gathers its output, exit status,
 * times and peak memory. run_process prepares the argument and environment arrays, forks, and lets
 * exec_child set up the streams and the memory limit before the exec. The parent then drains both
 * output pipes, reaps the child, and finally reads a third pipe that carries an errno if the start
 * failed. describe_end puts the result into words.
 */
#include "process.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace suite {

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// An override replaces the entry of the same name in its old place, and a new name goes to the
// end; the last entry for a name wins. A=1 B=2 with the overrides B=3 C=4 C=5 gives A=1 B=3 C=5.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    auto put = [&](const std::string& entry) {
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        if (vars.count(name) == 0) {
            order.push_back(name);
        }
        vars[name] = entry;
    };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        put(*e);
    }
    for (const auto& entry : overrides) {
        put(entry);
    }
    std::vector<std::string> env;
    env.reserve(order.size());
    for (const auto& name : order) {
        env.push_back(vars[name]);
    }
    return env;
}

// The pointers lead into the given strings, which must stay alive and unchanged until the exec.
// execve needs the closing null pointer to find the end.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Child side between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(int out_fd, int err_fd, int report_fd, const RunRequest& request,
                             char* const* argv, char* const* envp) {
    const int null_fd = open("/dev/null", O_RDONLY);
    // The copies made by dup2 do not inherit close-on-exec, so streams 0 to 2 survive the exec
    // while the pipe descriptors close. Reading standard input gives end of file at once.
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
        const int e = errno;
        (void)!write(report_fd, &e, sizeof e);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    if (request.memory_limit_mb) {
        rlimit lim{};
        // Setting the hard limit as well keeps an unprivileged program from raising its own limit.
        // 512 becomes 536870912 bytes.
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(*request.memory_limit_mb) * 1024 * 1024;
        if (setrlimit(RLIMIT_AS, &lim) != 0) {
            const int e = errno;
            (void)!write(report_fd, &e, sizeof e);
            _exit(127);
        }
    }
    execve(argv[0], argv, envp);
    const int e = errno;
    (void)!write(report_fd, &e, sizeof e);
    _exit(127);
}

}  // namespace

RunResult run_process(const RunRequest& request) {
    RunResult result;
    // The arrays are built before the fork because allocating memory in the child would not be
    // async-signal-safe.
    std::vector<std::string> argv_strings{request.program};
    argv_strings.insert(argv_strings.end(), request.args.begin(), request.args.end());
    std::vector<std::string> env_strings = merged_environment(request.env_overrides);
    std::vector<char*> argv = c_strings(argv_strings);
    std::vector<char*> envp = c_strings(env_strings);

    int out_pipe[2], err_pipe[2], report_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
        pipe2(report_pipe, O_CLOEXEC) != 0) {
        result.spawn_error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        result.spawn_error = std::string("fork: ") + std::strerror(errno);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], report_pipe[0], report_pipe[1]}) {
            close(fd);
        }
        return result;
    }
    if (pid == 0) {
        exec_child(out_pipe[1], err_pipe[1], report_pipe[1], request, argv.data(), envp.data());
    }
    // The parent's write ends must go, or the reads below would not see end of file when the child
    // closes its own.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(report_pipe[1]);

    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.timeout_s));
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_streams = 2;
    char buffer[65536];
    // Both streams are drained together, since a child blocked on one full pipe would stall while
    // the parent waited on the other.
    while (open_streams > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        // The cap keeps the wait within an int; a longer timeout is served by further turns, which
        // work out the time left anew.
        const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so a finished stream drops out while the
                // other goes on.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    // A program that closes its streams but keeps running is still bound by the timeout.
    int wstatus = 0;
    rusage usage{};
    for (;;) {
        // After a kill the wait may block, because SIGKILL ends the child. Until then it returns
        // at once, so that the deadline is checked about every 200 microseconds. wait4 also
        // delivers the resource usage of this child.
        const pid_t done = wait4(pid, &wstatus, result.timed_out ? 0 : WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            break;
        }
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            result.timed_out = true;
        } else {
            usleep(200);
        }
    }
    const auto end = Clock::now();
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }

    int exec_errno = 0;
    // A successful exec closed the pipe's write end, so the read returns 0 bytes; a whole int
    // means that the setup or the exec failed.
    if (read(report_pipe[0], &exec_errno, sizeof exec_errno) == static_cast<ssize_t>(sizeof exec_errno)) {
        result.spawn_error = "cannot start " + request.program + ": " + std::strerror(exec_errno);
    }
    close(report_pipe[0]);

    result.wall_s = std::chrono::duration<double>(end - start).count();
    result.user_s = seconds(usage.ru_utime);
    result.sys_s = seconds(usage.ru_stime);
    result.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(wstatus)) {
        // A run that hit the timeout does not count as exited, even if the child managed to return
        // a status just before the kill.
        result.exited = !result.timed_out;
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
    return result;
}

std::string describe_end(const RunResult& result) {
    std::ostringstream text;
    // The order matters: a failed start also leaves exit status 127, and a timeout usually leaves
    // signal 9, so these causes are tested before status and signal.
    if (!result.spawn_error.empty()) {
        text << result.spawn_error;
    } else if (result.timed_out) {
        text << "timed out after " << result.wall_s << " s";
    } else if (result.exited) {
        text << "exit status " << result.status;
    } else {
        text << "killed by signal " << result.signal << " (" << strsignal(result.signal) << ")";
    }
    return text.str();
}

}  // namespace suite
