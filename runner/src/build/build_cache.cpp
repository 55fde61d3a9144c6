/*
 * Decides where cached builds live, makes and vets that folder, and lists or removes the entries
 * in it. build_cache_dir only works out a path; open_build_cache creates it, checks who could
 * tamper with it and returns its canonical form. Listing and removal take a cache path as given
 * and don't repeat those checks. An entry is a folder named by a 32-digit key, holding an
 * entry.json record and a lock file. The flock on that file, not the recorded state, tells whether
 * a build is running, and removal takes the same lock before it deletes.
 */
#include "build/build_cache.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace suite {

namespace fs = std::filesystem;

// The first usable source wins: the given folder, SUITE_BUILD_CACHE, XDG_CACHE_HOME, then HOME. A
// relative `given` is resolved against the current directory. Nothing is created or checked here.
fs::path build_cache_dir(const std::string& given, const EnvironmentRead& environment) {
    if (!given.empty()) {
        return fs::absolute(given).lexically_normal();
    }
    // A relative value counts as unset, like an empty one, and the next variable is tried;
    // otherwise the cache would move with the working directory.
    const auto absolute_var = [&](const char* name) -> std::string {
        const char* value = environment(name);
        return value != nullptr && value[0] == '/' ? value : "";
    };
    if (const std::string dir = absolute_var("SUITE_BUILD_CACHE"); !dir.empty()) {
        return fs::path(dir).lexically_normal();
    }
    // Unlike SUITE_BUILD_CACHE, which names the cache itself, this is a shared root, so /x becomes
    // /x/suite/builds.
    if (const std::string dir = absolute_var("XDG_CACHE_HOME"); !dir.empty()) {
        return (fs::path(dir) / "suite" / "builds").lexically_normal();
    }
    if (const std::string dir = absolute_var("HOME"); !dir.empty()) {
        return (fs::path(dir) / ".cache" / "suite" / "builds").lexically_normal();
    }
    throw std::runtime_error("no folder for the build cache: HOME is not set; give --build-cache DIR or SUITE_BUILD_CACHE");
}

namespace {

// A folder above the cache: another user who could rename or replace
// something in it could put a cache of theirs in its place.
void check_above(const fs::path& dir, const fs::path& cache) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        throw std::runtime_error("cannot use the build cache " + cache.string() + ": " + dir.string() + ": " +
                                 std::strerror(errno));
    }
    // Root is accepted as owner because / and usually /home belong to it.
    const bool owned = st.st_uid == geteuid() || st.st_uid == 0;
    // The sticky bit excuses a writable folder, since there users can't rename or delete each
    // other's entries: mode 1777 passes, 0775 doesn't.
    const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
    if (!owned || others_write) {
        throw std::runtime_error("the build cache " + cache.string() + " lies in " + dir.string() + ", which " +
                                 (owned ? "others may write into" : "belongs to another user") +
                                 ": they could put builds of theirs in its place; give a folder of your own "
                                 "(--build-cache DIR)");
    }
}

}  // namespace

fs::path open_build_cache(const fs::path& given) {
    const fs::path& cache = given;
    // Each missing folder is made the user's alone; folders that exist are
    // left as they are, only the cache itself is checked.
    fs::path made;
    // For /a/b this tries /, /a and /a/b in turn. EEXIST also comes back when a plain file has the
    // name; the next mkdir or the S_ISDIR check below then fails.
    for (const auto& part : cache) {
        made /= part;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot make the build cache " + cache.string() + ": " + made.string() + ": " +
                                     std::strerror(errno));
        }
    }
    struct stat st {};
    // stat follows links, so a cache that is a link is judged by the folder it points to.
    if (stat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw std::runtime_error("the build cache " + cache.string() + " is not a folder");
    }
    if (st.st_uid != geteuid()) {
        throw std::runtime_error("the build cache " + cache.string() + " belongs to another user (uid " +
                                 std::to_string(st.st_uid) + "): whoever owns it chooses what the runs execute; "
                                 "give a folder of your own (--build-cache DIR)");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw std::runtime_error("the build cache " + cache.string() + " may be written by others: whoever can "
                                 "replace a binary there chooses what the runs execute; chmod go-w it or give "
                                 "another folder (--build-cache DIR)");
    }
    // Links are resolved first, so the folders checked are those that really contain the cache, up
    // to and including the root.
    const fs::path real = fs::canonical(cache);
    for (fs::path above = real.parent_path(); !above.empty(); above = above.parent_path()) {
        check_above(above, cache);
        // The parent of / is / again, so without this break the loop would never end.
        if (above == above.root_path()) {
            break;
        }
    }
    return real;
}

