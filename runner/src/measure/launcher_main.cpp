// suite-launch: starts the runner's programs so that their figures are their own.
//
// Started once by the runner with a Unix stream socket on fd 0; serves one
// request after another (see launch_protocol.hpp) until the runner closes
// the socket. A vforked child execs from its parent's address space, and the
// kernel carries that space's peak resident memory into the program's own
// figure. So the launcher is linked statically and never buffers output (the
// runner reads the pipes), and after a request large enough to raise its
// peak (megabytes of arguments, say) it execs itself afresh: every program
// starts from a peak of a few hundred kilobytes plus its own arguments,
// whatever earlier requests needed.
//
// The launcher is a child subreaper: whatever a program leaves running, even
// after setsid, is handed to it when the program ends, so it can find and
// kill all of it before replying. C library only.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "measure/descendants.hpp"
#include "measure/launch_protocol.hpp"

namespace {

using suite::launch::Reply;
using suite::launch::RequestHeader;

constexpr int control_fd = 0;

// Requests up to this size leave the launcher's peak within its usual few
// hundred kilobytes; larger ones are followed by a fresh exec.
constexpr size_t reexec_above = 256 * 1024;

double now_s() { return suite::descendants::monotonic_s(); }

double seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Receives the header and the two attached descriptors (-1 when they did
// not come as a pair). Returns false when the runner has gone away.
bool receive_header(RequestHeader& header, int fds[2]) {
    fds[0] = fds[1] = -1;
    int received[2];
    int count = 0;
    if (!suite::launch::receive_with_descriptors(control_fd, &header, sizeof header, received, 2, count)) {
        return false;
    }
    if (count == 2) {
        fds[0] = received[0];
        fds[1] = received[1];
    } else if (count == 1) {
        close(received[0]);
    }
    return true;
}

void* map_bytes(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

struct ExecFailure {
    std::int32_t stage;
    std::int32_t error_number;
};

// What the child tells about the counters it opened; the descriptors travel
// alongside as SCM_RIGHTS, in counter order, the failed ones left out.
struct CounterOpening {
    std::int32_t error_numbers[suite::launch::counter_count];  // 0 for an opened counter
};

// Opens the counter group for the calling process, enabled at its exec:
// fds gets the opened ones in counter order, `opening` the errno of each
// that failed. Returns how many opened. Plain system calls only: runs
// between vfork and exec.
int open_counter_group(int fds[suite::launch::counter_count], CounterOpening& opening) {
    struct Event {
        std::uint32_t type;
        std::uint64_t config;
    };
    const Event events[suite::launch::counter_count] = {
        {PERF_TYPE_HARDWARE, PERF_COUNT_HW_CPU_CYCLES},       {PERF_TYPE_HARDWARE, PERF_COUNT_HW_INSTRUCTIONS},
        {PERF_TYPE_HARDWARE, PERF_COUNT_HW_BRANCH_INSTRUCTIONS}, {PERF_TYPE_HARDWARE, PERF_COUNT_HW_BRANCH_MISSES},
        {PERF_TYPE_HARDWARE, PERF_COUNT_HW_CACHE_REFERENCES}, {PERF_TYPE_HARDWARE, PERF_COUNT_HW_CACHE_MISSES},
        {PERF_TYPE_SOFTWARE, PERF_COUNT_SW_TASK_CLOCK}};
    int opened = 0;
    int leader = -1;
    for (int i = 0; i < suite::launch::counter_count; ++i) {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = events[i].type;
        attr.config = events[i].config;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        attr.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
        // The leader starts the whole group at exec; members follow it.
        attr.disabled = leader < 0 ? 1 : 0;
        attr.enable_on_exec = leader < 0 ? 1 : 0;
        const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, leader, PERF_FLAG_FD_CLOEXEC);
        if (fd < 0) {
            opening.error_numbers[i] = errno;
            continue;
        }
        fds[opened++] = static_cast<int>(fd);
        leader = leader < 0 ? static_cast<int>(fd) : leader;
    }
    return opened;
}

// Opens the counters and sends their descriptors to the launcher. The
// descriptors close in the child at exec; the launcher's copies keep the
// counters. Plain system calls only: runs between vfork and exec.
void open_counters(int socket) {
    CounterOpening opening{};
    int fds[suite::launch::counter_count];
    const int opened = open_counter_group(fds, opening);
    (void)suite::launch::send_with_descriptors(socket, &opening, sizeof opening, fds, opened);
}

// The launcher's side: waits for what open_counters sent, or for the end of
// a child that failed before it could (the socket closes with it). fds[i]
// is the descriptor of counter i, or -1 with its errno in the reply.
void receive_counters(int socket, int fds[suite::launch::counter_count], Reply& reply) {
    CounterOpening opening{};
    int received[suite::launch::counter_count];
    int count = 0;
    if (!suite::launch::receive_with_descriptors(socket, &opening, sizeof opening, received,
                                                 suite::launch::counter_count, count)) {
        for (std::int32_t& error_number : opening.error_numbers) {
            error_number = ENODATA;  // the child never got as far as opening them
        }
    }
    int next = 0;
    for (int i = 0; i < suite::launch::counter_count; ++i) {
        fds[i] = opening.error_numbers[i] == 0 && next < count ? received[next++] : -1;
        reply.counters[i].error_number = opening.error_numbers[i];
    }
    while (next < count) {
        close(received[next++]);  // more than the opened counters: nothing to read them for
    }
}

// Reads the final counts once the program has been reaped, and closes the descriptors.
void read_counters(int fds[suite::launch::counter_count], Reply& reply) {
    for (int i = 0; i < suite::launch::counter_count; ++i) {
        if (fds[i] < 0) {
            continue;
        }
        std::uint64_t values[3];
        if (read(fds[i], values, sizeof values) == static_cast<ssize_t>(sizeof values)) {
            reply.counters[i] = {values[0], values[1], values[2], 1, 0};
        } else {
            reply.counters[i].error_number = errno != 0 ? errno : EIO;
        }
        close(fds[i]);
        fds[i] = -1;
    }
}

// A program gets standard input, output and error and nothing else: no
// descriptor of ours, nor any that the runner's own caller left open (a
// secret file, a lock, the write end of someone's pipe, which would keep its
// reader waiting). Marked close-on-exec rather than closed, so that the
// report pipe still carries a failed exec. Plain system calls only: runs
// between vfork and exec, where opendir's allocation is not allowed.
void close_on_exec_beyond_standard() {
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    // Kernels before 5.11: every descriptor listed in /proc/self/fd.
    const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return;
    }
    alignas(dirent64) char entries[4096];
    for (long n; (n = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0;) {
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            const int fd = std::atoi(entry->d_name);
            if (fd > 2 && fd != dir) {
                fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
            at += entry->d_reclen;
        }
    }
    close(dir);
}

// The child's standard input is /dev/null, its output and error the
// runner's pipes. Returns the failed stage, or `started`. Plain system
// calls only: runs between vfork and exec.
std::int32_t redirect_standard_streams(const int fds[2]) {
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0 || dup2(null_fd, 0) < 0) {
        return suite::launch::stage_stdin;
    }
    if (dup2(fds[0], 1) < 0 || dup2(fds[1], 2) < 0) {
        return suite::launch::stage_redirect;
    }
    return suite::launch::started;
}

// The request's memory limit and processor. Returns the failed stage, or
// `started`. Plain system calls only: runs between vfork and exec.
std::int32_t apply_limits(const RequestHeader& header) {
    if (header.memory_limit_mb >= 0) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(header.memory_limit_mb) * 1024 * 1024;
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            return suite::launch::stage_limit;
        }
    }
    if (header.cpu >= 0) {
        if (header.cpu >= CPU_SETSIZE) {
            errno = EINVAL;
            return suite::launch::stage_affinity;
        }
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(header.cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            return suite::launch::stage_affinity;
        }
    }
    return suite::launch::started;
}

