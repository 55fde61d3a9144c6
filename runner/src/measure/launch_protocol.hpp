// The messages between the runner and suite-launch, its process starter.
//
// Linux carries the peak resident memory of the process that spawns a
// program over exec into the program's own ru_maxrss. The runner holds case
// tables, captured output and JSON documents, so it spawns nothing itself:
// a tiny static launcher, started once, forks and execs every run and sends
// the figures back. Both sides include this header; the launcher uses
// nothing beyond the C library.
//
// One exchange per run over a Unix stream socket (the launcher's fd 0):
//   runner -> launcher: RequestHeader, with the write ends of the standard
//       output and standard error pipes attached as SCM_RIGHTS, followed by
//       strings_bytes bytes of NUL-terminated strings: argc arguments
//       (argv[0] is the program's path) and then envc environment entries.
//   launcher -> runner: Reply, once the program has been reaped and
//       everything it left running has been killed and reaped too, or
//       abandoned when it could not be stopped (Reply::abandoned).
// The launcher ends without a reply when it is told to stop (SIGINT,
// SIGTERM, SIGHUP, or the runner's death), after killing the run.
// With RequestHeader::counters set, the launcher also opens one group of
// performance counters for the program (user space only), enabled when it
// execs; the Reply carries each count or the errno that kept it from opening.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "model/timeouts.hpp"

namespace suite::launch {

// Sends all size bytes over the socket, going on after interruptions.
// Returns false when the other side has gone away.
inline bool send_all(int socket, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(socket, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly size bytes, going on after interruptions. Returns false
// when the other side has gone away first.
inline bool receive_all(int socket, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(socket, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The most descriptors one message carries: the counters of a group.
constexpr int max_passed_descriptors = 8;

// Descriptor passing (SCM_RIGHTS), shared by the runner, the launcher and
// the launcher's child, which calls it between vfork and exec: plain system
// calls only, nothing allocated, no exceptions.

// Sends all size bytes, the first of them carrying the n descriptors (none
// when n is 0, at most max_passed_descriptors). Returns false when the other
// side has gone away.
inline bool send_with_descriptors(int socket, const void* data, std::size_t size, const int* fds, int n) {
    if (n < 0 || n > max_passed_descriptors) {
        errno = EINVAL;
        return false;
    }
    alignas(cmsghdr) char control[CMSG_SPACE(max_passed_descriptors * sizeof(int))] = {};
    iovec iov{const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (n > 0) {
        const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(int);
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(bytes);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(bytes);
        std::memcpy(CMSG_DATA(c), fds, bytes);
    }
    ssize_t sent;
    do {
        sent = sendmsg(socket, &msg, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // The descriptors went with the first bytes; the rest is plain data.
    return sent > 0 && send_all(socket, static_cast<const char*>(data) + sent, size - static_cast<std::size_t>(sent));
}

// Takes the descriptors a received message carries into fds, up to
// capacity; any beyond it are closed, so that none leaks. Returns how many
// it took.
inline int take_descriptors(msghdr& msg, int* fds, int capacity) {
    int taken = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (taken < capacity) {
                fds[taken++] = fd;
            } else {
                close(fd);
            }
        }
    }
    return taken;
}

// Receives exactly size bytes and the descriptors sent with the first of
// them, close-on-exec: at most capacity, their number in `received`.
// Returns false when the other side has gone away before all size bytes
// came; then no descriptor is kept.
inline bool receive_with_descriptors(int socket, void* data, std::size_t size, int* fds, int capacity,
                                     int& received) {
    alignas(cmsghdr) char control[CMSG_SPACE(max_passed_descriptors * sizeof(int))];
    iovec iov{data, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    received = n > 0 ? take_descriptors(msg, fds, capacity) : 0;
    // A message split by a stream socket: the rest follows on its own.
    if (n > 0 && receive_all(socket, static_cast<char*>(data) + n, size - static_cast<std::size_t>(n))) {
        return true;
    }
    for (int i = 0; i < received; ++i) {
        close(fds[i]);
    }
    received = 0;
    return false;
}

constexpr std::uint32_t request_magic = 0x53524551;  // "SREQ"
constexpr std::uint32_t reply_magic = 0x53524550;    // "SREP"

// Keeps a malformed request from making the launcher allocate without bound.
constexpr std::uint32_t max_strings_bytes = 64u << 20;

// The launcher checks every request's timeout against the same bounds as
// the case tables and the command line.
using suite::max_timeout_s;
using suite::valid_timeout;

struct RequestHeader {
    std::uint32_t magic;
    std::uint32_t argc;
    std::uint32_t envc;
    std::uint32_t strings_bytes;
    double timeout_s;
    std::int64_t memory_limit_mb;  // RLIMIT_AS for the program; negative for none
    std::int32_t cpu;              // the only processor the program may run on; negative for any
    std::int32_t counters;         // 1: open the performance counters
};

// The counters of one group, in this order; the first that opens leads it.
constexpr int counter_count = 7;
constexpr const char* counter_names[counter_count] = {
    "cycles", "instructions", "branches", "branch_misses", "cache_references", "cache_misses", "task_clock"};
static_assert(counter_count <= max_passed_descriptors, "a group's counters travel in one message");

struct CounterValue {
    std::uint64_t value;       // events; task_clock: nanoseconds
    std::uint64_t enabled_ns;
    std::uint64_t running_ns;  // below enabled_ns when the counter was multiplexed
    std::int32_t opened;       // 1 when the counter was opened and read
    std::int32_t error_number; // otherwise the errno of perf_event_open (or of reading it)
};

// The step that kept the program from starting, if any.
enum Stage : std::int32_t {
    started = 0,
    stage_request = 1,  // the request itself was unusable
    stage_pipe = 2,
    stage_fork = 3,
    stage_stdin = 4,
    stage_redirect = 5,
    stage_limit = 6,
    stage_exec = 7,
    stage_affinity = 8,  // the processor to pin to is not available
};

struct Reply {
    std::uint32_t magic;
    std::int32_t stage;         // Stage; started when the program ran
    std::int32_t error_number;  // errno of the failed step
    std::int32_t exited;        // 1 when the program ended through exit
    std::int32_t status;        // its exit status
    std::int32_t signal;        // the signal that ended it, otherwise 0
    std::int32_t timed_out;     // 1 when the launcher killed it at the timeout
    std::int32_t left_running;  // processes still running once it had ended; all killed
    // Still there descendants::stop_grace_s after being killed, and so left
    // behind, not waited for: the program itself (1 or 0; then it timed
    // out, and wall_s ends at its kill) and processes it left running.
    std::int32_t unstoppable;
    std::int32_t abandoned;
    // The program's usage figures, in fixed-size types on the wire and named
    // as Usage (model/usage.hpp) names them: the runner copies them through
    // its field list, so a figure missing here fails to compile there.
    double wall_s;              // monotonic clock, fork to reap
    double user_s;
    double sys_s;
    std::int64_t max_rss_kb;
    std::int64_t minor_faults;
    std::int64_t major_faults;
    std::int64_t voluntary_switches;
    std::int64_t involuntary_switches;
    CounterValue counters[counter_count];  // when asked for
};

}  // namespace suite::launch
