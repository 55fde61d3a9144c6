// The history store: result files recorded over time, point by point, in
// an SQLite file or a PostgreSQL server with the same schema and the same
// statements. A recorded file is never half there: each goes in one
// transaction, and a run recorded before (by any file: a copy, a merged
// file, the result file of a resumed run) is skipped, known by what it is.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/history_series.hpp"
#include "store/file_output.hpp"
#include "store/history_sql.hpp"

namespace suite {

// The newest schema; opening a store applies the migrations it lacks.
constexpr int history_schema_version = 2;

// "postgresql://..." or "postgres://..." is a server; "sqlite:PATH" or a
// plain path an SQLite file. Throws std::invalid_argument for an empty one.
struct HistoryLocation {
    SqlDialect dialect = SqlDialect::sqlite;
    std::string target;  // the file's path, or the server's URL
};
HistoryLocation parse_history_url(const std::string& url);
constexpr const char* default_history_path = "suite-history.db";

struct RecordRequest {
    std::string path;
    std::string revision;            // empty: the build's commit, else the run's date
    std::string order_key;           // empty: the order revisions are recorded in
    std::vector<std::string> labels; // K=V
    std::string control;             // a configuration every run of the file must have; empty: none
};

enum class AddOutcome { recorded, already_recorded };
struct AddResult {
    AddOutcome outcome = AddOutcome::recorded;
    std::string revision;
    std::size_t points = 0;          // verified case results recorded
    std::size_t runs = 0;
    std::size_t skipped = 0;         // runs the store held already
    std::size_t unverified = 0;      // case results left out
};

struct HistoryFilter {
    std::string program;
    std::string case_name;
    std::string configuration;
    std::string machine;
    std::string control;             // read as well as the configuration
};

// Hex text of two 64-bit FNV-1a hashes of the bytes (different bases),
// with their count: the identity of a recorded file.
std::string content_hash(const std::string& bytes);

// What identifies one counted run, whatever file it comes in: the machine,
// the run's start and seed (and shard), the configuration with its build,
// the case, and the round (unique within a case, across blocks and merges).
struct RunIdentity {
    std::string machine;
    nlohmann::json metadata;         // the run's: date_utc, shuffle_seed, shard
    std::string configuration;
    std::string build;               // as the store keeps it with the point
    std::string program;
    std::string case_name;
    int round = 0;
};
std::string run_key(const RunIdentity& run);

class HistoryStore {
public:
    // A writer creates the schema or applies the migrations it lacks; a
    // reader needs a store whose schema it can read.
    explicit HistoryStore(std::unique_ptr<SqlConnection> db, StoreAccess access = StoreAccess::write);
    // Records the file's verified results; throws std::runtime_error naming
    // the file when it cannot be read or is no result file.
    AddResult add(const RecordRequest& request);
    std::vector<StoredRun> runs(const HistoryFilter& filter);
    // Every recorded file's path and start, for the points' details.
    RecordedFiles files();
    int schema_version();

private:
    void migrate();
    void check_readable();
    std::unique_ptr<SqlConnection> db_;
};

// Opens the store: to write, created (SQLite) and migrated to the newest
// schema; to read, only an existing one, read-only.
std::unique_ptr<HistoryStore> open_history(const std::string& url, StoreAccess access = StoreAccess::write);

// The store's file, which no output may replace: its path for SQLite, none
// for a server. Throws std::invalid_argument for an empty address.
std::vector<KeptFile> history_files(const std::string& db);

}  // namespace suite
