#include "measure/process.hpp"
#include "model/number_format.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "measure/counter_probe.hpp"
#include "measure/descendants.hpp"
#include "measure/interrupt.hpp"
#include "measure/launch_protocol.hpp"
#include "measure/output_check.hpp"

extern char** environ;

namespace suite {

namespace {

[[noreturn]] void system_error(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) {
            close(fd);
        }
        fd = -1;
    }
};

// A request as it travels: the header, and the program's path, arguments
// and environment as NUL-terminated strings.
struct Encoded {
    launch::RequestHeader header{};
    std::string strings;
};

Encoded encode(const RunRequest& request) {
    Encoded encoded;
    auto add = [&](const std::string& s) {
        encoded.strings += s;
        encoded.strings += '\0';
    };
    add(request.program);
    for (const auto& a : request.args) {
        add(a);
    }
    const auto env = merged_environment(request.env_overrides);
    for (const auto& e : env) {
        add(e);
    }
    if (encoded.strings.size() > launch::max_strings_bytes) {
        throw std::runtime_error("arguments and environment too long for " + request.program);
    }
    launch::RequestHeader& header = encoded.header;
    header.magic = launch::request_magic;
    header.argc = static_cast<std::uint32_t>(request.args.size() + 1);
    header.envc = static_cast<std::uint32_t>(env.size());
    header.strings_bytes = static_cast<std::uint32_t>(encoded.strings.size());
    header.timeout_s = request.timeout_s;
    header.memory_limit_mb = request.memory_limit_mb ? *request.memory_limit_mb : -1;
    header.cpu = request.cpu ? *request.cpu : -1;
    header.counters = request.counters ? 1 : 0;
    return encoded;
}

struct Pipe {
    Fd read;
    Fd write;
};

void open_pipe(Pipe& pipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        system_error("pipe");
    }
    pipe.read.fd = ends[0];
    pipe.write.fd = ends[1];
}

// Reads both streams of a run while the program runs (a full pipe would
// stall it) until the launcher reports that the run is over and every
// writer of the streams has closed them; the launcher kills whatever the
// program left behind before it replies, so the end of both follows at once.
class Exchange {
public:
    Exchange(int socket, pid_t launcher, int out_fd, int err_fd, OutputCheck* checks, double timeout_s)
        : launcher_(launcher), checks_(checks), give_up_(after(timeout_s + 30.0)),
          fds_{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {socket, POLLIN, 0}, {interrupt::wake_fd(), POLLIN, 0}} {}

    // Null when the reply came, otherwise why the launcher is taken for gone.
    const char* complete() {
        while (reply_bytes_ < sizeof reply || fds_[0].fd >= 0 || fds_[1].fd >= 0) {
            if (Clock::now() > give_up_) {
                if (reply_bytes_ < sizeof reply) {
                    return "suite-launch stopped answering";
                }
                // Held by something outside the run's tree, unless it is a
                // process of the run that was abandoned.
                output_left_open = reply.unstoppable + reply.abandoned == 0;
                break;
            }
            if (poll(fds_, 4, 1000) < 0 && errno != EINTR) {
                system_error("poll");
            }
            read_streams();
            if (const char* failure = read_reply()) {
                return failure;
            }
            pass_on_interruption();
        }
        return nullptr;
    }

    launch::Reply reply{};
    bool output_left_open = false;

private:
    using Clock = std::chrono::steady_clock;

