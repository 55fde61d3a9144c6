// The journal of `suite run --json FILE`: FILE.journal, beside the result
// file, gets one appended and synced line per finished case, so that a run
// killed outright (the out-of-memory killer, a workload manager's time limit)
// keeps every case it finished. The first line describes the run (its
// options, metadata and configurations); `suite run --resume FILE` continues
// from it, and every reader of result files reads a journal as a result file
// holding the finished cases. Described in runner/FORMAT.md.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_fields.hpp"

#include "model/result_model.hpp"

namespace suite {

constexpr const char* journal_format = "suite-run-journal";
constexpr int journal_format_version = 1;

std::filesystem::path journal_path(const std::filesystem::path& result_file);

// A case that finished: its results under every configuration, and how many
// round orders it drew, so that a continued run draws the same ones after it.
struct FinishedCase {
    std::vector<CaseResult> results;
    int draws = 0;
};

struct JournalContents {
    nlohmann::json options;  // as the run was started (see cli/resume.hpp)
    RunReport run;           // metadata and configurations; no results
    // By block (0 unless the run repeats in blocks) and the case's position in
    // the selection: a run in blocks records each case once per block.
    std::map<std::pair<int, std::size_t>, FinishedCase> cases;
    double elapsed_s = 0;    // of the run so far
};

// Reads a journal; a last line cut short by a kill is left out.
JournalContents read_journal(const std::filesystem::path& path);

// The document of a result file holding the journal's finished cases, its
// metadata marked "incomplete"; nullopt when `text` is no journal.
std::optional<nlohmann::json> journal_document(const std::string& text, const std::string& origin);

// A result file or a journal, as the document of a result file. A result
// file is read as a stream, its samples offered to the taker as it goes (see
// read_json_file); a journal, whose lines are each a document of their own,
// is read whole.
nlohmann::json read_result_document(const std::filesystem::path& path, const JsonTaker& taker = {});

class Journal {
public:
    // A new journal; refuses to replace one that exists.
    static Journal start(const std::filesystem::path& path, const nlohmann::json& options, const RunReport& run);
    // A journal to add to, as read_journal found it.
    static Journal reopen(const std::filesystem::path& path);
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
    void append(const nlohmann::json& line);

    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace suite
