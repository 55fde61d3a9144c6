// The SQLite backend of the history store.
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include <sqlite3.h>

#include "model/number_format.hpp"
#include "store/history_sql.hpp"

namespace suite {

namespace {

// Long enough for seven other writers ahead of this one, each recording a
// large merged file; after it a writer gives up, naming the lock.
constexpr int busy_timeout_ms = 120000;
// A reader of a WAL file never waits for a writer; this covers only the
// moment a crashed writer's log is being recovered.
constexpr int reader_timeout_ms = 2000;

// "file:" URI of a path, for opening it immutable: the characters a URI
// gives a meaning to are percent-escaped.
std::string immutable_uri(const std::string& path) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?immutable=1";
}

std::string column_text(sqlite3_stmt* stmt, int column) {
    char buffer[40];
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            // SQLite's own text of a double keeps 15 digits; these round-trip.
            std::snprintf(buffer, sizeof buffer, "%.17g", sqlite3_column_double(stmt, column));
            return buffer;
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return text == nullptr ? "" : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        }
    }
}

class SqliteConnection : public SqlConnection {
public:
    SqliteConnection(const std::string& path, StoreAccess access) : path_(path) {
        if (access == StoreAccess::write) {
            open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            timeout_ms_ = busy_timeout_ms;
            sqlite3_busy_timeout(db_, timeout_ms_);
            query("PRAGMA journal_mode=WAL", {});
            query("PRAGMA foreign_keys=ON", {});
            return;
        }
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) {
            throw std::runtime_error("the history store " + path + " does not exist");
        }
        open(path, SQLITE_OPEN_READONLY);
        timeout_ms_ = reader_timeout_ms;
        sqlite3_busy_timeout(db_, timeout_ms_);
        // A WAL file is read through its -shm index, which a reader may not
        // be able to create on a read-only file or folder: nothing writes
        // there, so it is read as an immutable file.
        if (sqlite3_exec(db_, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            open(immutable_uri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
            sqlite3_busy_timeout(db_, timeout_ms_);
        }
    }
    ~SqliteConnection() override {
        for (auto& entry : statements_) {
            sqlite3_finalize(entry.second);
        }
        sqlite3_close(db_);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void query_each(const std::string& sql, const std::vector<SqlValue>& params, const RowSink& sink) override {
        sqlite3_stmt* stmt = prepared(sql);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const int rc = params[i] ? sqlite3_bind_text(stmt, at, params[i]->data(), static_cast<int>(params[i]->size()),
                                                         SQLITE_TRANSIENT)
                                     : sqlite3_bind_null(stmt, at);
            check(rc);
        }
        int rc = 0;
        SqlRow row;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            row.clear();
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                row.push_back(sqlite3_column_type(stmt, c) == SQLITE_NULL ? SqlValue{} : SqlValue{column_text(stmt, c)});
            }
            try {
                sink(row);
            } catch (...) {
                sqlite3_reset(stmt);
                throw;
            }
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            check(rc);
        }
    }
    SqlDialect dialect() const override { return SqlDialect::sqlite; }
    void begin() override { query("BEGIN IMMEDIATE", {}); }

private:
    void open(const std::string& name, int flags) {
        if (sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw std::runtime_error("cannot open the history store " + path_ + ": " + reason);
        }
    }
    sqlite3_stmt* prepared(const std::string& sql) {
        const auto found = statements_.find(sql);
        if (found != statements_.end()) {
            return found->second;
        }
        sqlite3_stmt* stmt = nullptr;
        check(sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr));
        statements_.emplace(sql, stmt);
        return stmt;
    }
    void check(int rc) const {
        if ((rc & 0xff) == SQLITE_BUSY) {
            throw std::runtime_error("the history store " + path_ + " is busy: another process held its write lock "
                                     "(SQLite's lock on the file) for " + fixed(timeout_ms_ / 1000.0, 0) +
                                     " s; try again when that writer has finished");
        }
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            throw std::runtime_error("history database " + path_ + ": " + sqlite3_errmsg(db_));
        }
    }

    std::string path_;
    int timeout_ms_ = 0;  // how long a statement waits for a lock
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<SqlConnection> open_sqlite(const std::string& path, StoreAccess access) {
    return std::make_unique<SqliteConnection>(path, access);
}

std::string one_line_reason(const std::string& message) {
    std::string line;
    for (char c : message) {
        const bool space = c == '\n' || c == '\t' || c == '\r' || c == ' ';
        if (!space) {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

SqlTransaction::SqlTransaction(SqlConnection& db) : db_(db) { db_.begin(); }

SqlTransaction::~SqlTransaction() {
    if (open_) {
        try {
            db_.query("ROLLBACK", {});
        } catch (const std::exception&) {
            // The connection is gone: the server or SQLite rolls it back itself.
        }
    }
}

void SqlTransaction::commit() {
    db_.query("COMMIT", {});
    open_ = false;
}

}  // namespace suite
