#include "measure/metadata.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/utsname.h>
#include <unistd.h>

#include "model/number_format.hpp"
#include "model/text_escape.hpp"

namespace suite {

namespace {

std::string cpu_model() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                return utf8_escaped(line.substr(line.find_first_not_of(" \t", colon + 1)));
            }
        }
    }
    return "unknown";
}

}  // namespace

RunSettings machine_facts() {
    utsname u{};
    uname(&u);
    RunSettings facts;
    facts.date_utc = utc_now();
    facts.host = utf8_escaped(u.nodename);  // any bytes may name a host
    facts.cpu_model = cpu_model();
    facts.logical_cpus = sysconf(_SC_NPROCESSORS_ONLN);
    facts.kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
    return facts;
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::optional<SourceCommit> source_commit(Launcher& launcher, const std::string& source_dir) {
    const std::string git = find_on_path("git");
    if (git.empty() || source_dir.empty()) {
        return std::nullopt;
    }
    RunRequest request;
    request.program = git;
    request.timeout_s = 10;
    request.args = {"-C", source_dir, "rev-parse", "HEAD"};
    const RunResult head = launcher.run(request);
    if (!head.exited || head.status != 0 || head.out.empty()) {
        return std::nullopt;
    }
    SourceCommit commit;
    commit.commit = utf8_escaped(head.out.substr(0, head.out.find('\n')));
    request.args = {"-C", source_dir, "status", "--porcelain", "--untracked-files=no"};
    const RunResult status = launcher.run(request);
    commit.dirty = !status.exited || status.status != 0 || !status.out.empty();
    return commit;
}

}  // namespace suite
