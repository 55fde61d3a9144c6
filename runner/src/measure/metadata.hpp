// Facts about the machine and the sources that a result file records, so
// that two result files can be told apart and compared fairly.
#pragma once

#include <optional>
#include <string>

#include "measure/process.hpp"
#include "model/run_settings.hpp"

namespace suite {

// Settings with only date_utc (ISO 8601), host, cpu_model, logical_cpus and
// kernel.
RunSettings machine_facts();

struct SourceCommit {
    std::string commit;
    bool dirty = false;  // tracked files differ from the commit
};

// The commit checked out in source_dir, through `git -C <source_dir>`;
// nothing when git or the repository is missing.
std::optional<SourceCommit> source_commit(Launcher& launcher, const std::string& source_dir);

// What a revision name given to `history add` stands for. A name that looks
// like an abbreviated commit (4 to 64 hex digits) is looked up in the
// repository, so that `git rev-parse --short HEAD` and `run --history`'s
// full hash name one revision; any other name is kept as given.
enum class RevisionLookup {
    resolved,       // a commit of the repository: `name` is its full hash
    ambiguous,      // the start of more than one object there: refused
    unknown,        // hex, but no commit of the repository: kept as given
    no_repository,  // no repository (or no git) to look in: kept as given
    not_a_hash,     // not a commit's name: kept as given
};
struct ResolvedRevision {
    RevisionLookup lookup = RevisionLookup::not_a_hash;
    std::string name;  // what to record
    std::string note;  // for the user: what was done, and why
};
ResolvedRevision resolve_recorded_revision(const std::string& name, const std::string& repository);

// The first executable of that name on PATH, or an empty string.
std::string find_on_path(const std::string& name);

}  // namespace suite
