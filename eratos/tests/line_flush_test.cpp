// eratos-bits as a process: its first report line reaches a pipe on its own,
// while the program is still sieving the next limit.
//
// Nothing here depends on how long anything takes. A program that does not
// flush per line keeps all its lines in the stdio buffer and hands them to the
// pipe in one write when it exits; a read then returns them together. A
// program that flushes writes the first line alone, and the second one only
// after a whole further sieve run (about a second at argument 14), so the read
// that completes the first line returns that line and nothing more. The test
// then kills the program, whose remaining runs it does not need. The deadline
// only bounds a hung program.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#ifndef ERATOS_BITS_PROGRAM
#error "ERATOS_BITS_PROGRAM must name the eratos-bits binary"
#endif

namespace {

TEST(EratosBitsProgram, FirstLineArrivesAloneBeforeTheNextRunEnds) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        execl(ERATOS_BITS_PROGRAM, ERATOS_BITS_PROGRAM, "14", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);

    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (received.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{pipe_fds[0], POLLIN, 0};
        if (poll(&readable, 1, 1000) <= 0) {
            continue;
        }
        char chunk[256];
        const ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
        if (n <= 0) {
            break;  // end of output
        }
        received.append(chunk, static_cast<std::size_t>(n));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(pipe_fds[0]);

    EXPECT_EQ(received, "Primes up to 163840000  9177688\n")
        << "the first line must arrive alone, before the next run has ended";
}

}  // namespace
