// runner-fake: a program that misbehaves on request, for the runner's tests.
//
// Its arguments are actions, done in order:
//   print TEXT      write TEXT to standard output
//   bytes HEX       write the bytes the hex digits spell to standard output (any bytes, not only UTF-8)
//   stderr TEXT     write TEXT to standard error
//   exit N          exit with status N
//   segv            die by SIGSEGV
//   hang            sleep until killed
//   close-and-hang  close both output streams, then sleep until killed
//   background S    leave a child that holds the output streams for S seconds
//   detach S        the same, but the child first leaves for a session of its own
//   spawn PATH ARG  leave PATH running with the one argument ARG
//   touch MB        allocate MB mebibytes and touch every page (status 3 if refused)
//   output N        write N bytes ('x') to standard output
//   digits N        write N bytes ('1', one long number) to standard output
//   getenv NAME     print the variable's value, or "(unset)"
//   work-env NAME   loop as many times as the variable says (none when unset),
//                   printing nothing: configurations that differ by their
//                   work alone, by a known number of instructions
//   stdin           print how many bytes standard input holds
//   sleeps N        sleep 1 ms, N times (N voluntary context switches)
//   cpus            print how many processors it may run on
//   hang-once PATH  the first time (PATH absent): create PATH and sleep until
//                   killed; later, nothing (a run killed part way, then continued)
//   hang-at N PATH  add a byte to PATH; the call that makes it N bytes long
//                   sleeps until killed (a run killed at its Nth run of a case)
//   fds             print the open descriptors below 1024 ("0 1 2\n")
//   freeze DIR      move itself into the freezer cgroup DIR and freeze it,
//                   so that not even SIGKILL ends it until DIR is thawed
//   frozen-child DIR  leave a child frozen so in DIR (once it is, go on)
// Without an exit action it exits with status 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

void put(int fd, const char* text, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n <= 0) {
            return;
        }
        text += n;
        size -= static_cast<size_t>(n);
    }
}

void put(int fd, const char* text) { put(fd, text, std::strlen(text)); }

void put_number(long value) {
    char digits[32];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) {
        put(1, &digits[--n], 1);
    }
}

int hex_value(char digit) {
    return digit >= '0' && digit <= '9' ? digit - '0' : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10 : 0;
}

void put_hex(const char* hex) {
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
        const char byte = static_cast<char>(hex_value(hex[0]) * 16 + hex_value(hex[1]));
        put(1, &byte, 1);
    }
}

// Writes TEXT to the file PATH (a cgroup control file); false when refused.
bool write_file(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    return close(fd) == 0 && written;
}

