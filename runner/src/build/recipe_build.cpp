#include "build/recipe_build.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "build/build_cache.hpp"
#include "build/command.hpp"
#include "measure/metadata.hpp"
#include "model/digest.hpp"
#include "model/number_format.hpp"
#include "model/text_escape.hpp"
#include "plan/configuration.hpp"
#include "plan/manifest.hpp"
#include "store/file_output.hpp"

namespace suite {

namespace fs = std::filesystem;

BuildFailed::BuildFailed(const std::string& what, fs::path log, std::string tail)
    : std::runtime_error(what), log_(std::move(log)), tail_(std::move(tail)) {}

namespace {

// Raised when the way this builder configures a build changes (its CMake
// options), so that no build made the old way is taken for a new one.
constexpr const char* builder_version = "suite-recipe-build-1";

void add_field(std::string& text, const std::string& field) { text += std::to_string(field.size()) + ":" + field; }

// Two independent 64-bit digests side by side, 32 hex digits: a chance
// collision of two builds' keys would run the wrong binaries unnoticed.
std::string wide_digest(const std::string& text) {
    return hex64(fnv1a(text)) + hex64(fnv1a(text, 0x84222325cbf29ce4u, 0x5a));
}

}  // namespace

std::string build_key(const BuildIdentity& id) {
    std::string text;
    for (const std::string* field : {&id.source_tree, &id.compiler_path, &id.compiler_real_path, &id.compiler_version,
                                     &id.cxxflags, &id.ldflags, &id.build_type, &id.linker_version}) {
        add_field(text, *field);
    }
    add_field(text, builder_version);
    return wide_digest(text);
}

namespace {

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string git_output(const std::string& repository, std::vector<std::string> args, const std::string& what) {
    args.insert(args.begin(), {"git", "-C", repository});
    return command_output(Command{args, "", "", {}}, what);
}

struct Compiler {
    std::string path;
    std::string real_path;
    std::string version;
    std::string linker_version;
};

// The linker's --version, as the compiler names it (-print-prog-name=ld);
// empty when it cannot tell. A -fuse-ld= among the flags is in the key anyway.
std::string linker_version(const std::string& compiler) {
    try {
        std::string ld = first_line(command_output(Command{{compiler, "-print-prog-name=ld"}, "", "", {}}, "ld"));
        ld = ld.find('/') == std::string::npos ? find_on_path(ld) : ld;
        return ld.empty() ? "" : command_output(Command{{ld, "--version"}, "", "", {}}, ld + " --version");
    } catch (const std::runtime_error&) {
        return "";
    }
}

// The compiler as CMake gets it (a name found on PATH, a path made
// absolute) and through its links, with its version: the same name can
// mean another compiler tomorrow.
Compiler resolve_compiler(const std::string& cxx, const std::string& label) {
    Compiler c;
    c.path = cxx.find('/') != std::string::npos ? fs::absolute(cxx).lexically_normal().string() : find_on_path(cxx);
    if (c.path.empty() || access(c.path.c_str(), X_OK) != 0) {
        throw std::invalid_argument(label + ": no compiler '" + cxx + "'" +
                                    (cxx.find('/') != std::string::npos ? "" : " on PATH"));
    }
    std::error_code error;
    c.real_path = fs::canonical(c.path, error).string();
    try {
        c.version = command_output(Command{{c.path, "--version"}, "", "", {}}, c.path + " --version");
    } catch (const std::runtime_error& e) {
        throw std::invalid_argument(label + ": " + e.what());
    }
    c.linker_version = linker_version(c.path);
    return c;
}

// The files of the working tree that `git add -A` would commit: those
// tracked, as they are on disk, and new ones that .gitignore does not
// leave out (a new source file is part of the build before its commit).
std::vector<std::string> tracked_files(const std::string& top) {
    const std::string listed =
        git_output(top, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}, "git ls-files in " + top);
    std::set<std::string> unique;
    std::vector<std::string> files;
    std::size_t at = 0;
    for (auto end = listed.find('\0'); end != std::string::npos; at = end + 1, end = listed.find('\0', at)) {
        const std::string path = listed.substr(at, end - at);
        if (unique.insert(path).second) {
            files.push_back(path);
        }
    }
    return files;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string worktree_digest(const std::string& top) {
    std::string text;
    for (const auto& file : tracked_files(top)) {
        const fs::path path = fs::path(top) / file;
        struct stat st {};
        add_field(text, file);
        if (lstat(path.c_str(), &st) != 0) {
            add_field(text, "deleted");
        } else if (S_ISLNK(st.st_mode)) {
            add_field(text, "link");
            add_field(text, fs::read_symlink(path).string());
        } else {
            add_field(text, (st.st_mode & S_IXUSR) != 0 ? "executable" : "file");
            add_field(text, read_bytes(path));
        }
    }
    return "worktree-" + wide_digest(text);
}

using Source = SourceIdentity;

}  // namespace

// A clean working tree is its commit, so that it shares the commit's build.
SourceIdentity source_identity(const std::string& repository, const std::string& revision) {
    SourceIdentity s;
    s.top = first_line(git_output(repository, {"rev-parse", "--show-toplevel"}, "git rev-parse in " + repository));
    if (revision.empty()) {
        const std::string changes =
            git_output(s.top, {"status", "--porcelain", "--untracked-files=normal"}, "git status in " + s.top);
        if (!changes.empty()) {
            s.tree = worktree_digest(s.top);
            return s;
        }
    }
    const SourceRevision rev = resolve_revision(s.top, revision.empty() ? "HEAD" : revision);
    s.commit = rev.commit;
    s.tree = rev.tree;
    return s;
}

SourceRevision resolve_revision(const std::string& repository, const std::string& revision) {
    if (revision.empty() || revision.front() == '-') {
        throw std::invalid_argument("'" + utf8_escaped(revision) + "' is no revision");
    }
    SourceRevision r;
    try {
        r.commit = first_line(git_output(repository, {"rev-parse", "--verify", "--quiet", revision + "^{commit}"},
                                         "git rev-parse " + revision));
        r.tree = first_line(git_output(repository, {"rev-parse", "--verify", "--quiet", r.commit + "^{tree}"},
                                       "git rev-parse " + r.commit));
    } catch (const std::runtime_error&) {
        throw std::invalid_argument("no commit '" + utf8_escaped(revision) + "' in " + repository);
    }
    return r;
}

namespace {

// An exclusive lock on the entry, waited for: a second build of the same
// recipe then finds the first one's build.
class EntryLock {
public:
    EntryLock(const fs::path& dir, BuildObserver& observer, const std::string& label) {
        const fs::path path = dir / "lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
        }
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            observer.note(label + ": waiting for another build of the same recipe in " + dir.string());
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~EntryLock() { close(fd_); }
    EntryLock(const EntryLock&) = delete;
    EntryLock& operator=(const EntryLock&) = delete;

private:
    int fd_ = -1;
};

void make_private_dir(const fs::path& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot make " + dir.string() + ": " + std::strerror(errno));
    }
}

// The entry's record, empty when there is none yet.
nlohmann::json read_entry(const fs::path& dir) {
    std::ifstream in(dir / "entry.json");
    if (!in) {
        return nlohmann::json::object();
    }
    try {
        return nlohmann::json::parse(in);
    } catch (const std::exception&) {
        return nlohmann::json::object();
    }
}

// A build step's log and its last lines: the log keeps every build made in
// the entry; the tail is this step's alone.
class BuildLog {
public:
    explicit BuildLog(fs::path path) : path_(std::move(path)) {
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
        }
    }
    ~BuildLog() { close(fd_); }
    BuildLog(const BuildLog&) = delete;
    BuildLog& operator=(const BuildLog&) = delete;