// Tells the launcher, through the report pipe, which stage failed and why.
[[noreturn]] void fail_child(int report_fd, std::int32_t stage) {
    const ExecFailure failure{stage, errno};
    (void)!write(report_fd, &failure, sizeof failure);
    _exit(127);
}

// Between vfork and exec, on the launcher's memory: plain system calls only.
[[noreturn]] void exec_child(const RequestHeader& header, const int fds[2], int report_fd, int counter_socket,
                             char* const* argv, char* const* envp, const sigset_t& original_mask) {
    // Its own process group, so that a timeout stops at once what it started;
    // and it dies with the launcher, should the launcher be killed outright.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::int32_t stage = redirect_standard_streams(fds);
    if (stage != suite::launch::started) {
        fail_child(report_fd, stage);
    }
    close_on_exec_beyond_standard();
    stage = apply_limits(header);
    if (stage != suite::launch::started) {
        fail_child(report_fd, stage);
    }
    if (counter_socket >= 0) {
        open_counters(counter_socket);
    }
    sigprocmask(SIG_SETMASK, &original_mask, nullptr);
    execve(argv[0], argv, envp);
    fail_child(report_fd, suite::launch::stage_exec);
}

// The signals that tell the launcher to stop: the runner's Ctrl-C (the
// launcher shares its process group), a SIGTERM or SIGHUP, and the runner's
// death (PR_SET_PDEATHSIG). All are blocked and taken by sigtimedwait.
void stop_signals(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
}

