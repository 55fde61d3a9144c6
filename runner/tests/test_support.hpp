// Shared by the runner's tests: where the built binaries are and a scratch folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "measure/process.hpp"

namespace suite::testing {

inline const std::string fake_program = RUNNER_FAKE_PATH;
inline const std::string suite_binary = SUITE_BINARY_PATH;

// A request to run the fake program with the given actions.
inline RunRequest fake(std::vector<std::string> actions, double timeout_s = 10) {
    RunRequest r;
    r.program = fake_program;
    r.args = std::move(actions);
    r.timeout_s = timeout_s;
    return r;
}

// The suite command itself, run as a user would, with its output captured.
inline RunResult suite_command(std::vector<std::string> args, std::vector<std::string> env = {},
                               double timeout_s = 600) {
    RunRequest r;
    r.program = suite_binary;
    r.args = std::move(args);
    r.env_overrides = std::move(env);
    r.timeout_s = timeout_s;
    return run_process(r);
}

// Processes started with marked() carry a variable unique to this test, so
// that a test can tell whether any of them is still there, wherever they
// went (another process group, another session, another parent).
inline std::string process_mark() {
    static int count = 0;
    return "SUITE_TEST_MARK=" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

inline RunRequest marked(RunRequest r, const std::string& mark) {
    r.env_overrides.push_back(mark);
    return r;
}

// How many live processes carry the mark.
inline int marked_processes(const std::string& mark) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto paren = text.rfind(')');
        if (paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z') {
            continue;
        }
        std::ifstream environ_file(entry.path() / "environ", std::ios::binary);
        for (std::string var; std::getline(environ_file, var, '\0');) {
            count += var == mark ? 1 : 0;
        }
    }
    return count;
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "runner-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        const auto file = path_ / name;
        std::ofstream(file) << text;
        return file;
    }

private:
    std::filesystem::path path_;
};

}  // namespace suite::testing