    void line(const std::string& text) {
        const std::string l = text + "\n";
        (void)!write(fd_, l.data(), l.size());
        tail_.push_back(text);
        if (tail_.size() > kept_lines) {
            tail_.pop_front();
        }
    }
    void start(const std::vector<std::string>& argv) {
        tail_.clear();
        line("=== " + utc_now() + ": " + joined(argv, " "));
    }
    std::string tail() const {
        std::string text;
        for (const auto& l : tail_) {
            text += "  " + l + "\n";
        }
        return text;
    }
    const fs::path& path() const { return path_; }

private:
    static constexpr std::size_t kept_lines = 25;
    fs::path path_;
    int fd_ = -1;
    std::deque<std::string> tail_;
};

// Ninja's status lines start "[N/M]": they are the build's progress.
void run_step(const Command& c, BuildLog& log, BuildObserver& observer, const std::string& label,
              const std::string& step) {
    log.start(c.argv);
    const CommandResult r = run_command(
        c,
        [&](const std::string& line) {
            log.line(line);
            if (!line.empty() && line.front() == '[') {
                observer.update(label + ": " + terminal_line(truncated(line, 100)));
            }
        },
        false);
    if (!r.ok()) {
        const std::string why = r.started ? r.describe() : "could not start: " + r.output;
        log.line("=== " + step + " failed: " + why);
        throw BuildFailed(label + ": " + step + " failed (" + why + "); the last lines of its log:\n" +
                              terminal_text(log.tail()) + "the whole log: " + log.path().string(),
                          log.path(), log.tail());
    }
}