// Kills the program and everything below the launcher, then ends without a reply.
[[noreturn]] void stop(pid_t pid, int signal_number) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    suite::descendants::kill_all();
    _exit(128 + signal_number);
}

// Waits for the child until the deadline; false when it is still there
// then. SIGCHLD is blocked, so sigtimedwait wakes up as soon as it ends.
bool reaped_by(pid_t pid, double deadline, int& wstatus, rusage& usage) {
    sigset_t wake;
    stop_signals(wake);
    sigaddset(&wake, SIGCHLD);
    for (;;) {
        const pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
        if (done == pid || (done < 0 && errno != EINTR)) {
            return true;
        }
        const double left = deadline - now_s();
        if (left <= 0) {
            return false;
        }
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left);
        wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
        const int got = sigtimedwait(&wake, nullptr, &wait);
        if (got == SIGINT || got == SIGTERM || got == SIGHUP) {
            stop(pid, got);
        }
    }
}

// Waits for the child, killing its process group at the deadline. A child
// that outlives its kill by the grace period is abandoned (see
// descendants::stop_grace_s): the reply goes out without its figures.
void wait_for(pid_t pid, double start, double deadline, Reply& reply, rusage& usage) {
    int wstatus = 0;
    if (!reaped_by(pid, deadline, wstatus, usage)) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        reply.timed_out = 1;
        reply.wall_s = now_s() - start;
        if (!reaped_by(pid, now_s() + suite::descendants::stop_grace_s, wstatus, usage)) {
            suite::descendants::abandon(pid);
            reply.unstoppable = 1;
            reply.signal = SIGKILL;
            return;
        }
    }
    if (WIFEXITED(wstatus)) {
        reply.exited = reply.timed_out ? 0 : 1;
        reply.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        reply.signal = WTERMSIG(wstatus);
    }
}

// The argument and environment vectors of one request, pointing into its
// string block; mapped for the request alone.
struct Vectors {
    char** pointers = nullptr;
    size_t bytes = 0;
    char** argv = nullptr;
    char** envp = nullptr;
};

void release(Vectors& vectors) {
    munmap(vectors.pointers, vectors.bytes);
    vectors.pointers = nullptr;
}

