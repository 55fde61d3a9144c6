// Builds of this repository's revisions, for `suite bisect --revisions`:
// each commit exported from git into a folder of its own (the repository's
// own worktree and index are never touched), configured like the release
// preset and built for the programs asked for only, kept in a cache keyed by
// the commit and the build's settings so that a second bisection over the
// same commits builds nothing.
//
// The builder is an interface, so that the search's runs do not depend on
// how a revision becomes a build folder (the build recipes may take this
// over).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace suite {

// A revision's build: its folder, ready for --config / --build-dir, or why
// there is none.
struct RevisionBuild {
    std::string commit;              // full hash
    std::filesystem::path build_dir; // holds suite-manifest.json; empty when it failed
    bool reused = false;             // found built in the cache
    std::filesystem::path log;       // every command's output, in order
    std::string failure;             // empty when built; else what failed and the log's last lines
    double seconds = 0;              // wall time it took
};

class RevisionBuilder {
public:
    virtual ~RevisionBuilder() = default;
    virtual RevisionBuild build(const std::string& commit) = 0;
};

// A commit of the repository, as the bisection names it.
struct Revision {
    std::string commit;   // full hash
    std::string subject;  // its first line, as git gives it (not yet escaped)
};

// GOOD, then every commit after it up to BAD along BAD's first parents, in
// order; GOOD must be an ancestor of BAD. `range` is "GOOD..BAD", each a
// revision git understands. Throws std::runtime_error naming what git said.
std::vector<Revision> revisions_between(const std::filesystem::path& repository, const std::string& range);

// Builds in `cache`/<commit>/ with git and cmake from PATH: the source in
// src/, the build in build/ (Ninja, Release, -O2 -DNDEBUG, the compiler
// `compiler`), only the targets named (the programs measured). The key
// file holds the settings and the compiler's version; a build whose key
// differs, or that never finished, is made again from scratch.
class ExportedRevisionBuilder : public RevisionBuilder {
public:
    ExportedRevisionBuilder(std::filesystem::path repository, std::filesystem::path cache,
                            std::vector<std::string> targets, std::string compiler = "g++");
    RevisionBuild build(const std::string& commit) override;

private:
    std::string key_of(const std::string& commit) const;

    std::filesystem::path repository_;
    std::filesystem::path cache_;
    std::vector<std::string> targets_;
    std::string compiler_;
};

// The default cache: $XDG_CACHE_HOME/suite/revisions, or ~/.cache/suite/revisions.
std::filesystem::path default_revision_cache();

}  // namespace suite
