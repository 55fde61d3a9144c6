#include "output/journal.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "model/json_text.hpp"
#include "model/json_fields.hpp"
#include "output/file_output.hpp"
#include "output/result_file.hpp"

namespace suite {

namespace {

using nlohmann::json;

// A journal's first line and its records, each a complete line: a kill in
// the middle of an append leaves a last line without its newline, which is
// not a record.
struct JournalLines {
    json header;
    std::vector<json> records;
};

std::optional<JournalLines> journal_lines(const std::string& text, const std::string& origin) {
    const auto first_end = text.find('\n');
    JournalLines lines;
    try {
        lines.header = parse_json_text(text.substr(0, first_end), origin);
    } catch (const std::runtime_error&) {
        return std::nullopt;  // no journal; read as any other file, refused with the reader's reason
    }
    if (first_end == std::string::npos || !lines.header.is_object() ||
        lines.header.value("format", json()) != journal_format) {
        return std::nullopt;
    }
    const Field header(lines.header, origin, "line 1");
    if (header["format_version"].integer(1, journal_format_version) != journal_format_version) {
        header["format_version"].fail("not supported");
    }
    header["options"].object_of_any();
    header["run"].object_of_any();
    std::size_t number = 1;
    for (std::size_t start = first_end + 1, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        ++number;
        const std::string where = "line " + std::to_string(number);
        json record = parse_json_text(text.substr(start, end - start), origin + ": " + where);
        const Field field(record, origin, where);
        if (record.contains("block")) {
            field["block"].integer(0, std::int64_t{1} << 30);
        }
        field["position"].integer(0, std::int64_t{1} << 40);
        field["draws"].integer(0, std::int64_t{1} << 40);
        field["elapsed_s"].number(0, true, 1e9);
        field["results"].array();
        lines.records.push_back(std::move(record));
    }
    return lines;
}

// A later block's result of a case adds its runs to the case's result (as
// the run itself adds them), so that the document has each case once.
// An entry that is no case (no object, no lists of samples) is left as it
// is, for the reader to refuse with its reason.
void add_block_result(json& results, const json& r) {
    const auto field = [](const json& j, const char* key) { return j.is_object() ? j.value(key, json()) : json(); };
    for (auto& kept : results) {
        const auto same = [&](const char* key) { return kept.is_object() && field(kept, key) == field(r, key); };
        if (!r.is_object() || !same("program") || !same("case") || !same("configuration")) {
            continue;
        }
        for (const char* list : {"samples", "warmups"}) {
            const json more = field(r, list);
            if (field(kept, list).is_array() && more.is_array()) {
                kept[list].insert(kept[list].end(), more.begin(), more.end());
            }
        }
        if (r.value("verified", json()) != true) {
            kept["verified"] = false;
            kept["failure"] = r.value("failure", json());
            kept.erase("within_tolerance");
            kept.erase("largest_relative_difference");
        }
        kept.erase("summary");  // of the first block's runs alone; readers summarise the samples
        return;
    }
    results.push_back(r);
}

json document_of(const JournalLines& lines) {
    json doc = lines.header["run"];
    json results = json::array();
    double elapsed_s = 0;
    for (const auto& record : lines.records) {
        for (const auto& r : record["results"]) {
            if (record.value("block", 0) == 0) {
                results.push_back(r);
            } else {
                add_block_result(results, r);
            }
        }
        elapsed_s = record["elapsed_s"].get<double>();
    }
    doc["format_version"] = report_format_version;
    doc["metadata"]["incomplete"] = true;
    doc["results"] = std::move(results);
    doc["summary"] = {{"elapsed_s", elapsed_s}};
    return doc;
}

int open_or_fail(const std::filesystem::path& path, int flags) {
    const int fd = open(path.c_str(), flags | O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        cannot_write(path, errno);
    }
    return fd;
}

}  // namespace

std::filesystem::path journal_path(const std::filesystem::path& result_file) {
    return result_file.string() + ".journal";
}

std::optional<json> journal_document(const std::string& text, const std::string& origin) {
    const auto lines = journal_lines(text, origin);
    if (!lines) {
        return std::nullopt;
    }
    return document_of(*lines);
}

// The runner writes a journal's lines compactly, its header first with its
// keys in order, so that its first bytes tell a journal from a result file
// without reading a file that may be neither, or never end. Only a regular
// file is looked at: what is read from a pipe is gone for the reader.
bool starts_as_journal(const std::filesystem::path& path) {
    const std::string start = std::string("{\"format\":\"") + journal_format + "\"";
    std::string head(start.size(), '\0');
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;  // the reader says why
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const ssize_t n = read(fd, head.data(), head.size());
    close(fd);
    return n == static_cast<ssize_t>(head.size()) && head == start;
}

json read_result_document(const std::filesystem::path& path, const JsonTaker& taker) {
    if (starts_as_journal(path)) {
        if (auto doc = journal_document(read_text_file(path), path.string())) {
            return std::move(*doc);
        }
    }
    return read_json_file(path, taker);
}

JournalContents read_journal(const std::filesystem::path& path) {
    const std::string origin = path.string();
    const auto lines = journal_lines(read_text_file(path), origin);
    if (!lines) {
        throw std::runtime_error(origin + ": not a journal of suite run");
    }
    JournalContents contents;
    contents.options = lines->header["options"];
    // Read as the result file it stands for, then each case as one of its own
    // (a later block's line holds that block's runs only).
    contents.run = report_from_json(document_of(*lines), origin);
    contents.run.results.clear();
    contents.run.metadata.erase("incomplete");
    contents.elapsed_s = contents.run.elapsed_s;
    for (const auto& record : lines->records) {
        FinishedCase& c = contents.cases[{record.value("block", 0), record["position"].get<std::size_t>()}];
        c.draws = record["draws"].get<int>();
        c.results = report_from_json(document_of({lines->header, {record}}), origin).results;
    }
    return contents;
}

Journal Journal::start(const std::filesystem::path& path, const json& options, const RunReport& run) {
    Journal journal(path, open_or_fail(path, O_CREAT | O_EXCL));
    RunReport header = run;
    header.results.clear();
    journal.append({{"format", journal_format},
                    {"format_version", journal_format_version},
                    {"options", options},
                    {"run", to_json(header)}});
    // The folder's entry too, so that the journal itself survives a crash.
    const int folder = open(path.has_parent_path() ? path.parent_path().c_str() : ".", O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return journal;
}

Journal Journal::reopen(const std::filesystem::path& path) {
    // Drop a last line cut short by the kill, so that the next record starts a line.
    const std::string text = read_text_file(path);
    Journal journal(path, open_or_fail(path, 0));
    const auto complete = text.rfind('\n') + 1;
    if (complete < text.size() && ftruncate(journal.fd_, static_cast<off_t>(complete)) != 0) {
        cannot_write(path, errno);
    }
    return journal;
}

Journal::Journal(Journal&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }

Journal::~Journal() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void Journal::record(int block, std::size_t position, int draws, double elapsed_s,
                     const std::vector<CaseResult>& results) {
    RunReport one;
    one.results = results;
    append({{"block", block},
            {"position", position}, {"draws", draws}, {"elapsed_s", elapsed_s}, {"results", to_json(one)["results"]}});
}

void Journal::remove() {
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
}

// One write and a sync per line; a write that fails part way is undone, so
// that the journal never holds half a line before a whole one.
void Journal::append(const json& line) {
    const std::string text = json_text(line) + "\n";
    const off_t before = lseek(fd_, 0, SEEK_END);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            if (before >= 0) {
                (void)ftruncate(fd_, before);
            }
            cannot_write(path_, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (fdatasync(fd_) != 0) {
        cannot_write(path_, errno);
    }
}

}  // namespace suite
