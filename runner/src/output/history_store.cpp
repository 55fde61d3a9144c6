/*
 * Records the runs of result files in an SQL database and reads them back as one flat row per run.
 * open_history picks the backend from the URL, and the store's constructor brings the schema up to
 * date before another method can touch the tables. An add follows the foreign keys, from revision
 * to file to points to runs, inside one transaction, and the hash of the file's bytes keeps the
 * same content from being recorded twice. A selection joins the tables again and turns each row
 * into a StoredRun by column position.
 */
#include "output/history_store.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "model/json_fields.hpp"
#include "model/number_format.hpp"
#include "output/result_set.hpp"

namespace suite {

namespace {

// Each schema version's statements, oldest first; "{id}" is the dialect's
// self-numbering key. A store at version k runs those after k, in one
// transaction, and records the new version.
const std::vector<std::vector<std::string>>& migrations() {
    // Entry v takes a store from version v to v + 1, so a schema change is a new entry at the end
    // together with a higher history_schema_version: a store already past an entry does not run it
    // again. Tables stand before those that reference them.
    static const std::vector<std::vector<std::string>> all{{
        "CREATE TABLE revisions (id {id}, name TEXT NOT NULL UNIQUE, order_key TEXT)",
        "CREATE TABLE files (id {id}, content_hash TEXT NOT NULL UNIQUE, path TEXT NOT NULL, "
        "revision_id BIGINT NOT NULL REFERENCES revisions(id), recorded_utc TEXT NOT NULL, labels TEXT NOT NULL, "
        "metadata TEXT NOT NULL)",
        "CREATE TABLE points (id {id}, file_id BIGINT NOT NULL REFERENCES files(id), run_index INTEGER NOT NULL, "
        "revision_id BIGINT NOT NULL REFERENCES revisions(id), machine TEXT NOT NULL, program TEXT NOT NULL, "
        "case_name TEXT NOT NULL, configuration TEXT NOT NULL, build TEXT NOT NULL, within_tolerance INTEGER NOT NULL, "
        "UNIQUE (file_id, run_index, program, case_name, configuration))",
        "CREATE TABLE runs (point_id BIGINT NOT NULL REFERENCES points(id), round INTEGER NOT NULL, "
        "wall_s DOUBLE PRECISION NOT NULL, user_s DOUBLE PRECISION NOT NULL, sys_s DOUBLE PRECISION NOT NULL, "
        "max_rss_kb BIGINT NOT NULL, instructions BIGINT)",
        "CREATE INDEX points_series ON points (program, case_name, configuration, machine)",
    }};
    return all;
}

// Replaces the first "{id}" alone, which is enough while a statement declares one key; text
// without it, such as the index, passes unchanged.
std::string dialect_text(const std::string& sql, SqlDialect dialect) {
    const std::string id = dialect == SqlDialect::sqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY";
    std::string out = sql;
    const auto at = out.find("{id}");
    return at == std::string::npos ? out : out.replace(at, 4, id);
}

// Seventeen significant digits bring a double back exactly when parsed: 0.1 is sent as
// 0.10000000000000001.
std::string number_text(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// The revision a file is recorded at when none is given: the commit of its
// first configuration's build, else the date it ran.
std::string revision_of(const RunReport& run) {
    if (!run.configurations.empty()) {
        const std::string commit = text_field(run.configurations.front().build, "commit");
        if (!commit.empty()) {
            return commit;
        }
    }
    const std::string date = text_field(run.metadata, "date_utc");
    return date.empty() ? utc_now() : date;
}

std::string labels_json(const std::vector<std::string>& labels, const std::string& control) {
    nlohmann::json object = nlohmann::json::object();
    if (!control.empty()) {
        object["control"] = control;
    }
    // Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c"; a label without
    // one becomes a key with an empty value. A repeated key keeps its last value.
    for (const auto& l : labels) {
        const auto eq = l.find('=');
        object[l.substr(0, eq)] = eq == std::string::npos ? "" : l.substr(eq + 1);
    }
    return object.dump();
}

std::int64_t id_of(const std::vector<SqlRow>& rows) { return std::stoll(*rows.at(0).at(0)); }

std::int64_t revision_id(SqlConnection& db, const std::string& name, const std::string& order_key) {
    const SqlValue key = order_key.empty() ? SqlValue{} : SqlValue{order_key};
    // An insert that meets an existing name returns no id, hence the separate SELECT. The existing
    // row stays as it is: an order key given with a later file of the same revision is not stored.
    db.query("INSERT INTO revisions (name, order_key) VALUES (?, ?) ON CONFLICT (name) DO NOTHING", {name, key});
    return id_of(db.query("SELECT id FROM revisions WHERE name = ?", {name}));
}

// `point` holds the nine values in the order of the INSERT's columns. The id it returns ties each
// sample's row to the point.
void add_point(SqlConnection& db, const std::vector<SqlValue>& point, const CaseResult& result, AddResult& added) {
    const std::int64_t id = id_of(db.query(
        "INSERT INTO points (file_id, run_index, revision_id, machine, program, case_name, configuration, build, "
        "within_tolerance) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        point));
    for (const auto& s : result.samples) {
        db.query("INSERT INTO runs (point_id, round, wall_s, user_s, sys_s, max_rss_kb, instructions) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {std::to_string(id), std::to_string(s.round), number_text(s.wall_s), number_text(s.user_s),
                  number_text(s.sys_s), std::to_string(s.max_rss_kb),
                  s.instructions ? SqlValue{std::to_string(*s.instructions)} : SqlValue{}});
    }
    ++added.points;
    added.runs += result.samples.size();
}

// `index` is the run's place in its file and part of the points' unique key, so two runs of one
// file may hold the same case and configuration. The same pair twice within one run breaks that
// key, and the exception undoes the whole add.
void add_run(SqlConnection& db, std::int64_t file, std::int64_t revision, std::size_t index, const RunReport& run,
             AddResult& added) {
    const std::string machine = text_field(run.metadata, "host");
    for (const auto& r : run.results) {
        // Results that failed verification or have no samples are only counted, so each stored
        // point has at least one run.
        if (!r.verified || r.samples.empty()) {
            ++added.unverified;
            continue;
        }
        const Configuration* c = run.find_configuration(r.configuration);
        const std::string build = c == nullptr ? "{}" : nlohmann::json{{"build", c->build}, {"env", c->env}}.dump();
        add_point(db,
                  {std::to_string(file), std::to_string(index), std::to_string(revision),
                   machine.empty() ? "unknown host" : machine, r.program, r.case_name, r.configuration, build,
                   r.within_tolerance ? "1" : "0"},
                  r, added);
    }
}

// A row of HistoryStore::runs' selection.
StoredRun stored_run(const SqlRow& row) {
    StoredRun r;
    // The positions follow the SELECT list in HistoryStore::runs, and both must change together.
    // Only the order key (2) and the instructions (14) may be NULL; the other columns are declared
    // NOT NULL or are keys, so they are read without a check.
    r.revision_seq = std::stoll(*row[0]);
    r.revision = *row[1];
    r.order_key = row[2].value_or("");
    r.file_id = std::stoll(*row[3]);
    r.run_index = std::stoi(*row[4]);
    r.machine = *row[5];
    r.program = *row[6];
    r.case_name = *row[7];
    r.configuration = *row[8];
    r.round = std::stoi(*row[9]);
    r.wall_s = std::stod(*row[10]);
    r.user_s = std::stod(*row[11]);
    r.sys_s = std::stod(*row[12]);
    r.max_rss_kb = std::stod(*row[13]);
    if (row[14]) {
        r.instructions = std::stod(*row[14]);
    }
    return r;
}

}  // namespace

HistoryLocation parse_history_url(const std::string& url) {
    if (url.empty()) {
        throw std::invalid_argument("the history database is empty: give a path, sqlite:PATH or postgresql://...");
    }
    // rfind from position 0 tests for a prefix. A server URL is kept whole for the client library,
    // "sqlite:a.db" loses its seven-character prefix, and other text is taken as an SQLite path.
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        return {SqlDialect::postgresql, url};
    }
    const std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
    if (path.empty()) {
        throw std::invalid_argument("sqlite: needs a path, e.g. sqlite:suite-history.db");
    }
    return {SqlDialect::sqlite, path};
}

// Two 64-bit FNV-1a style hashes run side by side, the second with another start and each byte
// flipped by 0x5a; the length follows after a dash. Bytes are read as unsigned so that those above
// 127 do not sign-extend. Stored hashes are compared with new ones, so a changed formula would
// make recorded files look new.
std::string content_hash(const std::string& bytes) {
    std::uint64_t a = 14695981039346656037ULL;
    std::uint64_t b = 0x84222325cbf29ce4ULL;
    for (unsigned char c : bytes) {
        a = (a ^ c) * 1099511628211ULL;
        b = (b ^ static_cast<unsigned char>(c ^ 0x5a)) * 1099511628211ULL;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%016llx%016llx-%zu", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b), bytes.size());
    return buffer;
}

HistoryStore::HistoryStore(std::unique_ptr<SqlConnection> db) : db_(std::move(db)) { migrate(); }

// The version is read and raised in the same transaction as the schema statements, so a failure
// leaves the store at its old version. The advisory lock lasts until that transaction ends; a
// second client then reads the version the first one left.
void HistoryStore::migrate() {
    SqlTransaction t(*db_);
    if (db_->dialect() == SqlDialect::postgresql) {
        // Two servers' first users must not both create the tables.
        db_->query("SELECT pg_advisory_xact_lock(2024121724)", {});
    }
    db_->query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {});
    const auto rows = db_->query("SELECT MAX(version) FROM schema_version", {});
    // MAX over an empty table still returns one row, holding NULL, which counts as version 0.
    const int current = rows.empty() || !rows[0][0] ? 0 : std::stoi(*rows[0][0]);
    if (current > history_schema_version) {
        throw std::runtime_error("the history database has schema version " + std::to_string(current) +
                                 ", newer than this runner's " + std::to_string(history_schema_version));
    }
    for (int v = current; v < history_schema_version; ++v) {
        for (const auto& sql : migrations()[static_cast<std::size_t>(v)]) {
            db_->query(dialect_text(sql, db_->dialect()), {});
        }
        db_->query("INSERT INTO schema_version (version) VALUES (?)", {std::to_string(v + 1)});
    }
    t.commit();
}

int HistoryStore::schema_version() {
    return std::stoi(*db_->query("SELECT MAX(version) FROM schema_version", {}).at(0).at(0));
}

// Reading and checking come before the transaction, so a bad file is refused without touching the
// database. A given control must be a configuration of each run in the file.
AddResult HistoryStore::add(const RecordRequest& request) {
    const std::string hash = content_hash(read_text_file(request.path));
    const std::vector<LoadedRun> loaded = read_runs(std::filesystem::path(request.path));
    if (loaded.front().report.metadata.value("incomplete", false)) {
        throw std::runtime_error(request.path + " is the journal of an unfinished run: only finished runs are recorded");
    }
    for (const auto& run : loaded) {
        if (!request.control.empty() && run.report.find_configuration(request.control) == nullptr) {
            throw std::runtime_error(request.path + " has no configuration " + request.control + " (the control)");
        }
    }
    AddResult added;
    added.revision = request.revision.empty() ? revision_of(loaded.front().report) : request.revision;
    SqlTransaction t(*db_);
    const std::int64_t revision = revision_id(*db_, added.revision, request.order_key);
    // RETURNING gives no row when the hash is already there, which tells a duplicate from a new
    // file in one statement, even with several writers. The early return leaves the transaction
    // uncommitted, so a revision row just added for it goes too.
    const auto file = db_->query(
        "INSERT INTO files (content_hash, path, revision_id, recorded_utc, labels, metadata) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (content_hash) DO NOTHING RETURNING id",
        {hash, request.path, std::to_string(revision), utc_now(), labels_json(request.labels, request.control),
         loaded.front().report.metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    if (file.empty()) {
        added.outcome = AddOutcome::already_recorded;
        return added;  // rolled back: nothing of it is new
    }
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        add_run(*db_, id_of(file), revision, i, loaded[i].report, added);
    }
    t.commit();
    return added;
}

// An empty filter becomes NULL and its condition is true for each row; a value is passed twice,
// once for the NULL test and once to compare. The cast gives PostgreSQL a type for the bare
// parameter. With configuration "fast" and control "base" both come back, so that a ratio can be
// formed; without a control that comparison is with NULL and adds nothing. The order keeps a
// point's runs together, by round.
std::vector<StoredRun> HistoryStore::runs(const HistoryFilter& f) {
    const auto given = [](const std::string& s) { return s.empty() ? SqlValue{} : SqlValue{s}; };
    const SqlValue control = given(f.control);
    std::vector<StoredRun> runs;
    db_->query_each(
        "SELECT r.id, r.name, r.order_key, p.file_id, p.run_index, p.machine, p.program, p.case_name, "
        "p.configuration, u.round, u.wall_s, u.user_s, u.sys_s, u.max_rss_kb, u.instructions "
        "FROM points p JOIN revisions r ON r.id = p.revision_id JOIN runs u ON u.point_id = p.id "
        "WHERE (CAST(? AS TEXT) IS NULL OR p.program = ?) AND (CAST(? AS TEXT) IS NULL OR p.case_name = ?) "
        "AND (CAST(? AS TEXT) IS NULL OR p.configuration = ? OR p.configuration = ?) "
        "AND (CAST(? AS TEXT) IS NULL OR p.machine = ?) ORDER BY p.id, u.round",
        {given(f.program), given(f.program), given(f.case_name), given(f.case_name), given(f.configuration),
         given(f.configuration), control, given(f.machine), given(f.machine)},
        [&runs](const SqlRow& row) {
            runs.push_back(stored_run(row));
        });
    return runs;
}

// Opening runs the migrations too, so it may write to the database or throw.
std::unique_ptr<HistoryStore> open_history(const std::string& url) {
    const HistoryLocation at = parse_history_url(url);
    return std::make_unique<HistoryStore>(at.dialect == SqlDialect::sqlite ? open_sqlite(at.target)
                                                                            : open_postgresql(at.target));
}

}  // namespace suite
