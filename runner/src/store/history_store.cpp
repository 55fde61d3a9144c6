/*
 * Keeps benchmark results in a database and reads them back as flat rows. Opening a store splits a
 * URL into dialect and target, connects, and then migrates the schema for a writer or just checks
 * its version for a reader. Recording parses and checks a result file first, then writes revision,
 * file, points and runs in one transaction, from the referenced row to the referring one. Two
 * hashes keep repeats out: one of the whole file's bytes, and one of each run's identity, so a
 * resumed or copied file adds just the runs still missing. Queries use '?' placeholders and text
 * values, and the same statements serve SQLite and PostgreSQL.
 */
#include "store/history_store.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "model/digest.hpp"
#include "model/json_fields.hpp"
#include "model/number_format.hpp"
#include "store/result_files.hpp"

namespace suite {

namespace {

// Each schema version's statements, oldest first; "{id}" is the dialect's
// self-numbering key. A store at version k runs those after k, in one
// transaction, and records the new version.
const std::vector<std::vector<std::string>>& migrations() {
    // The outer index is the version a store is at: entry 0 takes an empty store to version 1,
    // entry 1 takes version 1 to 2. migrate indexes this list up to history_schema_version, so the
    // two must grow together. A store already past an entry never runs it again, so a schema
    // change belongs in a new entry, not in an edit of an old one.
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
    }, {
        // Each run's identity (run_key), filled and made unique by
        // identify_recorded_runs.
        "ALTER TABLE runs ADD COLUMN run_key TEXT",
    }};
    return all;
}

// Replaces the first "{id}" alone, which suffices as no statement above holds more than one; a
// statement without it comes back unchanged.
std::string dialect_text(const std::string& sql, SqlDialect dialect) {
    const std::string id = dialect == SqlDialect::sqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY";
    std::string out = sql;
    const auto at = out.find("{id}");
    return at == std::string::npos ? out : out.replace(at, 4, id);
}

// 17 significant digits are enough for a double to survive the trip through text: 0.1 is sent as
// 0.10000000000000001 and read back as the same value.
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
    // An absent date and an empty one are treated alike: both fall back to the present time.
    const std::string date = run.metadata.date_utc.value_or("");
    return date.empty() ? utc_now() : date;
}

std::string labels_json(const std::vector<std::string>& labels, const std::string& control) {
    nlohmann::json object = nlohmann::json::object();
    if (!control.empty()) {
        object["control"] = control;
    }
    // A label splits at its first '=': "a=b=c" gives key "a" with value "b=c", and "nightly" gives
    // key "nightly" with an empty value. Of two labels with one key the later wins, and a label
    // "control=x" likewise replaces the control set above.
    for (const auto& l : labels) {
        const auto eq = l.find('=');
        object[l.substr(0, eq)] = eq == std::string::npos ? "" : l.substr(eq + 1);
    }
    return object.dump();
}

// Expects a first row whose first column is not NULL; with no row, at() throws std::out_of_range.
std::int64_t id_of(const std::vector<SqlRow>& rows) { return std::stoll(*rows.at(0).at(0)); }

// A revision's order is part of every series it is in: a different one for
// a known revision would silently reorder them, so it is refused.
std::int64_t revision_id(SqlConnection& db, const std::string& name, const std::string& order_key) {
    // No order is stored as NULL. A call without an order accepts whatever a known revision has:
    // with "10" recorded, an empty key passes and "11" throws.
    const SqlValue key = order_key.empty() ? SqlValue{} : SqlValue{order_key};
    db.query("INSERT INTO revisions (name, order_key) VALUES (?, ?) ON CONFLICT (name) DO NOTHING", {name, key});
    // The insert does nothing for a known name and would return no row for it, so the id is read
    // separately. For a name just inserted this reads back the caller's own order, and the
    // comparison below passes.
    const auto rows = db.query("SELECT id, order_key FROM revisions WHERE name = ?", {name});
    const std::string known = rows.at(0).at(1).value_or("");
    if (!order_key.empty() && known != order_key) {
        throw std::runtime_error("revision " + name + " is recorded " +
                                 (known.empty() ? std::string("without an order") : "with order " + known) +
                                 ", not --order " + order_key + ": give its order, or none");
    }
    return id_of(rows);
}

