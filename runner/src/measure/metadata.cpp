/*
 * Gathers what a result file records about its origin: the machine, the commit of the sources and
 * the revision a user names. Machine facts come from system calls and /proc, while commit facts
 * come from running git, which is first located on PATH. source_commit goes through the caller's
 * Launcher; resolve_recorded_revision starts its git processes directly through run_process.
 * Failures to find git or a commit come back as an empty optional or a RevisionLookup value with a
 * note.
 */
#include "measure/metadata.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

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
        // The entry repeats for each logical processor, so the first match is enough. For "model
        // name\t: X" the text after the colon, less its leading blanks, gives "X". Where the
        // kernel writes no such line, the result is "unknown".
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
    // Zeroed so that the fields read below are empty strings, not garbage, should uname fail.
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
        // An empty PATH element means the current directory: "/bin::/usr/bin" tries "/bin/git",
        // "./git", then "/usr/bin/git".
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
    // The same request is reused, so program and time limit carry over. Untracked files are left
    // out, as build products would otherwise mark the tree dirty.
    request.args = {"-C", source_dir, "status", "--porcelain", "--untracked-files=no"};
    const RunResult status = launcher.run(request);
    // A status call that fails counts as dirty: the sources are called unmodified only when git
    // has said so.
    commit.dirty = !status.exited || status.status != 0 || !status.out.empty();
    return commit;
}

namespace {

bool hex_name(const std::string& name) {
    if (name.size() < 4 || name.size() > 64) {
        return false;  // git abbreviates to 4 at the least; a SHA-256 name is 64
    }
    for (char c : name) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

RunResult git_in(const std::string& git, const std::string& repository, std::vector<std::string> args) {
    RunRequest request;
    request.program = git;
    request.timeout_s = 30;
    request.args = {"-C", repository};
    request.args.insert(request.args.end(), args.begin(), args.end());
    return run_process(request);
}

bool succeeded(const RunResult& r) { return r.exited && r.status == 0; }

// Counts an unterminated last line too: "a\nb" and "a\nb\n" both give 2, and empty text gives 0.
std::size_t line_count(const std::string& text) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        lines += text[at] == '\n' || (at + 1 == text.size()) ? 1 : 0;
    }
    return lines;
}

}  // namespace

// Only a hex name reaches git, lower-cased (git's own spelling), so that no
// name can be taken for an option or a ref expression.
ResolvedRevision resolve_recorded_revision(const std::string& name, const std::string& repository) {
    if (!hex_name(name)) {
        return {RevisionLookup::not_a_hash, name, "revision " + name + " is not a commit hash: recorded as given"};
    }
    std::string hex;
    for (char c : name) {
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string git = find_on_path("git");
    // This probe separates a missing repository from an unknown name, since the later calls would
    // fail in both cases.
    const RunResult found = git.empty() ? RunResult{} : git_in(git, repository, {"rev-parse", "--git-dir"});
    if (git.empty() || !succeeded(found)) {
        // git's own reason: as root in another user's clone it refuses the
        // repository ("dubious ownership"), which is worth knowing.
        const std::string reason = git.empty() ? "git is not installed" : found.err.substr(0, found.err.find('\n'));
        return {RevisionLookup::no_repository, name,
                "revision " + name + ": no git repository at " + repository + " to resolve it in (" +
                    utf8_escaped(reason) + "): recorded as given (--repository DIR names one)"};
    }
    // The ^{commit} suffix makes git follow an annotated tag to its commit and reject a blob or
    // tree. It must precede the count below: git prefers commits here, so a prefix shared by one
    // commit and one blob still resolves.
    const RunResult commit = git_in(git, repository, {"rev-parse", "--verify", "--quiet", hex + "^{commit}"});
    if (succeeded(commit) && hex_name(commit.out.substr(0, commit.out.find('\n')))) {
        const std::string full = commit.out.substr(0, commit.out.find('\n'));
        return {RevisionLookup::resolved, full,
                full == hex ? "" : "revision " + name + " is commit " + full + " in the repository at " + repository};
    }
    // Lists every object with this prefix, of any type. A count of 1 here is an object that is no
    // commit, so it falls through to unknown, as 0 does.
    const RunResult candidates = git_in(git, repository, {"rev-parse", "--disambiguate=" + hex});
    const std::size_t count = succeeded(candidates) ? line_count(candidates.out) : 0;
    if (count > 1) {
        return {RevisionLookup::ambiguous, name,
                "revision " + name + " is ambiguous in the repository at " + repository + ": " +
                    std::to_string(count) + " objects begin with it; give more of the commit"};
    }
    return {RevisionLookup::unknown, name,
            "revision " + name + " is no commit of the repository at " + repository + ": recorded as given"};
}

}  // namespace suite
