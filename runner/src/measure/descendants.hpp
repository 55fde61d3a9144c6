// Finding and ending every process below a given one.
//
// A program may leave children behind, and a child may call setsid and so
// leave the program's process group. The one thing none of them can leave
// is the tree of parents: a process whose parent ends is handed to the
// nearest child subreaper above it, which suite-launch (and the runner) make
// themselves. So the processes of a run are exactly the descendants of its
// starter, found by reading every process's parent from /proc.
//
// suite-launch includes this header too: C library only, no allocation
// beyond what opendir does.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace suite::descendants {

// Far more processes than one run may sensibly start; beyond it, the rest are
// found on the next pass once these have ended.
constexpr int max_processes = 4096;

struct Process {
    pid_t pid;
    pid_t parent;
    bool zombie;  // ended, waiting to be reaped
};

// Reads "pid (name) S ppid ..." from /proc/<pid>/stat. The name may hold
// blanks and parentheses, so the fields after it are found from the last ')'.
inline bool read_process(const char* pid_text, Process& p) {
    char path[64] = "/proc/";
    std::strncat(path, pid_text, 32);
    std::strcat(path, "/stat");
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[512];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return false;
    }
    text[n] = '\0';
    const char* close_paren = std::strrchr(text, ')');
    if (close_paren == nullptr || close_paren[1] != ' ' || close_paren[2] == '\0' || close_paren[3] != ' ') {
        return false;
    }
    p.pid = static_cast<pid_t>(std::atol(pid_text));
    p.zombie = close_paren[2] == 'Z' || close_paren[2] == 'X';
    p.parent = static_cast<pid_t>(std::atol(close_paren + 4));
    return true;
}

// Reads every process in /proc into `all` (at most max_processes); returns
// how many.
inline int read_all(Process* all) {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || count == max_processes) {
            continue;
        }
        if (read_process(entry->d_name, all[count])) {
            ++count;
        }
    }
    closedir(proc);
    return count;
}

// Fills `tree` with root and its descendants among `all`, root first;
// returns how many. Whole generations at a time: a pass adds the children
// of those found so far.
inline int descendants_of(pid_t root, const Process* all, int count, pid_t* tree) {
    int in_tree = 1;
    tree[0] = root;
    for (int before = 0; before != in_tree;) {
        before = in_tree;
        for (int i = 0; i < count; ++i) {
            bool parent_in = false, already = false;
            for (int t = 0; t < in_tree; ++t) {
                parent_in = parent_in || tree[t] == all[i].parent;
                already = already || tree[t] == all[i].pid;
            }
            if (parent_in && !already && in_tree <= max_processes) {
                tree[in_tree++] = all[i].pid;
            }
        }
    }
    return in_tree;
}

// Fills `found` with the live (not yet ended) descendants of root; returns
// how many, at most `capacity`.
inline int find_live(pid_t root, pid_t* found, int capacity) {
    static Process all[max_processes];
    static pid_t tree[max_processes + 1];
    const int count = read_all(all);
    const int in_tree = descendants_of(root, all, count, tree);
    int live = 0;
    for (int t = 1; t < in_tree && live < capacity; ++t) {
        for (int i = 0; i < count; ++i) {
            if (all[i].pid == tree[t] && !all[i].zombie) {
                found[live++] = tree[t];
            }
        }
    }
    return live;
}

// How long a killed process may take to end. One that is still there after
// it (in uninterruptible sleep on a dead disk or network mount, frozen by a
// cgroup, held as a zombie by a tracer) cannot be ended by anything we can
// do: it is abandoned, so that the run goes on instead of waiting for it.
constexpr double stop_grace_s = 10.0;

// The processes given up on so far: still killed at every pass (a thawed
// one then ends) and reaped whenever they do end, but never waited for again.
struct Abandoned {
    static constexpr int capacity = 256;
    pid_t pids[capacity];
    int count;
};

inline Abandoned& abandoned() {
    static Abandoned list{};
    return list;
}