// Points argv and envp at the request's strings. Returns 0, or the errno
// of a block that does not hold them all (nothing is left mapped then).
int point_into(const RequestHeader& header, char* strings, Vectors& vectors) {
    vectors.bytes = (static_cast<size_t>(header.argc) + header.envc + 2) * sizeof(char*);
    vectors.pointers = static_cast<char**>(map_bytes(vectors.bytes));
    if (vectors.pointers == nullptr) {
        return ENOMEM;
    }
    vectors.argv = vectors.pointers;
    vectors.envp = vectors.pointers + header.argc + 1;
    char* p = strings;
    char* const end = strings + header.strings_bytes;
    for (std::uint32_t i = 0; i < header.argc + header.envc; ++i) {
        char* string_end = static_cast<char*>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
        if (string_end == nullptr) {
            release(vectors);
            return EINVAL;
        }
        (i < header.argc ? vectors.argv[i] : vectors.envp[i - header.argc]) = p;
        p = string_end + 1;
    }
    vectors.argv[header.argc] = nullptr;
    vectors.envp[header.envc] = nullptr;
    return 0;
}

// What the launcher and a starting child talk through: the pipe that
// carries a failed start, and the socket of the counters (-1 unless asked).
struct Channels {
    int report[2] = {-1, -1};
    int counters[2] = {-1, -1};
};

// Returns 0, or the errno of the failure (nothing is left open then).
int open_channels(const RequestHeader& header, Channels& channels) {
    if (pipe2(channels.report, O_CLOEXEC) != 0) {
        return errno;
    }
    if (header.counters != 0 && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channels.counters) != 0) {
        const int error = errno;
        close(channels.report[0]);
        close(channels.report[1]);
        return error;
    }
    return 0;
}

// Starts the program; its pid, or -1 with errno set. vfork: the child
// borrows our memory until it execs, so starting it costs no copying, and we
// are suspended meanwhile, so the child starts on our processor at once
// instead of waiting its turn on a busy machine (a fork costs milliseconds
// of wall time there). The child only makes system calls before exec.
pid_t start_child(const RequestHeader& header, const int fds[2], const Channels& channels, const Vectors& vectors,
                  const sigset_t& original_mask) {
    const pid_t pid = vfork();
    if (pid == 0) {
        close(channels.report[0]);
        exec_child(header, fds, channels.report[1], channels.counters[1], vectors.argv, vectors.envp, original_mask);
    }
    return pid;
}

// Takes the counters the child opened, if asked for them, and closes the
// counter socket. Returns whether they were asked for.
bool take_counters(Channels& channels, pid_t pid, int counter_fds[suite::launch::counter_count], Reply& reply) {
    if (channels.counters[0] < 0) {
        return false;
    }
    close(channels.counters[1]);
    if (pid > 0) {
        receive_counters(channels.counters[0], counter_fds, reply);
    }
    close(channels.counters[0]);
    return true;
}

void record_usage(const rusage& usage, Reply& reply) {
    reply.user_s = seconds(usage.ru_utime);
    reply.sys_s = seconds(usage.ru_stime);
    reply.max_rss_kb = usage.ru_maxrss;
    reply.minor_faults = usage.ru_minflt;
    reply.major_faults = usage.ru_majflt;
    reply.voluntary_switches = usage.ru_nvcsw;
    reply.involuntary_switches = usage.ru_nivcsw;
}

// The stage at which the child failed to start, if it did.
void read_start_failure(int report_fd, Reply& reply) {
    ExecFailure failure{};
    if (read(report_fd, &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure)) {
        reply.stage = failure.stage;
        reply.error_number = failure.error_number;
    }
}

// Waits for the started program and fills in how it ended and its figures.
void finish_run(pid_t pid, double start, const RequestHeader& header, Reply& reply) {
    rusage usage{};
    wait_for(pid, start, start + header.timeout_s, reply, usage);
    if (reply.unstoppable == 0) {
        reply.wall_s = now_s() - start;
    }
    // Whatever it left behind is ours now: the run ends with it.
    reply.left_running = suite::descendants::kill_all(&reply.abandoned);
    record_usage(usage, reply);
}

Reply refused(Reply& reply, std::int32_t stage, int error_number) {
    reply.stage = stage;
    reply.error_number = error_number;
    return reply;
}

