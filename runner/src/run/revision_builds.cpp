#include "run/revision_builds.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/file_output.hpp"

extern char** environ;

namespace suite {

namespace {

// A tool's status and, when it was not written to a log, its output.
struct ToolRun {
    int status = -1;  // the exit status; -1 when it could not start or was killed
    std::string output;
};

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Runs a tool found on PATH with standard input on /dev/null and both
// output streams going to `log` (appended), or captured when `log` is empty.
ToolRun run_tool(std::vector<std::string> args, const std::filesystem::path& log = {}) {
    int pipe_fds[2] = {-1, -1};
    if (log.empty() && pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (log.empty()) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    }
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    std::vector<char*> argv = argv_of(args);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    if (log.empty()) {
        close(pipe_fds[1]);
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
            if (n > 0) {
                run.output.append(buffer, static_cast<std::size_t>(n));
            } else if (errno != EINTR) {
                break;
            }
        }
        close(pipe_fds[0]);
    }
    if (spawned != 0) {
        run.output = args[0] + ": cannot be started: " + std::generic_category().message(spawned);
        return run;
    }
    run.status = wait_for(pid);
    return run;
}

std::string git_output(const std::filesystem::path& repository, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", repository.string()});
    const ToolRun run = run_tool(args);
    if (run.status != 0) {
        std::string command;
        for (std::size_t i = 3; i < args.size(); ++i) {
            command += " " + args[i];
        }
        throw std::runtime_error("git" + command + " failed in " + repository.string() + ": " + run.output);
    }
    return run.output;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The log's last lines, for a build that failed.
std::string log_tail(const std::filesystem::path& log, std::size_t count = 15) {
    const std::vector<std::string> lines = lines_of(file_text(log));
    std::string tail;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        tail += "\n    " + lines[i];
    }
    return tail;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::vector<Revision> revisions_between(const std::filesystem::path& repository, const std::string& range) {
    const auto dots = range.find("..");
    if (dots == std::string::npos || dots == 0 || dots + 2 >= range.size() || range.find("...") != std::string::npos) {
        throw std::runtime_error("--revisions takes GOOD..BAD, two commits of the repository: '" + range + "'");
    }
    const std::string good = first_line(git_output(repository, {"rev-parse", "--verify", range.substr(0, dots) + "^{commit}"}));
    const std::string bad = first_line(git_output(repository, {"rev-parse", "--verify", range.substr(dots + 2) + "^{commit}"}));
    if (run_tool({"git", "-C", repository.string(), "merge-base", "--is-ancestor", good, bad}).status != 0) {
        throw std::runtime_error("--revisions " + range + ": the good commit is not an ancestor of the bad one");
    }
    std::vector<std::string> commits{good};
    for (const std::string& c : lines_of(git_output(repository, {"rev-list", "--reverse", "--first-parent",
                                                                 "--ancestry-path", good + ".." + bad}))) {
        commits.push_back(c);
    }
    std::vector<Revision> revisions;
    for (const std::string& c : commits) {
        revisions.push_back({c, first_line(git_output(repository, {"log", "-1", "--format=%s", c}))});
    }
    return revisions;
}

ExportedRevisionBuilder::ExportedRevisionBuilder(std::filesystem::path repository, std::filesystem::path cache,
                                                 std::vector<std::string> targets, std::string compiler)
    : repository_(std::move(repository)), cache_(std::move(cache)), targets_(std::move(targets)),
      compiler_(std::move(compiler)) {}

// Everything that changes the binaries but the commit itself: the compiler
// and its version, the flags, the build type, the targets.
std::string ExportedRevisionBuilder::key_of(const std::string& commit) const {
    const ToolRun version = run_tool({compiler_, "--version"});
    std::string key = "commit " + commit + "\ncompiler " + compiler_ + ": " + first_line(version.output) +
                      "\nbuild type Release, flags -O2 -DNDEBUG\ntargets";
    for (const auto& t : targets_) {
        key += " " + t;
    }
    return key + "\n";
}

RevisionBuild ExportedRevisionBuilder::build(const std::string& commit) {
    const auto start = std::chrono::steady_clock::now();
    RevisionBuild b;
    b.commit = commit;
    // The commit names a folder of the cache: a full hash and nothing else.
    if (commit.size() < 40 || commit.find_first_not_of("0123456789abcdef") != std::string::npos) {
        b.failure = "not a full commit hash: '" + commit + "'";
        return b;
    }
    const std::filesystem::path folder = cache_ / commit;
    const std::filesystem::path source = folder / "src", build = folder / "build", done = folder / "built";
    b.log = folder / "build.log";
    const std::string key = key_of(commit);
    if (std::filesystem::exists(done) && file_text(done) == key) {
        b.build_dir = build;
        b.reused = true;
        b.seconds = seconds_since(start);
        return b;
    }
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(source);
    const std::filesystem::path archive = folder / "source.tar";
    std::vector<std::string> build_command{"cmake", "--build", build.string(), "--target"};
    build_command.insert(build_command.end(), targets_.begin(), targets_.end());
    const std::vector<std::vector<std::string>> steps{
        {"git", "-C", repository_.string(), "archive", "--format=tar", "-o", archive.string(), commit},
        {"tar", "-xf", archive.string(), "-C", source.string()},
        {"cmake", "-S", source.string(), "-B", build.string(), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_CXX_COMPILER=" + compiler_, "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"},
        build_command,
    };
    for (const auto& step : steps) {
        std::ofstream(b.log, std::ios::app) << "$ " << step[0] << " " << step[1] << " ...\n";
        const ToolRun run = run_tool(step, b.log);
        if (run.status != 0) {
            b.failure = step[0] + " failed (status " + std::to_string(run.status) + "); the last lines of " +
                        b.log.string() + ":" + log_tail(b.log);
            b.seconds = seconds_since(start);
            return b;
        }
    }
    std::filesystem::remove(archive);
    // Written last: a build stopped part way is never taken for a finished one.
    write_file_atomically(done, key);
    b.build_dir = build;
    b.seconds = seconds_since(start);
    return b;
}

std::filesystem::path default_revision_cache() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / "suite" / "revisions";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".cache" / "suite" / "revisions";
}

}  // namespace suite
