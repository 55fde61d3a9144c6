// Several runs' results held together: the one run of a result file, or the
// runs that `suite merge` gathered into one file. Each run keeps its own
// metadata (machine, build, conditions); readers group what they show by
// machine and configuration through the functions here, so that no two
// readers disagree about what "the same machine" or "the same build" means.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/result_model.hpp"

namespace suite {

struct LoadedRun {
    std::string origin;  // the file `suite run` wrote it to, kept through merges
    RunReport report;
};

// "host (CPU model)": two runs on one machine share it.
std::string machine_of(const RunReport& run);

// Which build and environment produced a case's samples: equal for the same
// build run the same way, whatever the file.
nlohmann::json build_identity(const RunReport& run, const CaseResult& result);

// One case result of one run, with the labels every reader shows.
struct Entry {
    const LoadedRun* run = nullptr;
    const CaseResult* result = nullptr;
    const Configuration* config = nullptr;  // null only in a file that does not list its configuration
    std::string machine;
    std::string configuration;  // a label unique among all the runs read together
    std::string key() const { return result->program + "/" + result->case_name; }
};

// Every case result of every run, in order. A configuration is labelled by
// its name when there is one run; with several runs, by the name of the
// file its run came from ("gcc" for gcc.json), followed by ":" and its name
// when that run had several. Labels that would repeat get a number.
std::vector<Entry> entries_of(const std::vector<LoadedRun>& runs);

}  // namespace suite