inline bool is_abandoned(pid_t pid) {
    const Abandoned& list = abandoned();
    for (int i = 0; i < list.count; ++i) {
        if (list.pids[i] == pid) {
            return true;
        }
    }
    return false;
}

inline void abandon(pid_t pid) {
    Abandoned& list = abandoned();
    if (!is_abandoned(pid) && list.count < Abandoned::capacity) {
        list.pids[list.count++] = pid;
    }
}

// An abandoned process that ended after all; its id may be used again.
inline void forget(pid_t pid) {
    Abandoned& list = abandoned();
    for (int i = 0; i < list.count; ++i) {
        if (list.pids[i] == pid) {
            list.pids[i] = list.pids[--list.count];
            return;
        }
    }
}

inline double monotonic_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reaps every ended child at hand, forgetting abandoned ones that ended.
// Returns -1 when there is no child at all, otherwise how many were reaped.
inline int reap_ended() {
    int reaped = 0;
    int status;
    for (pid_t p; (p = waitpid(-1, &status, WNOHANG)) != 0;) {
        if (p < 0) {
            if (errno == EINTR) {
                continue;
            }
            return reaped > 0 ? reaped : -1;  // ECHILD
        }
        forget(p);
        ++reaped;
    }
    return reaped;
}

// The processes of one kill_all: those found running, for the count it
// returns, and those abandoned by it.
struct KillPass {
    pid_t seen[max_processes];
    int seen_count;
    int running;
    int abandoned;
};

// Kills each live process (abandoned ones too: a thawed one then ends),
// counting the ones not seen before. Returns how many it still waits for.
inline int kill_live(const pid_t* live, int n, KillPass& pass) {
    int waiting = 0;
    for (int i = 0; i < n; ++i) {
        bool known = is_abandoned(live[i]);
        for (int s = 0; s < pass.seen_count && !known; ++s) {
            known = pass.seen[s] == live[i];
        }
        if (!known) {
            ++pass.running;
            if (pass.seen_count < max_processes) {
                pass.seen[pass.seen_count++] = live[i];
            }
        }
        kill(live[i], SIGKILL);
        waiting += is_abandoned(live[i]) ? 0 : 1;
    }
    return waiting;
}

// Kills every descendant of the calling process, which must be a child
// subreaper, and reaps them all. Returns how many were still running.
// Killing a process hands its children to us, so this goes on until
// nothing is left below us but processes abandoned now or before: those
// still alive stop_grace_s after this began. `abandoned_now`, when given,
// receives how many were abandoned by this call.
inline int kill_all(int* abandoned_now = nullptr) {
    static KillPass pass;
    static pid_t live[max_processes];
    pass.seen_count = pass.running = pass.abandoned = 0;
    const double give_up = monotonic_s() + stop_grace_s;
    long pause_ns = 1000000;
    for (;;) {
        // No child at all means no descendant at all: the usual case, and
        // cheap to tell without reading /proc.
        const int reaped = reap_ended();
        const int n = reaped < 0 ? 0 : find_live(getpid(), live, max_processes);
        const int waiting = kill_live(live, n, pass);
        if (reaped < 0 || (waiting == 0 && reaped == 0)) {
            break;  // what is left ends (or is reaped) on its own time
        }
        if (waiting > 0 && monotonic_s() > give_up) {
            for (int i = 0; i < n; ++i) {
                pass.abandoned += is_abandoned(live[i]) ? 0 : 1;
                abandon(live[i]);
            }
            break;
        }
        if (reaped == 0) {
            // Give the killed a moment to end; longer and longer, so that
            // one that will not end does not cost a processor meanwhile.
            const timespec pause{0, pause_ns};
            nanosleep(&pause, nullptr);
            pause_ns = pause_ns < 64000000 ? pause_ns * 2 : pause_ns;
        } else {
            pause_ns = 1000000;
        }
    }
    if (abandoned_now != nullptr) {
        *abandoned_now = pass.abandoned;
    }
    return pass.running;
}

}  // namespace suite::descendants
