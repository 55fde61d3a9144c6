// The one thing the history store needs of a database: statements with
// bound parameters, run in transactions. Two backends give it: an SQLite
// file for one machine and a PostgreSQL server for a team or a cluster. The
// statements are the store's own constant text; every value from outside
// goes in as a parameter.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace suite {

using SqlValue = std::optional<std::string>;  // nothing is NULL
using SqlRow = std::vector<SqlValue>;

enum class SqlDialect { sqlite, postgresql };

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

// An SQLite file, created when missing, in WAL mode with a busy timeout so
// that several processes on one machine wait for each other.
std::unique_ptr<SqlConnection> open_sqlite(const std::string& path);
// A PostgreSQL server, by its connection URL.
std::unique_ptr<SqlConnection> open_postgresql(const std::string& url);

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
