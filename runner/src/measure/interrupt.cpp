/*
 * Turns stop signals into state that ordinary code can check: the handler keeps the first signal's
 * number and writes a byte to a pipe whose read end can be polled.
 */
#include "measure/interrupt.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace suite::interrupt {

namespace {

volatile sig_atomic_t caught_signal = 0;
int wake_pipe[2] = {-1, -1};

void on_signal(int signal_number) {
    if (caught_signal == 0) {
        caught_signal = signal_number;
    }
    // write may change errno under the interrupted code, so it is put back.
    const int saved = errno;
    const char byte = 1;
    (void)!write(wake_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void catch_stop_signals() {
    if (wake_pipe[0] >= 0) {
        return;
    }
    // Made before the handlers that write to it; non-blocking, so a full pipe cannot hang them.
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(s, &action, nullptr);
    }
}

int caught() { return caught_signal; }

int wake_fd() { return wake_pipe[0]; }

Interrupted::Interrupted(int s)
    : std::runtime_error(std::string("interrupted by signal ") + std::to_string(s) + " (" + strsignal(s) + ")"),
      signal_number(s) {}

}  // namespace suite::interrupt
