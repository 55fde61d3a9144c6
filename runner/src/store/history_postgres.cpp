// The PostgreSQL backend of the history store: many machines and array
// tasks record into one server at once. Concurrent writers are kept apart
// by the server's transactions and the schema's unique constraints.
#include <memory>
#include <stdexcept>

#include <libpq-fe.h>

#include "store/history_sql.hpp"

namespace suite {

namespace {

// The store's statements use '?'; the server numbers its parameters. Only
// the store's constant text passes through here, never a value.
std::string numbered_parameters(const std::string& sql) {
    std::string out;
    int n = 0;
    for (char c : sql) {
        if (c == '?') {
            out += "$" + std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

// A writer waits this long for a lock another writer holds, then says so.
constexpr const char* lock_timeout = "120s";

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};

class PostgresConnection : public SqlConnection {
public:
    PostgresConnection(const std::string& url, StoreAccess access) : db_(PQconnectdb(url.c_str())) {
        if (db_ == nullptr || PQstatus(db_) != CONNECTION_OK) {
            const std::string reason = db_ ? PQerrorMessage(db_) : "out of memory";
            PQfinish(db_);
            throw std::runtime_error("cannot connect to the history server: " + one_line_reason(reason));
        }
        // libpq prints what the server says outside a statement (such as why
        // it ends the connection) on standard error, raw; it is kept for
        // the error it explains instead.
        PQsetNoticeProcessor(db_, keep_notice, &last_notice_);
        query("SET client_min_messages = warning", {});
        query(access == StoreAccess::read ? "SET default_transaction_read_only = on"
                                          : std::string("SET lock_timeout = '") + lock_timeout + "'",
              {});
    }
    ~PostgresConnection() override { PQfinish(db_); }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    void query_each(const std::string& sql, const std::vector<SqlValue>& params, const RowSink& sink) override {
        std::vector<const char*> values;
        for (const auto& p : params) {
            // The server's text ends at a NUL: a value holding one would be
            // stored cut short, a different name.
            if (p && p->find('\0') != std::string::npos) {
                throw std::runtime_error("history database: a value holds a NUL character, which the server cannot "
                                         "store: " + p->substr(0, p->find('\0')) + "\\0...");
            }
            values.push_back(p ? p->c_str() : nullptr);
        }
        const std::unique_ptr<PGresult, ResultDeleter> result(
            PQexecParams(db_, numbered_parameters(sql).c_str(), static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            if (PQstatus(db_) == CONNECTION_BAD) {
                throw StoreLost("history server: " + failure_reason(result.get()));
            }
            throw std::runtime_error("history server: " + failure_reason(result.get()));
        }
        SqlRow row;
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            row.clear();
            for (int c = 0; c < PQnfields(result.get()); ++c) {
                row.push_back(PQgetisnull(result.get(), r, c) ? SqlValue{} : SqlValue{PQgetvalue(result.get(), r, c)});
            }
            sink(row);
        }
    }
    SqlDialect dialect() const override { return SqlDialect::postgresql; }
    void begin() override { query("BEGIN", {}); }

private:
    // The statement's message, else the connection's (a result is missing,
    // or empty, when the server went away), on one line.
    std::string failure_reason(const PGresult* result) const {
        std::string reason = result != nullptr ? one_line_reason(PQresultErrorMessage(result)) : "";
        if (reason.empty()) {
            reason = one_line_reason(PQerrorMessage(db_));
        }
        if (PQstatus(db_) == CONNECTION_BAD) {
            const std::string why = last_notice_.empty() ? reason : last_notice_ + "; " + reason;
            reason = "the connection was lost: " + (why.empty() ? std::string("no reason given") : why);
        }
        return reason.empty() ? "no reason given" : reason;
    }
    static void keep_notice(void* kept, const char* message) {
        *static_cast<std::string*>(kept) = one_line_reason(message);
    }

    PGconn* db_;
    std::string last_notice_;
};

}  // namespace

std::unique_ptr<SqlConnection> open_postgresql(const std::string& url, StoreAccess access) {
    return std::make_unique<PostgresConnection>(url, access);
}

}  // namespace suite