    static Clock::time_point after(double seconds) {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    void read_streams() {
        for (int i = 0; i < 2; ++i) {
            if (fds_[i].fd >= 0 && fds_[i].revents != 0) {
                const ssize_t n = read(fds_[i].fd, buffer_, sizeof buffer_);
                if (n > 0) {
                    checks_[i].add(buffer_, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    fds_[i].fd = -1;
                }
            }
        }
    }

    const char* read_reply() {
        if (fds_[2].fd < 0 || fds_[2].revents == 0) {
            return nullptr;
        }
        const ssize_t n = read(fds_[2].fd, reinterpret_cast<char*>(&reply) + reply_bytes_, sizeof reply - reply_bytes_);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            return "suite-launch ended unexpectedly";
        }
        if (n > 0) {
            reply_bytes_ += static_cast<size_t>(n);
        }
        if (reply_bytes_ == sizeof reply) {
            fds_[2].fd = -1;
            // What an abandoned process holds never ends: read what it
            // wrote before it was killed, and no more.
            give_up_ = after(reply.unstoppable + reply.abandoned > 0 ? 0.2 : 10.0);
        }
        return nullptr;
    }

    // Caught by us alone (a SIGTERM sent to the runner, say): the launcher
    // must stop the run too. Its end is then the signal.
    void pass_on_interruption() {
        if (fds_[3].fd >= 0 && fds_[3].revents != 0) {
            fds_[3].fd = -1;
            kill(launcher_, SIGTERM);
        }
    }

    pid_t launcher_;
    OutputCheck* checks_;
    Clock::time_point give_up_;
    pollfd fds_[4];
    size_t reply_bytes_ = 0;
    char buffer_[65536];
};

// Returns false when the launcher has gone away. The output pipes' write
// ends go with the header.
bool send_request(int socket, const Encoded& request, int out_fd, int err_fd) {
    const int fds[2] = {out_fd, err_fd};
    return launch::send_with_descriptors(socket, &request.header, sizeof request.header, fds, 2) &&
           launch::send_all(socket, request.strings.data(), request.strings.size());
}

// The output the program wrote, as its checks saw it.
void take_output(OutputCheck checks[2], RunResult& result) {
    std::string* heads[2] = {&result.out, &result.err};
    std::uint64_t* sizes[2] = {&result.out_bytes, &result.err_bytes};
    std::optional<std::string>* differences[2] = {&result.out_difference, &result.err_difference};
    for (int i = 0; i < 2; ++i) {
        *heads[i] = checks[i].head();
        *sizes[i] = checks[i].size();
        checks[i].finish();
        if (checks[i].checked()) {
            *differences[i] = checks[i].difference();
        }
    }
    result.out_inexact = checks[0].inexact();
    result.out_largest_distance = checks[0].largest_distance();
}

std::string stage_text(std::int32_t stage) {
    switch (stage) {
        case launch::stage_request: return "bad request";
        case launch::stage_pipe: return "pipe";
        case launch::stage_fork: return "fork";
        case launch::stage_stdin: return "standard input";
        case launch::stage_redirect: return "output redirection";
        case launch::stage_limit: return "memory limit";
        case launch::stage_affinity: return "pinning to a processor";
        default: return "";
    }
}

// A run the launcher cannot take: a timeout out of bounds, a signal caught
// meanwhile, a launcher that has ended.
void refuse_unrunnable(const RunRequest& request, bool launcher_alive) {
    if (!launch::valid_timeout(request.timeout_s)) {
        throw std::invalid_argument("timeout of " + std::to_string(request.timeout_s) + " s for " + request.program +
                                    " is outside (0, " + std::to_string(launch::max_timeout_s) + "]");
    }
    if (const int s = interrupt::caught()) {
        throw interrupt::Interrupted(s);
    }
    if (!launcher_alive) {
        throw std::runtime_error("suite-launch has ended");
    }
}

// Why the program could not be started; empty when it was.
std::string start_failure(const RunRequest& request, const launch::Reply& reply) {
    if (reply.stage == launch::started) {
        return "";
    }
    const std::string stage = stage_text(reply.stage);
    return "cannot start " + request.program + ": " + (stage.empty() ? "" : stage + ": ") +
           std::strerror(reply.error_number);
}

}  // namespace

std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    auto put = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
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

std::string default_launcher_path() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        throw std::runtime_error("cannot find the running executable: " + ec.message());
    }
    return (self.parent_path() / "suite-launch").string();
}

Launcher::Launcher(const std::string& launcher_path) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        system_error("socketpair");
    }
    Fd ours(pair[0]), theirs(pair[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(launcher_path.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, launcher_path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + launcher_path + ": " + std::strerror(rc));
    }
    socket_ = ours.fd;
    ours.fd = -1;
}

Launcher::~Launcher() {
    // Closing the socket ends the launcher's loop.
    close(socket_);
    if (alive_) {
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void Launcher::ended(const std::string& why) {
    // The launcher has gone (or is going): its program died with it. Reap it,
    // and refuse every later run instead of waiting on a dead socket.
    if (alive_) {
        alive_ = false;
        kill(pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (const int s = interrupt::caught()) {
        throw interrupt::Interrupted(s);
    }
    throw std::runtime_error(why);
}

RunResult Launcher::run(const RunRequest& request) {
    refuse_unrunnable(request, alive_);
    Pipe out, err;
    open_pipe(out);
    open_pipe(err);
    if (!send_request(socket_, encode(request), out.write.fd, err.write.fd)) {
        ended("suite-launch stopped answering");
    }
    out.write.reset();
    err.write.reset();
    OutputCheck checks[2] = {OutputCheck(request.expected_out, request.tolerance), OutputCheck(request.expected_err)};
    Exchange exchange(socket_, pid_, out.read.fd, err.read.fd, checks, request.timeout_s);
    if (const char* failure = exchange.complete()) {
        ended(failure);
    }
    const launch::Reply& reply = exchange.reply;
    if (reply.magic != launch::reply_magic) {
        ended("suite-launch sent a malformed reply");
    }

    RunResult result;
    result.output_left_open = exchange.output_left_open;
    result.spawn_error = start_failure(request, reply);
    take_output(checks, result);
    result.left_running = reply.left_running;
    result.unstoppable = reply.unstoppable != 0;
    result.abandoned = reply.abandoned;
    result.exited = reply.exited != 0 && reply.stage == launch::started;
    result.status = reply.status;
    result.signal = reply.signal;
    result.timed_out = reply.timed_out != 0;
    copy_usage(result, reply);  // the reply names its figures as Usage does
    if (request.counters) {
        static const std::optional<int> paranoid = perf_event_paranoid();
        result.counters = counters_from_reply(reply.counters, paranoid);
    }
    return result;
}

RunResult run_process(const RunRequest& request) {
    static Launcher launcher(default_launcher_path());
    return launcher.run(request);
}

std::string describe_end(const RunResult& result) {
    std::ostringstream text;
    if (!result.spawn_error.empty()) {
        text << result.spawn_error;
    } else if (result.timed_out) {
        text << "timed out after " << format_seconds(result.wall_s);
        if (result.unstoppable) {
            text << " and could not be stopped (abandoned " << format_seconds(descendants::stop_grace_s)
                 << " after its kill)";
        }
    } else if (result.exited) {
        text << "exit status " << result.status;
    } else {
        text << "killed by signal " << result.signal << " (" << strsignal(result.signal) << ")";
    }
    return text.str();
}

}  // namespace suite
