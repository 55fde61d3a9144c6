// Shared by the runner's tests: where the built binaries are and a scratch folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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