// Inserts one run unless the store holds it already; whether it was new.
bool add_sample(SqlConnection& db, std::int64_t point, const Sample& s, const std::string& key) {
    // RETURNING yields a row just when one was inserted, so an empty answer means that the key was
    // there before; the returned round itself is not used. ON CONFLICT (run_key) needs the unique
    // index that identify_recorded_runs creates.
    return !db.query("INSERT INTO runs (point_id, round, wall_s, user_s, sys_s, max_rss_kb, instructions, run_key) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (run_key) DO NOTHING RETURNING round",
                     {std::to_string(point), std::to_string(s.round), number_text(s.wall_s), number_text(s.user_s),
                      number_text(s.sys_s), std::to_string(s.max_rss_kb),
                      s.instructions ? SqlValue{std::to_string(*s.instructions)} : SqlValue{}, key})
                .empty();
}

// The point with the result's runs the store lacks; none when it has them all.
void add_point(SqlConnection& db, const std::vector<SqlValue>& point, RunIdentity identity, const CaseResult& result,
               AddResult& added) {
    // The point goes in before it is known whether any run is new, because the runs refer to its
    // id.
    const std::int64_t id = id_of(db.query(
        "INSERT INTO points (file_id, run_index, revision_id, machine, program, case_name, configuration, build, "
        "within_tolerance) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        point));
    std::size_t fresh = 0;
    for (const auto& s : result.samples) {
        // The samples of one result share the rest of their identity, so the round alone is
        // changed from one key to the next.
        identity.round = s.round;
        fresh += add_sample(db, id, s, run_key(identity)) ? 1 : 0;
    }
    // With five samples of which two are known, fresh is 3: the point stays, runs grows by 3 and
    // skipped by 2. With all five known the point would be empty, so it is taken out again.
    if (fresh == 0) {
        db.query("DELETE FROM points WHERE id = ?", {std::to_string(id)});
    } else {
        ++added.points;
    }
    added.runs += fresh;
    added.skipped += result.samples.size() - fresh;
}

void add_run(SqlConnection& db, std::int64_t file, std::int64_t revision, std::size_t index, const RunReport& run,
             AddResult& added) {
    const std::string machine = run.metadata.host.value_or("");
    for (const auto& r : run.results) {
        // A result that failed verification or has no samples leaves no row behind, just a count
        // for the caller to report.
        if (!r.verified || r.samples.empty()) {
            ++added.unverified;
            continue;
        }
        const Configuration* c = run.find_configuration(r.configuration);
        const std::string build = c == nullptr ? "{}" : nlohmann::json{{"build", c->build}, {"env", c->env}}.dump();
        // The host and build texts go both into the point's columns and into the run's identity.
        // identify_recorded_runs rebuilds keys from those columns, so the two must stay the same
        // text, or a run would get a different key when its file is added again.
        const std::string host = machine.empty() ? "unknown host" : machine;
        add_point(db,
                  {std::to_string(file), std::to_string(index), std::to_string(revision), host, r.program,
                   r.case_name, r.configuration, build, r.within_tolerance ? "1" : "0"},
                  {host, settings_json(run.metadata), r.configuration, build, r.program, r.case_name, 0}, r, added);
    }
}

// Gives the runs of a store of schema 1 their identity. A run recorded
// twice there (by a copy of a file, or a resumed run's result file) is kept
// once: the later copy is removed, and a point left without runs with it.
// The later runs of a merged file stay without one: only the first run's
// metadata was kept, so their start and seed are not known.
void identify_recorded_runs(SqlConnection& db) {
    struct Recorded {
        std::string point, round, key;
    };
    // The rows are gathered before anything is changed, so that no update touches the table while
    // SQLite is still stepping through the selection. Ordering by point id makes the earliest
    // recorded copy the one that is kept.
    std::vector<Recorded> recorded;
    db.query_each(
        "SELECT u.point_id, u.round, p.run_index, p.machine, p.program, p.case_name, p.configuration, p.build, "
        "f.metadata FROM runs u JOIN points p ON p.id = u.point_id JOIN files f ON f.id = p.file_id "
        "ORDER BY p.id, u.round",
        {}, [&recorded](const SqlRow& r) {
            if (*r[2] == "0") {
                // Metadata that does not parse gives a discarded value instead of an exception;
                // run_key then treats its fields as missing.
                const RunIdentity run{*r[3], nlohmann::json::parse(*r[8], nullptr, false), *r[6], *r[7], *r[4],
                                      *r[5], std::stoi(*r[1])};
                recorded.push_back({*r[0], *r[1], run_key(run)});
            }
        });
    std::set<std::string> seen;
    for (const auto& r : recorded) {
        if (seen.insert(r.key).second) {
            db.query("UPDATE runs SET run_key = ? WHERE point_id = ? AND round = ?", {r.key, r.point, r.round});
        } else {
            db.query("DELETE FROM runs WHERE point_id = ? AND round = ?", {r.point, r.round});
        }
    }
    // Runs after the loop, when the duplicates are gone and a point that lost its last run can be
    // told from the others.
    db.query("DELETE FROM points WHERE NOT EXISTS (SELECT 1 FROM runs u WHERE u.point_id = points.id)", {});
    // Built last, since a unique index cannot be created over duplicates. Runs left without a key
    // are no obstacle: both databases let a unique index hold many NULLs. A new store has no runs
    // to identify and passes through here for this index alone.
    db.query("CREATE UNIQUE INDEX runs_identity ON runs (run_key)", {});
}

// The store compares names exactly; a NUL would end one early on a server
// (and in most readers), so a name holding one is refused, not cut.
void refuse_nul_names(const std::string& path, const RunReport& run) {
    // The build and the metadata need no such check: they are stored as JSON text, where a NUL is
    // written as an escape.
    const auto check = [&path](const char* what, const std::string& name) {
        if (name.find('\0') == std::string::npos) {
            return;
        }
        std::string shown;  // as JSON writes it: a message is C text, which a NUL would end
        for (char c : name) {
            shown += c == '\0' ? std::string("\\u0000") : std::string(1, c);
        }
        throw std::runtime_error(path + ": the " + what + " '" + shown +
                                 "' holds a NUL character; names with one are not recorded");
    };
    check("host", run.metadata.host.value_or(""));
    for (const auto& c : run.configurations) {
        check("configuration", c.name);
    }
    for (const auto& r : run.results) {
        check("program", r.program);
        check("case", r.case_name);
        check("configuration", r.configuration);
    }
}

// Counts what add_run would have offered to the store, with unverified results left out, for a
// file that is recognised as a whole and so never reaches add_run.
std::size_t counted_runs(const std::vector<LoadedRun>& loaded) {
    std::size_t runs = 0;
    for (const auto& run : loaded) {
        for (const auto& r : run.report.results) {
            runs += r.verified ? r.samples.size() : 0;
        }
    }
    return runs;
}

// A row of HistoryStore::runs' selection.
StoredRun stored_run(const SqlRow& row) {
    // The positions follow the column order of the SELECT in HistoryStore::runs, so the two must
    // change together. Order and instructions are the columns that may be NULL; the others are
    // dereferenced unchecked because the schema declares them NOT NULL or makes them keys.
    StoredRun r;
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
    // rfind with position 0 matches at the start alone, so a path that merely contains such a
    // scheme remains a path. The URL is passed on whole, as libpq parses it itself.
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        return {SqlDialect::postgresql, url};
    }
    // "sqlite:a.db" and "a.db" name the same store; a bare "sqlite:" leaves an empty path and is
    // refused below.
    const std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
    if (path.empty()) {
        throw std::invalid_argument("sqlite: needs a path, e.g. sqlite:suite-history.db");
    }
    return {SqlDialect::sqlite, path};
}

// Joins two digests of the same bytes, taken with different parameters, and the length, so a
// 120-byte input ends in "-120". Stored file hashes and run keys both come from here: a change to
// this form would make known files and runs look new.
std::string content_hash(const std::string& bytes) {
    return hex64(fnv1a(bytes)) + hex64(fnv1a(bytes, 0x84222325cbf29ce4u, 0x5a)) + "-" + std::to_string(bytes.size());
}

// Identifies a run by where, when and how it ran, not by its measurements or its file's path, so a
// copy of a result file gives the same keys. The parts are hashed as a JSON array, which keeps
// neighbours apart: "ab","c" and "a","bc" differ. Their order is part of every stored key.
std::string run_key(const RunIdentity& run) {
    const auto field = [&run](const char* name) {
        // The field is looked up before it is read because the const operator[] must not be given
        // a missing key. A missing field counts as null.
        return run.metadata.is_object() && run.metadata.contains(name) ? run.metadata[name] : nlohmann::json();
    };
    const nlohmann::json parts{run.machine,  field("date_utc"), field("shuffle_seed"), field("shard"),
                               run.configuration, run.build, run.program, run.case_name, run.round};
    return content_hash(parts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

HistoryStore::HistoryStore(std::unique_ptr<SqlConnection> db, StoreAccess access) : db_(std::move(db)) {
    if (access == StoreAccess::write) {
        migrate();
    } else {
        check_readable();
    }
}

// Reading needs no migration (schema 2 only adds what writers use), but a
// store at all, and none newer than this runner.
void HistoryStore::check_readable() {
    int current = 0;
    // A database without the version table makes the query itself throw, and an empty table makes
    // schema_version throw; both are reported as there being no store. The version comparison
    // stays outside the try, so its message is not wrapped.
    try {
        current = schema_version();
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("no history store there: ") + e.what());
    }
    if (current > history_schema_version) {
        throw std::runtime_error("the history database has schema version " + std::to_string(current) +
                                 ", newer than this runner's " + std::to_string(history_schema_version));
    }
}

void HistoryStore::migrate() {
    // The transaction opens before the version is read. On SQLite it takes the write lock at once,
    // so a second process waits here and then finds the schema already up to date.
    SqlTransaction t(*db_);
    if (db_->dialect() == SqlDialect::postgresql) {
        // Two servers' first users must not both create the tables.
        db_->query("SELECT pg_advisory_xact_lock(2024121724)", {});
    }
    db_->query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", {});
    // MAX over an empty table is one row holding NULL, which counts as version 0. Each upgrade
    // adds a row instead of changing one, hence the maximum.
    const auto rows = db_->query("SELECT MAX(version) FROM schema_version", {});
    const int current = rows.empty() || !rows[0][0] ? 0 : std::stoi(*rows[0][0]);
    if (current > history_schema_version) {
        throw std::runtime_error("the history database has schema version " + std::to_string(current) +
                                 ", newer than this runner's " + std::to_string(history_schema_version));
    }
    for (int v = current; v < history_schema_version; ++v) {
        for (const auto& sql : migrations()[static_cast<std::size_t>(v)]) {
            db_->query(dialect_text(sql, db_->dialect()), {});
        }
        // Must follow the version's statements, which add the run_key column it fills. A store at
        // version 1 runs entry 1, has its runs identified and then gets a row with 2; a throw at
        // any step rolls all of it back.
        if (v + 1 == 2) {
            identify_recorded_runs(*db_);
        }
        db_->query("INSERT INTO schema_version (version) VALUES (?)", {std::to_string(v + 1)});
    }
    t.commit();
}

int HistoryStore::schema_version() {
    const auto rows = db_->query("SELECT MAX(version) FROM schema_version", {});
    if (rows.empty() || !rows[0][0]) {
        throw std::runtime_error("its schema was never created");
    }
    return std::stoi(*rows[0][0]);
}

AddResult HistoryStore::add(const RecordRequest& request) {
    // Reading, parsing and the checks come before the transaction, so the write lock is not held
    // meanwhile and a refused file leaves the database untouched.
    const std::string hash = content_hash(read_text_file(request.path));
    const std::vector<LoadedRun> loaded = read_runs(std::filesystem::path(request.path));
    if (loaded.front().report.metadata.incomplete.value_or(false)) {
        throw std::runtime_error(request.path + " is the journal of an unfinished run: only finished runs are recorded");
    }
    // The control has to be present in all runs of a merged file, not just in the first.
    for (const auto& run : loaded) {
        if (!request.control.empty() && run.report.find_configuration(request.control) == nullptr) {
            throw std::runtime_error(request.path + " has no configuration " + request.control + " (the control)");
        }
        refuse_nul_names(request.path, run.report);
    }
    AddResult added;
    added.revision = request.revision.empty() ? revision_of(loaded.front().report) : request.revision;
    if (added.revision.find('\0') != std::string::npos) {
        throw std::runtime_error(request.path + ": its build's commit holds a NUL character: give --revision");
    }
    SqlTransaction t(*db_);
    const std::int64_t revision = revision_id(*db_, added.revision, request.order_key);
    const auto file = db_->query(
        "INSERT INTO files (content_hash, path, revision_id, recorded_utc, labels, metadata) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (content_hash) DO NOTHING RETURNING id",
        {hash, request.path, std::to_string(revision), utc_now(), labels_json(request.labels, request.control),
         settings_json(loaded.front().report.metadata).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
    // No returned id means that these exact bytes were recorded before. Leaving without a commit
    // also undoes the revision inserted above, so adding a known file under a new revision name
    // does not leave that name behind.
    if (file.empty()) {
        added.outcome = AddOutcome::already_recorded;
        added.skipped = counted_runs(loaded);
        return added;  // rolled back: nothing of it is new
    }
    // The position in the file becomes run_index; 0 marks the first run, whose metadata is the one
    // stored with the file.
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        add_run(*db_, id_of(file), revision, i, loaded[i].report, added);
    }
    // Reached by a file whose bytes are new but whose runs are all known, such as a reformatted
    // copy. A file with nothing but unverified results has skipped at 0 as well, so it is
    // committed, with a file row and no points.
    if (added.runs == 0 && added.skipped > 0) {
        added.outcome = AddOutcome::already_recorded;
        return added;  // rolled back: every run of it was recorded before
    }
    t.commit();
    return added;
}

std::vector<StoredRun> HistoryStore::runs(const HistoryFilter& f) {
    // An empty filter field becomes NULL, which makes its condition true for all rows.
    const auto given = [](const std::string& s) { return s.empty() ? SqlValue{} : SqlValue{s}; };
    const SqlValue control = given(f.control);
    std::vector<StoredRun> runs;
    // Placeholders are positional, so a value used twice is passed twice. The casts give
    // PostgreSQL a type for a parameter that is merely tested for NULL. With configuration "fast"
    // and control "base" both are selected; without a configuration the control has no effect, and
    // an empty control matches nothing extra.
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

RecordedFiles HistoryStore::files() {
    RecordedFiles files;
    db_->query_each("SELECT id, path, metadata FROM files", {}, [&files](const SqlRow& row) {
        const nlohmann::json metadata = nlohmann::json::parse(row[2].value_or(""), nullptr, false);
        // Metadata that is not an object gets the end iterator, and so ends up with an empty date,
        // as does a missing date or one that is not a string.
        const auto date = metadata.is_object() ? metadata.find("date_utc") : metadata.end();
        files[std::stoll(*row[0])] = {*row[1], date != metadata.end() && date->is_string() ? date->get<std::string>()
                                                                                             : std::string()};
    });
    return files;
}

std::unique_ptr<HistoryStore> open_history(const std::string& url, StoreAccess access) {
    const HistoryLocation at = parse_history_url(url);
    // The access is applied twice: to the connection, which opens read-only for a reader, and to
    // the store, which then checks the schema instead of migrating it.
    return std::make_unique<HistoryStore>(
        at.dialect == SqlDialect::sqlite ? open_sqlite(at.target, access) : open_postgresql(at.target, access),
        access);
}

std::vector<KeptFile> history_files(const std::string& db) {
    const HistoryLocation store = parse_history_url(db);
    // A server's store is no file that an output could replace, so there is nothing to protect.
    // For SQLite the path has its "sqlite:" prefix removed, so that it can be compared with output
    // paths.
    if (store.dialect != SqlDialect::sqlite) {
        return {};
    }
    return {{store.target, KeptRole::history_store}};
}

}  // namespace suite
