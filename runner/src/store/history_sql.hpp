// The one thing the history store needs of a database: statements with
// bound parameters, run in transactions. Two backends give it: an SQLite
// file for one machine and a PostgreSQL server for a team or a cluster. The
// statements are the store's own constant text; every value from outside
// goes in as a parameter.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace suite {

using SqlValue = std::optional<std::string>;  // nothing is NULL
using SqlRow = std::vector<SqlValue>;

enum class SqlDialect { sqlite, postgresql };

// A reader never creates, migrates or locks a store: it opens an existing
// one read-only and is never kept waiting by a writer.
enum class StoreAccess { read, write };

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    // Runs one statement written with '?' for each parameter, in order, and
    // hands each row it returns to `sink` as it comes, every value as text
    // (numbers as they round-trip), so that a large selection is never held
    // twice. Throws std::runtime_error with the database's message.
    using RowSink = std::function<void(const SqlRow&)>;
    virtual void query_each(const std::string& sql, const std::vector<SqlValue>& params, const RowSink& sink) = 0;
    // The same, its rows gathered.
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params) {
        std::vector<SqlRow> rows;
        query_each(sql, params, [&rows](const SqlRow& row) { rows.push_back(row); });
        return rows;
    }
    virtual SqlDialect dialect() const = 0;
    // Starts a transaction that takes the write lock at once (SQLite would
    // otherwise fail a second writer half way instead of waiting).
    virtual void begin() = 0;
};

// An SQLite file. A writer creates it when missing and runs it in WAL mode
// with a bounded wait for the write lock, so that several processes on one
// machine take turns; a reader needs it to exist and reads it read-only (on
// a read-only file or folder, as an immutable file).
std::unique_ptr<SqlConnection> open_sqlite(const std::string& path, StoreAccess access = StoreAccess::write);
// A PostgreSQL server, by its connection URL; a reader's transactions are
// read-only.
std::unique_ptr<SqlConnection> open_postgresql(const std::string& url, StoreAccess access = StoreAccess::write);

// The connection to a server is gone: every statement after it would fail
// the same way, so a command stops at the first.
class StoreLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A database's message as one terminal line: its own line breaks and tabs
// (libpq's messages have both) become spaces, the ends trimmed.
std::string one_line_reason(const std::string& message);

// Rolls back unless committed: a failed or interrupted add records nothing.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection& db);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit();

private:
    SqlConnection& db_;
    bool open_ = true;
};

}  // namespace suite
