// The commands a build runs (git, the compiler, cmake), each a child process
// whose output arrives line by line while it runs: a build takes minutes,
// and its progress and log are written as it goes, not at its end.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace suite {

struct Command {
    std::vector<std::string> argv;  // argv[0] a path, or a name looked up on PATH
    std::string cwd;                // empty: ours
    std::string stdout_file;        // non-empty: standard output goes to this new file (mode 0600)
    std::vector<std::string> unset;  // variables removed from the child's environment
};

struct CommandResult {
    bool started = false;
    bool exited = false;
    int status = 0;  // exit status when exited
    int signal = 0;  // else the signal that ended it
    std::string output;  // standard output and error as they came, when kept
    std::string describe() const;  // "exit status 1", "killed by signal 2", "could not start: ..."
    bool ok() const { return exited && status == 0; }
};

// Runs the command with standard input on /dev/null, standard output and
// error together on a pipe (unless stdout_file), calling `line` with every
// line (without its newline) as it arrives; `keep` keeps the whole output in
// the result. Throws interrupt::Interrupted when a caught signal (Ctrl-C,
// which the child gets too) stopped it.
CommandResult run_command(const Command& command, const std::function<void(const std::string&)>& line,
                          bool keep);

// The command's output when it succeeds; throws std::runtime_error "WHAT
// failed (exit status 1): <its output's last line>" when not.
std::string command_output(const Command& command, const std::string& what);

}  // namespace suite
