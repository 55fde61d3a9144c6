// eratos-bits as a process: its first report line can be read from a pipe
// while the program is still sieving the next limit.
//
// Nothing here waits for a time to pass. The test reads the pipe until the
// first line is complete and then kills the program at once. A program that
// flushes each line is then still busy with its two smaller runs (about half
// as long again as the first one) and dies of the signal; a program that
// does not flush delivers the line only when it exits, so it is found to
// have exited normally. The deadline only bounds a hung program.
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

TEST(EratosBitsProgram, FirstLineIsReadableBeforeTheNextRunEnds) {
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
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_fds[0]);

    EXPECT_EQ(received.substr(0, received.find('\n') + 1), "Primes up to 163840000  9177688\n");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the first line arrived only when the program had ended (exit status "
        << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
}

}  // namespace
