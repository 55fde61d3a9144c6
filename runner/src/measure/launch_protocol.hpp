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

#include <sys/socket.h>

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