// Runs one request; the descriptors are closed on return.
Reply serve(const RequestHeader& header, int fds[2], char* strings, const sigset_t& original_mask) {
    Reply reply{};
    reply.magic = suite::launch::reply_magic;
    if (fds[0] < 0 || fds[1] < 0 || header.argc == 0 || !suite::launch::valid_timeout(header.timeout_s)) {
        return refused(reply, suite::launch::stage_request, EINVAL);
    }
    Vectors vectors;
    if (const int error = point_into(header, strings, vectors)) {
        return refused(reply, suite::launch::stage_request, error);
    }
    Channels channels;
    if (const int error = open_channels(header, channels)) {
        release(vectors);
        return refused(reply, suite::launch::stage_pipe, error);
    }
    const double start = now_s();
    const pid_t pid = start_child(header, fds, channels, vectors, original_mask);
    const int fork_errno = errno;
    close(channels.report[1]);
    release(vectors);
    int counter_fds[suite::launch::counter_count];
    const bool counting = take_counters(channels, pid, counter_fds, reply);
    if (pid < 0) {
        close(channels.report[0]);
        return refused(reply, suite::launch::stage_fork, fork_errno);
    }
    // Only the program may hold the write ends now, so the runner sees the
    // end of its output when it ends.
    close(fds[0]);
    close(fds[1]);
    fds[0] = fds[1] = -1;
    finish_run(pid, start, header, reply);
    if (counting) {
        read_counters(counter_fds, reply);
    }
    read_start_failure(channels.report[0], reply);
    close(channels.report[0]);
    return reply;
}

// Blocks the stop signals and SIGCHLD, to be taken by sigtimedwait; the
// mask the programs get, with all of them unblocked, in original_mask.
void block_signals(sigset_t& original_mask) {
    sigset_t blocked;
    stop_signals(blocked);
    sigaddset(&blocked, SIGCHLD);
    sigprocmask(SIG_BLOCK, &blocked, &original_mask);
    // After a fresh exec of our own these come in blocked already; the
    // programs get them unblocked all the same.
    sigdelset(&original_mask, SIGCHLD);
    sigdelset(&original_mask, SIGINT);
    sigdelset(&original_mask, SIGTERM);
    sigdelset(&original_mask, SIGHUP);
}

// Unmapped is not forgotten: the peak stays with this address space. A
// fresh one (same socket on fd 0) starts from the floor again.
void start_afresh_after(const RequestHeader& header) {
    if (static_cast<size_t>(header.strings_bytes) + (header.argc + header.envc) * sizeof(char*) > reexec_above) {
        char* argv[] = {const_cast<char*>("suite-launch"), nullptr};
        char* envp[] = {nullptr};
        execve("/proc/self/exe", argv, envp);
    }
}

// Serves the next request. Returns -1 to go on, otherwise the launcher's
// exit status: 0 when the runner has gone away, 1 when it is not our runner
// or its request cannot be taken.
int serve_next(const sigset_t& original_mask) {
    RequestHeader header{};
    int fds[2];
    if (!receive_header(header, fds)) {
        return 0;
    }
    if (header.magic != suite::launch::request_magic || header.strings_bytes > suite::launch::max_strings_bytes) {
        return 1;  // not our runner: nothing sensible to answer
    }
    // Mapped for this request only, so that a large one does not stay in the
    // memory every later program starts from.
    const size_t mapped = header.strings_bytes > 0 ? header.strings_bytes : 1;
    char* strings = static_cast<char*>(map_bytes(mapped));
    if (strings == nullptr) {
        return 1;
    }
    if (!suite::launch::receive_all(control_fd, strings, header.strings_bytes)) {
        return 0;
    }
    const Reply reply = serve(header, fds, strings, original_mask);
    munmap(strings, mapped);
    for (int fd : fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (!suite::launch::send_all(control_fd, &reply, sizeof reply)) {
        return 0;
    }
    start_afresh_after(header);
    return -1;
}

}  // namespace

int main() {
    // Stop with the runner, however it ends; and adopt whatever a program
    // leaves behind, however it detaches.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t original_mask;
    block_signals(original_mask);
    if (getppid() == 1) {
        return 0;  // the runner ended before we could follow it
    }
    int status = -1;
    while (status < 0) {
        status = serve_next(original_mask);
    }
    return status;
}
