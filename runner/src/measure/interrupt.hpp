// Ctrl-C, SIGTERM and SIGHUP while the runner works.
//
// Once caught, such a signal does not end the runner on the spot: the run in
// progress is stopped (suite-launch kills every process of it), and the
// runner then reports and saves what had finished. A run waiting on the
// launcher wakes up through wake_fd().
#pragma once

#include <stdexcept>
#include <string>

namespace suite::interrupt {

// Installs the handlers (once; later calls do nothing).
void catch_stop_signals();

// The signal caught so far, or 0.
int caught();

// Readable once a signal has been caught; -1 before catch_stop_signals().
int wake_fd();

// Thrown by a run stopped by a caught signal.
struct Interrupted : std::runtime_error {
    explicit Interrupted(int signal_number);
    int signal_number;
};

}  // namespace suite::interrupt
