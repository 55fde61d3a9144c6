#include "store/journal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/digest.hpp"
#include "model/json_fields.hpp"
#include "model/json_text.hpp"
#include "model/run_blocks.hpp"
#include "store/file_output.hpp"
#include "store/result_file.hpp"

namespace suite {

namespace {

using nlohmann::json;

// Every later line carries the digest of the journal's first line: a line
// appended from another run, or a first line edited after the run started,
// no longer matches.
std::string digest_of(const std::string& line) { return hex64(fnv1a(line)); }

// Two runs started alike in the same second still get first lines of their own.
std::string random_run_id() {
    std::random_device device;
    return hex64((std::uint64_t{device()} << 32) ^ device());
}

// A journal a line at a time, so that it is never held whole: only complete
// lines, a last one without its newline (a kill in the middle of an append)
// left out.
class LineReader {
public:
    explicit LineReader(const std::filesystem::path& path) : in_(path, std::ios::binary), origin_(path.string()) {
        std::error_code error;
        if (!in_ || !std::filesystem::is_regular_file(path, error)) {
            throw std::runtime_error("cannot read " + origin_ + (in_ ? ": not a regular file" : ": " + std::string(std::strerror(errno))));
        }
        if (std::filesystem::file_size(path, error) > max_json_bytes && !error) {
            throw std::runtime_error(origin_ + ": larger than " + std::to_string(max_json_bytes) + " bytes");
        }
    }
    bool next(std::string& line) {
        if (!std::getline(in_, line) || in_.eof()) {
            if (in_.bad()) {
                throw std::runtime_error("cannot read " + origin_);
            }
            return false;
        }
        ++number_;
        complete_size_ += line.size() + 1;
        return true;
    }
    std::size_t number() const { return number_; }
    std::uint64_t complete_size() const { return complete_size_; }
    std::string where() const { return origin_ + ": line " + std::to_string(number_); }

private:
    std::ifstream in_;
    std::string origin_;
    std::size_t number_ = 0;
    std::uint64_t complete_size_ = 0;
};

// How many counted runs a result of a finished case holds: the run's runs,
// and the most that --min-time or --precision let it reach, shared among its
// blocks as the run shares them (model/run_blocks.hpp).
struct SampleLimits {
    int runs = 0;
    int max_runs = 0;
    int blocks = 1;
    bool adaptive = false;
};

SampleLimits limits_of(const Field& metadata) {
    SampleLimits l;
    l.runs = static_cast<int>(metadata["runs"].integer(0, 1 << 30));
    l.max_runs = metadata.has("max_runs") ? static_cast<int>(metadata["max_runs"].integer(l.runs, 1 << 30)) : l.runs;
    l.blocks = metadata.has("blocks") ? static_cast<int>(metadata["blocks"].integer(1, std::max(1, l.runs))) : 1;
    l.adaptive = (metadata.has("precision") && !metadata["precision"].value().is_null()) ||
                 (metadata.has("min_time_s") && metadata["min_time_s"].number(0, true, 1e9) > 0);
    return l;
}

// The journal's first line: the run as it started.
struct Header {
    json options;
    json run;             // a result file's document without results
    std::string digest;   // what every later line carries
    int version = 0;
    SampleLimits limits;
};

// Nothing when the line is no journal's first line: the file is then read
// as any other, and refused with that reader's reason.
std::optional<Header> header_of(const std::string& line, const std::string& origin) {
    json j;
    try {
        j = parse_json_text(line, origin + ": line 1");
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    if (!j.is_object() || j.value("format", json()) != journal_format) {
        return std::nullopt;
    }
    const Field header(j, origin + ": line 1");
    Header h;
    h.version = static_cast<int>(header["format_version"].integer(1, journal_format_version));
    h.options = header["options"].object_of_any();
    h.run = header["run"].object_of_any();
    if (h.version >= 2) {
        header["run_id"].nonempty_string();
    }
    h.limits = limits_of(header["run"]["metadata"]);
    h.digest = digest_of(line);
    return h;
}

// A finished case as one line of the journal holds it.
struct JournalCase {
    int block = 0;
    std::size_t position = 0;
    int draws = 0;
    std::size_t line = 0;
    std::vector<CaseResult> results;
};

// Its results hold the samples a finished case of the run has in that block.
void check_samples(const std::vector<CaseResult>& results, int block, const SampleLimits& l, const Field& line,
                   const std::string& where) {
    if (block >= l.blocks) {
        line["block"].fail("the run has " + std::to_string(l.blocks) + " block(s), numbered from 0");
    }
    const int least = block_share(l.runs, l.blocks, block);
    const int most = l.adaptive ? std::max(least, block_share(l.max_runs, l.blocks, block)) : least;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto n = static_cast<int>(results[i].samples.size());
        if (n > most || (results[i].verified && n < least)) {
            const std::string allowed = !results[i].verified ? "at most " + std::to_string(most)
                                        : least < most ? "from " + std::to_string(least) + " to " + std::to_string(most)
                                                       : std::to_string(least);
            throw std::runtime_error(where + ": results[" + std::to_string(i) + "] holds " + std::to_string(n) + " counted runs, where a " +
                      (results[i].verified ? "verified" : "failed") + " case of this run holds " + allowed +
                      (l.blocks > 1 ? " in block " + std::to_string(block) : "") +
                      " (its metadata: runs " + std::to_string(l.runs) + ", max_runs " + std::to_string(l.max_runs) +
                      ", blocks " + std::to_string(l.blocks) + ")");
        }
    }
}

// One result per configuration of the run, in its order, all of one case.
void check_configurations(const std::vector<CaseResult>& results, const RunReport& run, const Field& line) {
    bool same = results.size() == run.configurations.size();
    for (std::size_t i = 0; same && i < results.size(); ++i) {
        same = results[i].configuration == run.configurations[i].name && results[i].program == results[0].program &&
               results[i].case_name == results[0].case_name;
    }
    if (!same) {
        line["results"].fail("a finished case holds one result per configuration of the run, in its order");
    }
}

// Reads the journal's lines after the first, each checked against the
// header, the cases handed to `take` as they are read. A case that a line
// repeats byte for byte is taken once; another line for its block and
// position is refused, naming both lines.
class LineParser {
public:
    LineParser(const std::filesystem::path& path, Header header)
        : origin_(path.string()), header_(std::move(header)) {
        shell_ = {{"format", report_format}, {"format_version", report_format_version}, {"metadata", json::object()},
                  {"summary", json::object()}, {"results", json::array()}};
        shell_["configurations"] = header_.run.value("configurations", json::array());
        if (header_.run.contains("control")) {
            shell_["control"] = header_.run["control"];
        }
        json start = header_.run;
        start["format_version"] = report_format_version;
        start["results"] = json::array();
        run_ = report_from_json(start, origin_ + ": line 1: run");
    }