// Digits and lower-case a to f only. This also rules out slashes and "..", so cache / key stays
// directly inside the cache.
bool is_build_key(const std::string& name) {
    return name.size() == 32 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

// An estimate that never throws: an error in the walk ends it with the sum so far, and a file
// whose size can't be read adds 0.
std::uintmax_t folder_bytes(const fs::path& dir) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code size_error;
        // is_regular_file follows links, so links need their own test to keep their targets out of
        // the sum.
        if (it->is_regular_file(size_error) && !it->is_symlink(size_error)) {
            const auto size = it->file_size(size_error);
            bytes += size_error ? 0 : size;
        }
    }
    return bytes;
}

// Whether a build holds the entry's lock now.
bool being_built(const fs::path& dir) {
    const int fd = open((dir / "lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // A shared lock is refused while another process holds the exclusive one, yet two listings at
    // once don't mistake each other for a build. Closing the descriptor releases it.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
}

}  // namespace

// A cache that can't be opened, such as one not made yet, gives an empty list.
std::vector<CachedBuild> list_cached_builds(const fs::path& cache) {
    std::vector<CachedBuild> builds;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(cache, error)) {
        std::error_code kind;
        if (!is_build_key(item.path().filename().string()) || item.is_symlink(kind) || !item.is_directory(kind)) {
            continue;
        }
        std::ifstream in(item.path() / "entry.json");
        CachedBuild b;
        try {
            // A missing or empty entry.json makes parse throw too, so such entries reach the
            // handler below and are still listed under their folder name.
            const auto j = nlohmann::json::parse(in);
            b.record = recipe_record_from_json(j.at("record"));
            b.programs = j.value("programs", std::vector<std::string>());
            b.created = j.value("created", "");
            b.last_used = j.value("last_used", "");
            b.state = j.value("state", "");
        } catch (const std::exception&) {
            b.record.key = item.path().filename().string();  // never finished: no record yet
        }
        // A recorded "building" outlives a killed process, but its lock doesn't. An entry with no
        // record whose lock is held keeps an empty state.
        if ((b.state == "building" || b.state.empty()) && !being_built(item.path())) {
            b.state = "cut short";  // its build was killed, or never wrote its record
        }
        b.dir = item.path();
        b.bytes = folder_bytes(item.path());
        builds.push_back(b);
    }
    // Latest first, compared as text; entries without a last_used come at the end.
    std::sort(builds.begin(), builds.end(),
              [](const CachedBuild& a, const CachedBuild& b) { return a.last_used > b.last_used; });
    return builds;
}

void remove_cached_build(const fs::path& cache, const std::string& key) {
    if (!is_build_key(key)) {
        throw std::runtime_error("'" + key + "' is no key of a cached build (32 hex digits, as `suite builds` lists them)");
    }
    const fs::path dir = cache / key;
    std::error_code error;
    // symlink_status doesn't follow links, so a link named like a key is refused rather than
    // treated as an entry.
    if (fs::symlink_status(dir, error).type() != fs::file_type::directory) {
        throw std::runtime_error("no cached build " + key + " in " + cache.string());
    }
    const fs::path lock = dir / "lock";
    // O_CREAT lets an entry that has no lock file yet be locked as well.
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // LOCK_NB makes removal fail at once instead of waiting for a running build to finish.
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("the cached build " + key + " is in use (being built): not removed");
    }
    // remove_all does not follow links inside, so nothing outside the entry goes.
    fs::remove_all(dir, error);
    // Held until here because the lock belongs to the open descriptor and lasts even after the
    // lock file itself is deleted.
    close(fd);
    if (error) {
        throw std::runtime_error("cannot remove " + dir.string() + ": " + error.message());
    }
}

}  // namespace suite
