// The journal of `suite run --json FILE`: FILE.journal, beside the result
// file, gets one appended and synced line per finished case, so that a run
// killed outright (the out-of-memory killer, a workload manager's time limit)
// keeps every case it finished. The first line describes the run (its
// options, metadata and configurations); `suite run --resume FILE` continues
// from it, and every reader of result files reads a journal as a result file
// holding the finished cases. Every later line carries the digest of the
// first, so that a line of another run, or a first line changed after the
// run started, is refused rather than mixed in. Described in runner/FORMAT.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/result_model.hpp"

namespace suite {

constexpr const char* journal_format = "suite-run-journal";
constexpr int journal_format_version = 2;

std::filesystem::path journal_path(const std::filesystem::path& result_file);

// A case that finished: its results under every configuration, and how many
// round orders it drew, so that a continued run draws the same ones after it.
struct FinishedCase {
    std::vector<CaseResult> results;
    int draws = 0;
    std::size_t line = 0;  // of the journal, for messages
};

struct JournalContents {
    nlohmann::json options;  // as the run was started (see run/resume.hpp)
    RunReport run;           // metadata and configurations; no results
    // By block (0 unless the run repeats in blocks) and the case's position in
    // the selection: a run in blocks records each case once per block.
    std::map<std::pair<int, std::size_t>, FinishedCase> cases;
    double elapsed_s = 0;    // of the run so far
    std::string header_digest;    // that every line of the run carries
    std::uint64_t complete_size = 0;  // bytes up to the end of the last complete line
    std::filesystem::path path;       // of the journal, for messages
};

// Reads a journal to continue its run, a line at a time; a last line cut
// short by a kill is left out. run.metadata["resumed"] counts the times the
// run was continued before. Throws std::runtime_error naming the line that
// does not belong to the run.
JournalContents read_journal(const std::filesystem::path& path);

// The journal as the result file of its finished cases (the blocks of a case
// joined), its metadata marked "incomplete"; nullopt when the file is no
// journal. Read a line at a time, each line's samples turned into the model
// as they are parsed, so that a journal is never held whole.
std::optional<RunReport> read_journal_report(const std::filesystem::path& path);

// Held by the one run that writes a result file and its journal, from before
// the journal is looked at until the result file is written: a second run of
// the same file, fresh or continued, is refused at once. A kernel lock on
// FILE.lock, so that one left by a process that died never blocks; the file
// names its holder (host and process id) for the refusal.
class RunLock {
public:
    // Throws std::runtime_error naming the holder when another run holds it.
    static RunLock take(const std::filesystem::path& result_file);
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    ~RunLock();

private:
    RunLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    void release();

    std::filesystem::path path_;
    int fd_ = -1;
};

class Journal {
public:
    // A new journal; refuses to replace one that exists.
    static Journal start(const std::filesystem::path& path, const nlohmann::json& options, const RunReport& run);
    // A journal to add to, as read_journal found it; the continuation is
    // recorded in it, so that readers count how often the run was continued.
    static Journal reopen(const std::filesystem::path& path, const JournalContents& contents);
    Journal(Journal&& other) noexcept;
    Journal& operator=(Journal&&) = delete;
    ~Journal();

    // Appends the case and syncs it to the disk; throws
    // std::runtime_error "cannot write PATH: <system reason>".
    void record(int block, std::size_t position, int draws, double elapsed_s, const std::vector<CaseResult>& results);
    // Once the result file holds everything.
    void remove();
    const std::filesystem::path& path() const { return path_; }

private:
    Journal(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    void append(const std::string& line);

    std::filesystem::path path_;
    int fd_ = -1;
    std::string header_digest_;
};

}  // namespace suite