    void read(LineReader& lines, const std::function<void(JournalCase&&)>& take);

    const Header& header() const { return header_; }
    const RunReport& run() const { return run_; }
    // What the lines read say of the run as a whole: how many times it was
    // continued, and its time so far.
    void add_totals(RunReport& run) const {
        if (continuations_ > 0) {
            run.metadata.resumed = run.metadata.resumed.value_or(0) + continuations_;
        }
        run.elapsed_s = elapsed_s_;
    }

private:
    void check_run(const Field& line) const;
    std::string where_of(std::size_t line) const { return origin_ + ": line " + std::to_string(line); }
    JournalCase case_of(json& record, const Field& line, std::size_t number, TakenSamples& taken);
    bool first_time(const JournalCase& c, const std::string& text);

    std::string origin_;
    Header header_;
    RunReport run_;     // metadata and configurations
    json shell_;        // a result file for one line's results, to read them as a result file's
    int continuations_ = 0;
    double elapsed_s_ = 0;
    std::map<std::pair<int, std::size_t>, std::pair<std::size_t, std::uint64_t>> seen_;  // line and digest
};

void LineParser::check_run(const Field& line) const {
    if (header_.version < 2) {
        return;  // written before lines named their run
    }
    const std::string digest = line["header_digest"].string();
    if (digest != header_.digest) {
        line["header_digest"].fail("this line belongs to another run (" + digest + ", where line 1's digest is " +
                                   header_.digest + "), or line 1 was changed after the run started");
    }
}

JournalCase LineParser::case_of(json& record, const Field& line, std::size_t number, TakenSamples& taken) {
    JournalCase c;
    c.line = number;
    c.block = record.contains("block") ? static_cast<int>(line["block"].integer(0, std::int64_t{1} << 30)) : 0;
    c.position = static_cast<std::size_t>(line["position"].integer(0, std::int64_t{1} << 40));
    c.draws = static_cast<int>(line["draws"].integer(0, std::int64_t{1} << 30));
    elapsed_s_ = line["elapsed_s"].number(0, true, 1e9);
    line["results"].array();
    shell_["results"] = std::move(record["results"]);
    c.results = report_from_json(shell_, where_of(c.line), &taken).results;
    check_configurations(c.results, run_, line);
    check_samples(c.results, c.block, header_.limits, line, where_of(c.line));
    return c;
}

bool LineParser::first_time(const JournalCase& c, const std::string& text) {
    const std::uint64_t digest = fnv1a(text);
    const auto [it, fresh] = seen_.try_emplace({c.block, c.position}, c.line, digest);
    if (!fresh && it->second.second != digest) {
        throw std::runtime_error(where_of(c.line) + ": block " + std::to_string(c.block) +
                                 ", position " + std::to_string(c.position) + " is on line " +
                                 std::to_string(it->second.first) + " too, with other results");
    }
    return fresh;
}

void LineParser::read(LineReader& lines, const std::function<void(JournalCase&&)>& take) {
    std::string text;
    while (lines.next(text)) {
        SampleCollector samples(lines.where());
        samples.taker()({JsonStep{false, 0, "format"}}, report_format);  // the line's results are a result file's
        json record = parse_json_text(text, lines.where(), samples.taker());
        const Field line(record, lines.where());
        line.object_of_any();
        check_run(line);
        if (record.contains("continued")) {
            line["continued"].boolean();
            ++continuations_;
            continue;
        }
        JournalCase c = case_of(record, line, lines.number(), *samples.of_run(0));
        if (first_time(c, text)) {
            take(std::move(c));
        }
    }
}

// The journal's first line; nothing when the file is no journal.
std::optional<Header> first_line(LineReader& lines, const std::filesystem::path& path) {
    std::string text;
    if (!lines.next(text)) {
        return std::nullopt;
    }
    return header_of(text, path.string());
}

// A later block of a case adds its runs to those of the blocks before, and
// its failure.
void add_block(std::vector<CaseResult>& kept, std::size_t first, const std::vector<CaseResult>& later) {
    for (std::size_t i = 0; i < later.size(); ++i) {
        add_block_runs(kept[first + i], later[i], true);
    }
}

// The cases of the journal joined into one result per case and
// configuration, each case once whatever its blocks.
class JoinedCases {
public:
    JoinedCases(RunReport& report, std::string origin) : report_(report), origin_(std::move(origin)) {}