// The sources, copied clean into src/ once: a commit through git archive,
// the working tree file by file. A copy cut short is made again.
void copy_sources(const Source& source, const fs::path& dir, BuildLog& log, BuildObserver& observer,
                  const std::string& label) {
    const fs::path src = dir / "src";
    if (fs::exists(src / "CMakeLists.txt")) {
        return;
    }
    const fs::path partial = dir / "src.partial";
    fs::remove_all(partial);
    fs::remove_all(src);
    make_private_dir(partial);
    if (!source.commit.empty()) {
        const fs::path tar = dir / "src.tar";
        fs::remove(tar);
        run_step(Command{{"git", "-C", source.top, "archive", "--format=tar", "-o", tar.string(), source.commit}, "", "", {}},
                 log, observer, label, "git archive");
        run_step(Command{{"tar", "-xf", tar.string(), "-C", partial.string()}, "", "", {}}, log, observer, label,
                 "unpacking the sources");
        fs::remove(tar);
    } else {
        for (const auto& file : tracked_files(source.top)) {
            const fs::path from = fs::path(source.top) / file, to = partial / file;
            std::error_code missing;
            if (fs::symlink_status(from, missing).type() == fs::file_type::not_found) {
                continue;
            }
            fs::create_directories(to.parent_path());
            fs::copy(from, to, fs::copy_options::copy_symlinks);
        }
    }
    fs::rename(partial, src);
}

std::vector<std::string> configure_command(const BuildRecipe& e, const Compiler& compiler, const fs::path& dir) {
    std::string type_upper = e.build_type;
    std::transform(type_upper.begin(), type_upper.end(), type_upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The recipe's flags are the build type's whole flags: CMake's own for
    // the type (-O3 for Release) would otherwise come after them and win.
    // Warnings do not fail the build: another compiler warns of other
    // things, and a warning changes no binary.
    return {"cmake",
            "-S", (dir / "src").string(),
            "-B", (dir / "build").string(),
            "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=" + e.build_type,
            "-DCMAKE_CXX_COMPILER=" + compiler.path,
            "-DCMAKE_CXX_FLAGS=",
            "-DCMAKE_CXX_FLAGS_" + type_upper + "=" + e.cxxflags + " " + build_type_flags(e.build_type),
            "-DCMAKE_EXE_LINKER_FLAGS=" + e.ldflags,
            "-DSUITE_WERROR=OFF"};
}

// Every program of the build's manifest, for a request of all.
std::vector<std::string> all_programs(const fs::path& build_dir) {
    std::vector<std::string> names;
    for (const auto& p : load_manifest(build_dir).programs) {
        names.push_back(p.name);
    }
    return names;
}

bool has_all(const nlohmann::json& entry, const std::vector<std::string>& programs) {
    const auto built = entry.value("programs", std::vector<std::string>());
    return !programs.empty() && std::all_of(programs.begin(), programs.end(), [&](const std::string& p) {
        return std::find(built.begin(), built.end(), p) != built.end();
    });
}

void write_entry(const fs::path& dir, nlohmann::json entry) {
    entry["last_used"] = utc_now();
    if (!entry.contains("created")) {
        entry["created"] = entry["last_used"];
    }
    write_file_atomically(dir / "entry.json", entry.dump(2) + "\n");
}

// The results the case tables expect need contraction off, which the
// project's CMake adds after every flag; a revision whose CMake did not
// (or a repository that is not the suite's) is refused before compiling.
void check_contraction_off(const fs::path& build_dir, BuildLog& log, const std::string& label) {
    const std::string flags = load_manifest(build_dir).flags;
    // The last -ffp-contract= is the one the compiler takes.
    const auto last = flags.rfind("-ffp-contract=");
    if (last == std::string::npos || flags.compare(last, 17, "-ffp-contract=off") != 0) {
        const std::string why = "its build does not keep -ffp-contract=off (its flags: " + flags + ")";
        log.line("=== refused: " + why);
        throw BuildFailed(label + ": " + why + "; the whole log: " + log.path().string(), log.path(), log.tail());
    }
}

// The sources copied, configured once, and the programs built; returns the programs.
std::vector<std::string> configure_and_build(const RecipeBuildRequest& request, const BuildRecipe& e,
                                             const Compiler& compiler, const Source& source, const fs::path& dir,
                                             BuildObserver& observer) {
    const fs::path build_dir = dir / "build";
    BuildLog log(dir / "build.log");
    copy_sources(source, dir, log, observer, request.label);
    if (!fs::exists(build_dir / "build.ninja")) {
        run_step(Command{configure_command(e, compiler, dir), "", "", {"CXX", "CXXFLAGS", "LDFLAGS", "CPPFLAGS"}}, log,
                 observer, request.label, "configuring");
    }
    check_contraction_off(build_dir, log, request.label);
    std::vector<std::string> programs = request.programs.empty() ? all_programs(build_dir) : request.programs;
    std::vector<std::string> argv{"cmake", "--build", build_dir.string()};
    if (request.jobs > 0) {
        argv.insert(argv.end(), {"--parallel", std::to_string(request.jobs)});
    }
    argv.emplace_back("--target");
    argv.insert(argv.end(), programs.begin(), programs.end());
    run_step(Command{argv, "", "", {}}, log, observer, request.label, "building");
    return programs;
}

}  // namespace

