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

// The first executable of that name on PATH, or an empty string.
std::string find_on_path(const std::string& name);

}  // namespace suite