    void add(JournalCase&& c) {
        const std::string name = c.results[0].program + "/" + c.results[0].case_name;
        const auto [at, first] = first_result_.try_emplace(c.position, report_.results.size());
        const auto [named, fresh] = position_of_.try_emplace(name, c.position);
        if (named->second != c.position || (!first && !fresh && report_.results[at->second].program + "/" +
                                                                        report_.results[at->second].case_name != name)) {
            throw std::runtime_error(origin_ + ": line " + std::to_string(c.line) + ": " + name + " at position " +
                                     std::to_string(c.position) + " is another case than the earlier lines say");
        }
        if (!first) {
            add_block(report_.results, at->second, c.results);
            return;
        }
        for (auto& r : c.results) {
            report_.results.push_back(std::move(r));
        }
    }

private:
    RunReport& report_;
    std::string origin_;
    std::map<std::size_t, std::size_t> first_result_;    // by position: its first result in the report
    std::map<std::string, std::size_t> position_of_;     // by "program/case"
};

int open_or_fail(const std::filesystem::path& path, int flags) {
    const int fd = open(path.c_str(), flags | O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        cannot_write(path, errno);
    }
    return fd;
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

}  // namespace

std::filesystem::path journal_path(const std::filesystem::path& result_file) {
    return result_file.string() + ".journal";
}

std::optional<RunReport> read_journal_report(const std::filesystem::path& path) {
    if (!starts_as_journal(path)) {
        return std::nullopt;
    }
    LineReader lines(path);
    auto header = first_line(lines, path);
    if (!header) {
        return std::nullopt;
    }
    LineParser parser(path, std::move(*header));
    RunReport report = parser.run();
    JoinedCases joined(report, path.string());
    parser.read(lines, [&](JournalCase&& c) { joined.add(std::move(c)); });
    report.metadata.incomplete = true;
    parser.add_totals(report);
    return report;
}

JournalContents read_journal(const std::filesystem::path& path) {
    LineReader lines(path);
    auto header = first_line(lines, path);
    if (!header) {
        throw std::runtime_error(path.string() + ": not a journal of suite run");
    }
    if (header->version < 2) {
        throw std::runtime_error(path.string() + " was written by an older runner (journal format version 1), whose "
                                 "lines do not say which run they belong to: suite export reads its finished cases");
    }
    LineParser parser(path, std::move(*header));
    JournalContents contents;
    parser.read(lines, [&](JournalCase&& c) {
        contents.cases[{c.block, c.position}] = {std::move(c.results), c.draws, c.line};
    });
    contents.options = parser.header().options;
    contents.header_digest = parser.header().digest;
    contents.run = parser.run();
    parser.add_totals(contents.run);
    contents.elapsed_s = contents.run.elapsed_s;
    contents.complete_size = lines.complete_size();
    contents.path = path;
    return contents;
}

Journal Journal::start(const std::filesystem::path& path, const json& options, const RunReport& run) {
    Journal journal(path, open_or_fail(path, O_CREAT | O_EXCL));
    RunReport header = run;
    header.results.clear();
    const std::string first = json_text(json{{"format", journal_format},
                                             {"format_version", journal_format_version},
                                             {"options", options},
                                             {"run", to_json(header)},
                                             {"run_id", random_run_id()}});
    journal.header_digest_ = digest_of(first);
    journal.append(first);
    // The folder's entry too, so that the journal itself survives a crash.
    const int folder = open(path.has_parent_path() ? path.parent_path().c_str() : ".", O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return journal;
}

Journal Journal::reopen(const std::filesystem::path& path, const JournalContents& contents) {
    Journal journal(path, open_or_fail(path, 0));
    journal.header_digest_ = contents.header_digest;
    // Drop a last line cut short by the kill, so that the next record starts a line.
    struct stat info {};
    if (fstat(journal.fd_, &info) != 0 ||
        (static_cast<std::uint64_t>(info.st_size) > contents.complete_size &&
         ftruncate(journal.fd_, static_cast<off_t>(contents.complete_size)) != 0)) {
        cannot_write(path, errno);
    }
    journal.append(json_text(json{{"continued", true}, {"header_digest", journal.header_digest_}}));
    return journal;
}

Journal::Journal(Journal&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), header_digest_(std::move(other.header_digest_)) {
    other.fd_ = -1;
}

Journal::~Journal() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void Journal::record(int block, std::size_t position, int draws, double elapsed_s,
                     const std::vector<CaseResult>& results) {
    RunReport one;
    one.results = results;
    append(json_text(json{{"block", block},
                          {"position", position},
                          {"draws", draws},
                          {"elapsed_s", elapsed_s},
                          {"header_digest", header_digest_},
                          {"results", to_json(one)["results"]}}));
}

void Journal::remove() {
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
}

// One write and a sync per line; a write that fails part way is undone, so
// that the journal never holds half a line before a whole one.
void Journal::append(const std::string& line) {
    const std::string text = line + "\n";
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

namespace {

bool same_file(int fd, const std::filesystem::path& path) {
    struct stat held {}, named {};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// " (process 1234 on host h)" as the holder wrote it in the lock file;
// nothing when it has not yet.
std::string holder_of(int fd) {
    char text[300] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    const std::string record(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    const auto space = record.rfind(' ');
    if (space == std::string::npos || record.empty() || record.back() != '\n') {
        return "";
    }
    return " (process " + record.substr(space + 1, record.size() - space - 2) + " on host " + record.substr(0, space) + ")";
}

}  // namespace

RunLock RunLock::take(const std::filesystem::path& result_file) {
    const std::filesystem::path path = result_file.string() + ".lock";
    // A run letting go removes the file; one that opened it just before then
    // holds a lock on a file no longer there, and tries again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            cannot_write(path, errno);
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const std::string holder = holder_of(fd);
            close(fd);
            if (error != EWOULDBLOCK) {
                cannot_write(path, error);
            }
            throw std::runtime_error(result_file.string() + " is being written by another suite run" + holder +
                                     ": wait for it to end, or stop it");
        }
        if (same_file(fd, path)) {
            char host[256] = {};
            gethostname(host, sizeof host - 1);
            // Only for the message of a run refused: a holder that cannot be
            // named still holds the lock.
            const std::string record = std::string(host) + " " + std::to_string(getpid()) + "\n";
            if (ftruncate(fd, 0) == 0) {
                (void)!pwrite(fd, record.data(), record.size(), 0);
            }
            return RunLock(path, fd);
        }
        close(fd);
    }
    throw std::runtime_error("cannot lock " + path.string() + ": it keeps being replaced");
}

RunLock::RunLock(RunLock&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RunLock::~RunLock() { release(); }

// Removed while still held, so that no run takes the lock of a file that is gone.
void RunLock::release() {
    if (fd_ < 0) {
        return;
    }
    if (same_file(fd_, path_)) {
        unlink(path_.c_str());
    }
    close(fd_);
    fd_ = -1;
}

}  // namespace suite