RecipeBuild build_recipe(const RecipeBuildRequest& request, BuildObserver& observer) {
    const std::string& label = request.label;
    check_recipe(request.recipe, label);
    const BuildRecipe e = effective_recipe(request.recipe);
    const Compiler compiler = resolve_compiler(e.cxx, label);
    const std::string repository = e.repository.empty() ? request.default_repository : e.repository;
    if (repository.empty()) {
        throw std::invalid_argument(label + ": no repository to build (give build.repo=DIR)");
    }
    Source source;
    try {
        source = source_identity(repository, e.revision);
    } catch (const std::runtime_error& err) {
        throw std::invalid_argument(label + ": " + err.what());
    }
    const std::string flags = e.cxxflags + " " + build_type_flags(e.build_type);
    const BuildIdentity identity{source.tree, compiler.path,  compiler.real_path, compiler.version,
                                 flags,       e.ldflags,      e.build_type,       compiler.linker_version};
    RecipeBuild built;
    built.record = {request.recipe, compiler.path, first_line(compiler.version), source.commit, source.tree,
                    build_key(identity)};
    const fs::path dir = open_build_cache(request.cache) / built.record.key;
    make_private_dir(dir);
    const EntryLock lock(dir, observer, label);
    built.build_dir = dir / "build";
    built.log = dir / "build.log";
    nlohmann::json entry = read_entry(dir);
    if (has_all(entry, request.programs) && fs::exists(built.build_dir / "suite-manifest.json")) {
        built.reused = true;
        observer.note(label + ": cached build " + built.build_dir.string() + " reused (" + recipe_summary(request.recipe) + ")");
        write_entry(dir, entry);
        return built;
    }
    const std::string what = source.commit.empty() ? "the working tree with its changes" : "commit " + source.commit.substr(0, 12);
    observer.note(label + ": building " + recipe_summary(request.recipe) + " (" + what + ") in " + built.build_dir.string());
    // Recorded before the build, so that `suite builds` shows what a build
    // that failed or was cut short was of.
    entry["record"] = recipe_record_json(built.record);
    entry["state"] = "building";
    write_entry(dir, entry);
    std::vector<std::string> programs;
    try {
        programs = configure_and_build(request, e, compiler, source, dir, observer);
    } catch (const BuildFailed&) {
        entry["state"] = "failed";
        write_entry(dir, entry);
        throw;
    }
    entry["state"] = "ready";
    std::vector<std::string> ready = entry.value("programs", std::vector<std::string>());
    for (const auto& p : programs) {
        if (std::find(ready.begin(), ready.end(), p) == ready.end()) {
            ready.push_back(p);
        }
    }
    entry["programs"] = ready;
    write_entry(dir, entry);
    return built;
}

}  // namespace suite
