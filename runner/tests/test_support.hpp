// Shared by the runner's tests: where the built binaries are and a scratch folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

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
        // A process that ends while it is read fails the read (ESRCH), which
        // the stream library throws: it is gone, so it does not count.
        try {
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
        } catch (const std::ios_base::failure&) {
            continue;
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

// A build folder whose manifest lists fake programs, each with a table of
// one case "main" of the sizes given that runs the fake with `args` and
// expects `out`.
struct FakeProgram {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::string path = fake_program;
    std::vector<std::string> sizes = {"test"};
};

// In the folder `build` (made if missing), as the build of the sources in `source_dir`.
inline void write_fake_build(const std::filesystem::path& build, const std::vector<FakeProgram>& programs,
                             const std::string& source_dir = "") {
    std::filesystem::create_directories(build);
    auto write = [&](const std::string& name, const nlohmann::json& doc) {
        std::ofstream(build / name) << doc.dump();
        return (build / name).string();
    };
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : programs) {
        const nlohmann::json table = {
            {"program", p.name},
            {"cases",
             {{{"name", "main"}, {"args", p.args}, {"stdout", p.out}, {"timeout", 60}, {"sizes", p.sizes}}}}};
        list.push_back({{"name", p.name}, {"path", p.path}, {"table", write(p.name + ".json", table)}});
    }
    write("suite-manifest.json", {{"manifest_version", 1}, {"source_dir", source_dir}, {"build_dir", build.string()},
                                  {"compiler", "fake 1.0"}, {"build_type", "Release"}, {"flags", "-O2"},
                                  {"sanitized", false}, {"programs", list}});
}

inline void write_fake_build(const TempDir& dir, const std::vector<FakeProgram>& programs) {
    write_fake_build(dir.path(), programs);
}

// The suite command started in a process group of its own (as a terminal's
// job), its output streams going to files; for tests that stop it part way.
inline pid_t spawn_suite(std::vector<std::string> args, const std::filesystem::path& out_path,
                         const std::filesystem::path& err_path, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), suite_binary);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env_text = merged_environment(env);
    std::vector<char*> envp;
    for (auto& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// Headless Chromium on a page on disk, in a profile folder of its own, with
// the flags that keep it off the network (the machines that test have none,
// and its background connections would only be refused).
inline RunResult headless_chromium(const std::string& chromium, const std::filesystem::path& profile,
                                   const std::filesystem::path& page, const std::vector<std::string>& extra) {
    RunRequest r;
    r.program = chromium;
    r.args = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--hide-scrollbars", "--user-data-dir=" + profile.string()};
    r.args.insert(r.args.end(), extra.begin(), extra.end());
    r.args.push_back("file://" + page.string());
    r.timeout_s = 120;
    return run_process(r);
}

// Words separated by single spaces, whatever the line breaks and indents.
inline std::string words_of(const std::string& text) {
    std::istringstream in(text);
    std::string words;
    for (std::string word; in >> word;) {
        words += (words.empty() ? "" : " ") + word;
    }
    return words;
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines of a program's output, without their line breaks.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace suite::testing
