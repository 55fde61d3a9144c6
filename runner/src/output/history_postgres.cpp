// The PostgreSQL backend of the history store: many machines and array
// tasks record into one server at once. Concurrent writers are kept apart
// by the server's transactions and the schema's unique constraints.
#include <memory>
#include <stdexcept>

#include <libpq-fe.h>

#include "output/history_sql.hpp"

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

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};

class PostgresConnection : public SqlConnection {
public:
    explicit PostgresConnection(const std::string& url) : db_(PQconnectdb(url.c_str())) {
        if (db_ == nullptr || PQstatus(db_) != CONNECTION_OK) {
            const std::string reason = db_ ? PQerrorMessage(db_) : "out of memory";
            PQfinish(db_);
            throw std::runtime_error("cannot connect to the history server: " + reason);
        }
        query("SET client_min_messages = warning", {});
    }
    ~PostgresConnection() override { PQfinish(db_); }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    void query_each(const std::string& sql, const std::vector<SqlValue>& params, const RowSink& sink) override {
        std::vector<const char*> values;
        for (const auto& p : params) {
            values.push_back(p ? p->c_str() : nullptr);
        }
        const std::unique_ptr<PGresult, ResultDeleter> result(
            PQexecParams(db_, numbered_parameters(sql).c_str(), static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throw std::runtime_error(std::string("history database: ") + PQresultErrorMessage(result.get()));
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
    PGconn* db_;
};

}  // namespace

std::unique_ptr<SqlConnection> open_postgresql(const std::string& url) {
    return std::make_unique<PostgresConnection>(url);
}

}  // namespace suite