// Moves the process into the freezer cgroup DIR and freezes DIR; with
// `wait`, returns only once everything in DIR is frozen (not for itself:
// that returns only once DIR is thawed).
bool freeze_in(const char* directory, pid_t pid, bool wait) {
    char procs[4096], state[4096], number[32];
    std::snprintf(procs, sizeof procs, "%s/cgroup.procs", directory);
    std::snprintf(state, sizeof state, "%s/freezer.state", directory);
    std::snprintf(number, sizeof number, "%d", static_cast<int>(pid));
    if (!write_file(procs, number) || !write_file(state, "FROZEN")) {
        return false;
    }
    for (char now[16] = ""; wait && std::strncmp(now, "FROZEN", 6) != 0;) {
        const int fd = open(state, O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd < 0 ? -1 : read(fd, now, sizeof now - 1);
        close(fd);
        if (n < 0) {
            return false;
        }
        now[n] = '\0';
    }
    return true;
}

[[noreturn]] void hang() {
    for (;;) {
        pause();
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* action = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (std::strcmp(action, "print") == 0) {
            put(1, value);
            ++i;
        } else if (std::strcmp(action, "bytes") == 0) {
            put_hex(value);
            ++i;
        } else if (std::strcmp(action, "stderr") == 0) {
            put(2, value);
            ++i;
        } else if (std::strcmp(action, "exit") == 0) {
            return std::atoi(value);
        } else if (std::strcmp(action, "segv") == 0) {
            std::signal(SIGSEGV, SIG_DFL);
            kill(getpid(), SIGSEGV);
        } else if (std::strcmp(action, "hang") == 0) {
            hang();
        } else if (std::strcmp(action, "close-and-hang") == 0) {
            close(1);
            close(2);
            hang();
        } else if (std::strcmp(action, "background") == 0) {
            if (fork() == 0) {
                sleep(static_cast<unsigned>(std::atoi(value)));
                _exit(0);
            }
            ++i;
        } else if (std::strcmp(action, "detach") == 0) {
            if (fork() == 0) {
                setsid();
                sleep(static_cast<unsigned>(std::atoi(value)));
                _exit(0);
            }
            ++i;
        } else if (std::strcmp(action, "spawn") == 0) {
            const char* argument = i + 2 < argc ? argv[i + 2] : "";
            if (fork() == 0) {
                execl(value, value, argument, static_cast<char*>(nullptr));
                _exit(127);
            }
            i += 2;
        } else if (std::strcmp(action, "touch") == 0) {
            const size_t bytes = static_cast<size_t>(std::atol(value)) << 20;
            // Volatile writes, so that the pages are really touched.
            volatile char* block = static_cast<volatile char*>(std::malloc(bytes));
            if (block == nullptr) {
                put(2, "runner-fake: out of memory\n");
                return 3;
            }
            for (size_t b = 0; b < bytes; b += 4096) {
                block[b] = 1;
            }
            std::free(const_cast<char*>(block));
            ++i;
        } else if (std::strcmp(action, "output") == 0 || std::strcmp(action, "digits") == 0) {
            static char chunk[4096];
            std::memset(chunk, action[0] == 'o' ? 'x' : '1', sizeof chunk);
            for (long left = std::atol(value); left > 0; left -= static_cast<long>(sizeof chunk)) {
                put(1, chunk, left < static_cast<long>(sizeof chunk) ? static_cast<size_t>(left) : sizeof chunk);
            }
            ++i;
        } else if (std::strcmp(action, "cpus") == 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            sched_getaffinity(0, sizeof set, &set);
            const char digits[] = {static_cast<char>('0' + CPU_COUNT(&set) % 10), '\n', '\0'};
            put(1, digits);
        } else if (std::strcmp(action, "hang-once") == 0) {
            const int fd = open(value, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                close(fd);
                hang();
            }
            ++i;
        } else if (std::strcmp(action, "hang-at") == 0) {
            const char* path = i + 2 < argc ? argv[i + 2] : "";
            const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                const off_t size = write(fd, "x", 1) == 1 ? lseek(fd, 0, SEEK_END) : -1;
                close(fd);
                if (size == std::atol(value)) {
                    hang();
                }
            }
            i += 2;
        } else if (std::strcmp(action, "fds") == 0) {
            const char* separator = "";
            for (int fd = 0; fd < 1024; ++fd) {
                if (fcntl(fd, F_GETFD) != -1) {
                    put(1, separator);
                    put_number(fd);
                    separator = " ";
                }
            }
            put(1, "\n");
        } else if (std::strcmp(action, "freeze") == 0 || std::strcmp(action, "frozen-child") == 0) {
            const bool self = action[6] == '\0';
            const pid_t pid = self ? getpid() : fork();
            if (pid == 0) {
                hang();
            }
            if (!freeze_in(value, pid, !self)) {
                put(2, "runner-fake: cannot freeze\n");
                return 65;
            }
            ++i;
        } else if (std::strcmp(action, "work-env") == 0) {
            const char* v = std::getenv(value);
            volatile unsigned long sum = 0;
            for (long n = v != nullptr ? std::atol(v) : 0; n > 0; --n) {
                sum = sum + static_cast<unsigned long>(n);
            }
            ++i;
        } else if (std::strcmp(action, "getenv") == 0) {
            const char* v = std::getenv(value);
            put(1, v != nullptr ? v : "(unset)");
            put(1, "\n");
            ++i;
        } else if (std::strcmp(action, "stdin") == 0) {
            char buffer[256];
            long total = 0;
            for (ssize_t n; (n = read(0, buffer, sizeof buffer)) > 0;) {
                total += n;
            }
            put_number(total);
            put(1, "\n");
        } else if (std::strcmp(action, "sleeps") == 0) {
            for (long n = std::atol(value); n > 0; --n) {
                const timespec pause_for{0, 1000000};
                nanosleep(&pause_for, nullptr);
            }
            ++i;
        } else {
            put(2, "runner-fake: unknown action\n");
            return 64;
        }
    }
    return 0;
}
