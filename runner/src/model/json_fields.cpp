/*
 * Turns JSON input into checked values, with limits on size and nesting applied while reading. A
 * file's bytes pass through BoundedFileBuffer to the parser, which reports each step to
 * PlaceTracker; the tracker knows the current place and offers finished values to the taker. The
 * resulting document is then read through Field, which carries the file name and path along so
 * that a refusal can say where it happened. Files that a document names take a stricter route,
 * which first resolves the path within a folder and then accepts regular files alone. Refusals are
 * thrown as std::runtime_error.
 */
#include "model/json_fields.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <streambuf>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/json_text.hpp"
#include "model/text_escape.hpp"

namespace suite {

namespace {

using nlohmann::json;

// A short rendering of an offending value for a message.
std::string shown(const json& value) {
    std::string text = json_text(value);
    // The cut leaves room for the dots: 60 characters stay whole, 61 become 57 plus "...", which
    // is 60 again.
    if (character_count(text) > 60) {
        text = truncated(text, 57) + "...";
    }
    return text;
}

// Whole numbers without a fraction: "604800", not "604800.0".
std::string number_text(double value) {
    // The bound keeps the cast to long long in range and exact; infinity fails it and NaN fails
    // the first test, so both go to json_text, as 0.5 does.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    return json_text(json(value));
}

// What a path that is not a regular file names, for a refusal.
std::string file_kind(mode_t mode) {
    return S_ISDIR(mode)    ? "folder"
           : S_ISFIFO(mode) ? "FIFO"
           : S_ISCHR(mode)  ? "character device"
           : S_ISBLK(mode)  ? "block device"
           : S_ISSOCK(mode) ? "socket"
                            : "special file";
}

// A limit that is a multiple of 2^20 is given in MiB, others in bytes: 3145728 reads "3 MiB", 1000
// reads "1000 bytes".
std::string larger_than(const std::filesystem::path& path, std::uint64_t max_bytes) {
    const bool mebibytes = max_bytes % (1u << 20) == 0;
    return path.string() + " is larger than " + std::to_string(mebibytes ? max_bytes >> 20 : max_bytes) +
           (mebibytes ? " MiB" : " bytes");
}

// Reads an open file to its end and closes it; a file that holds more than
// max_bytes (one that grew, or never ends) is refused once that is read.
std::string read_open_file(int fd, const std::filesystem::path& path, std::uint64_t max_bytes) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; this is no failure, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved first, since close may change errno and the message would then give the wrong
            // reason.
            const int error = errno;
            close(fd);
            throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(error));
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // Tested after each piece, so the text exceeds the limit by at most one buffer before it
        // is refused. A file of exactly max_bytes passes.
        if (text.size() > max_bytes) {
            close(fd);
            throw std::runtime_error(larger_than(path, max_bytes));
        }
    }
    close(fd);
    return text;
}

// An open file's bytes for the parser, refused past max_json_bytes so that a
// pipe or a device that never ends cannot grow the reader without bound.
class BoundedFileBuffer : public std::streambuf {
public:
    BoundedFileBuffer(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    // The object owns the descriptor and the stream's read pointers point into its own buffer; a
    // copy would close the descriptor twice and read from the other object's memory.
    BoundedFileBuffer(const BoundedFileBuffer&) = delete;
    BoundedFileBuffer& operator=(const BoundedFileBuffer&) = delete;
    ~BoundedFileBuffer() override { close(fd_); }

protected:
    // Called when the buffered bytes are used up: refills the buffer and returns its first byte
    // without consuming it.
    int_type underflow() override {
        ssize_t n = -1;
        do {
            n = read(fd_, buffer_, sizeof buffer_);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            throw std::runtime_error("cannot read " + name_ + ": " + std::strerror(errno));
        }
        // Errors have been thrown above, so n is 0 or more and the cast cannot wrap. The total
        // runs over all refills, which is what bounds an endless input.
        total_ += static_cast<std::uint64_t>(n);
        if (total_ > max_json_bytes) {
            throw std::runtime_error(name_ + ": larger than " + std::to_string(max_json_bytes) + " bytes");
        }
        setg(buffer_, buffer_, buffer_ + n);
        // to_int_type keeps a byte of value 0xff distinct from the end-of-file mark, which a plain
        // char could be mistaken for.
        return n == 0 ? traits_type::eof() : traits_type::to_int_type(buffer_[0]);
    }

private:
    int fd_;
    std::string name_;
    std::uint64_t total_ = 0;
    char buffer_[65536];
};

int open_for_reading(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // A folder can be opened for reading but not read as a file, so it is refused here. Pipes and
    // devices pass, and their size is bounded while reading.
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // Picked before close can change errno. If fstat failed, the zeroed info does not look
        // like a folder, so errno is used.
        const int error = fd < 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : errno;
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(error));
    }
    return fd;
}

// Follows the parser through the document: which container it is in and
// where in it, so that every complete value can be handed to the taker with
// its place; and refuses nesting beyond max_json_depth before it is built.
class PlaceTracker {
public:
    PlaceTracker(std::string name, const JsonTaker& taker) : name_(std::move(name)), taker_(taker) {}

    bool operator()(int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // The outermost container starts at depth 0, so 64 nested levels pass and the 65th
                // is refused.
                if (depth >= max_json_depth) {
                    throw std::runtime_error(name_ + ": nested deeper than " + std::to_string(max_json_depth) +
                                             " levels");
                }
                // Pushed before the container's first child, so the last step describes the
                // container being filled.
                place_.push_back({event == json::parse_event_t::array_start, 0, {}});
                return true;
            case json::parse_event_t::key:
                // The key arrives before its value and replaces the previous member's key, so the
                // step names the member about to be read.
                place_.back().key = parsed.get<std::string>();
                return true;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                // Popped before the container is offered, because its place is the one in its
                // parent: in {"a": [1]} the finished array is offered as "a", not as "a[1]".
                place_.pop_back();
                return complete(parsed);
            case json::parse_event_t::value:
                return complete(parsed);
        }
        return true;
    }

private:
    // A value is complete: offered to the taker, and the next one in its
    // array gets the next index.
    bool complete(const json& value) {
        // Without a taker nothing is taken and the whole document is built.
        const bool taken = taker_ && taker_(place_, value);
        // The index moves on for taken values too, so places match the file: after results[0] is
        // taken, the next element is still results[1]. A top-level value has no step to advance.
        if (!place_.empty() && place_.back().in_array) {
            ++place_.back().index;
        }
        // The parser's callback works the other way round from the taker: false drops the value
        // from the document.
        return !taken;
    }

    std::string name_;
    // Held by reference, so the taker has to outlive the parse.
    const JsonTaker& taker_;
    JsonPlace place_;
};

}  // namespace

// The presence test comes first because operator[] on a const json must not be used with a key
// that is absent.
std::string text_field(const json& j, const char* field) {
    return j.is_object() && j.contains(field) && j[field].is_string() ? j[field].get<std::string>() : std::string();
}

// A dot goes before a key unless the text is still empty: index 0, then key "name", gives
// "[0].name". The top level gives an empty text.
std::string place_text(const JsonPlace& place) {
    std::string text;
    for (const auto& step : place) {
        text += step.in_array ? "[" + std::to_string(step.index) + "]" : (text.empty() ? "" : ".") + step.key;
    }
    return text;
}

std::string read_text_file(const std::filesystem::path& path) {
    // The descriptor passes from open_for_reading to read_open_file, which closes it.
    return read_open_file(open_for_reading(path), path, max_json_bytes);
}

namespace {

// Where `relative` ends, symbolic links followed, provided that is within
// the folder; throws saying how it would leave it.
std::filesystem::path resolved_within(const std::filesystem::path& base, const std::string& relative) {
    namespace fs = std::filesystem;
    const fs::path name(relative);
    // Joining a folder with an absolute path discards the folder, so such a name is refused before
    // the join below.
    if (name.is_absolute()) {
        throw std::runtime_error("'" + relative + "' is an absolute path; only files within " + base.string() +
                                 " are read");
    }
    // Compared part by part: "a..b.txt" is allowed, while "x/../y.txt" is refused even though it
    // would end inside the folder.
    for (const auto& part : name) {
        if (part == "..") {
            throw std::runtime_error("'" + relative + "' leaves " + base.string() +
                                     " through '..'; only files within it are read");
        }
    }
    // Symbolic links may lead anywhere: what counts is where they end.
    std::error_code error;
    // canonical needs the path to exist, so a missing folder or file is reported here. The second
    // call is skipped after a failure, which keeps the first error for the message.
    const fs::path real_base = fs::canonical(base, error);
    const fs::path real = error ? fs::path() : fs::canonical(base / name, error);
    if (error) {
        throw std::runtime_error("cannot read " + (base / name).string() + ": " + error.message());
    }
    // Compares whole path parts: with the folder /data/t, /data/t/x.txt is inside and
    // /data/t2/x.txt is not, though a comparison of plain text prefixes would accept it.
    if (std::mismatch(real_base.begin(), real_base.end(), real.begin(), real.end()).first != real_base.end()) {
        throw std::runtime_error("'" + relative + "' leads out of " + base.string() + " (to " + real.string() +
                                 "); only files within it are read");
    }
    return real;
}

// An open descriptor of a regular file of at most max_bytes.
int open_regular_file(const std::filesystem::path& real, std::uint64_t max_bytes) {
    // Not blocking on a FIFO's open: it is refused below like any other
    // file that is not a regular one (a device may never end).
    const int fd = open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    // Asks about the open descriptor, not the path, so the kind and size belong to the very file
    // that will be read.
    if (fd < 0 || fstat(fd, &info) != 0) {
        const int code = errno;
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("cannot read " + real.string() + ": " + std::strerror(code));
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        throw std::runtime_error(real.string() + " is a " + file_kind(info.st_mode) + ", not a regular file");
    }
    // Refuses a large file before reading it; read_open_file applies the same limit again, since
    // the file may grow meanwhile.
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        close(fd);
        throw std::runtime_error(larger_than(real, max_bytes));
    }
    return fd;
}

}  // namespace

std::string read_file_in_folder(const std::filesystem::path& folder, const std::string& relative,
                                std::uint64_t max_bytes) {
    // An empty folder, such as the parent of the bare name "t.json", means the current directory;
    // canonical would fail on an empty path. From here on the resolved path is used, and opening
    // it refuses a symbolic link as its last part.
    const std::filesystem::path real =
        resolved_within(folder.empty() ? std::filesystem::path(".") : folder, relative);
    return read_open_file(open_regular_file(real, max_bytes), real, max_bytes);
}

json parse_json_text(const std::string& text, const std::string& origin, const JsonTaker& taker) {
    // Refusals by the tracker are std::runtime_error, not json exceptions, so they pass the
    // handlers below with their own message. parse_error has to be caught first, being derived
    // from json::exception.
    PlaceTracker tracker(origin, taker);
    try {
        return json::parse(text, std::ref(tracker));
    } catch (const json::parse_error& e) {
        throw std::runtime_error(origin + ": not valid JSON: " + e.what());
    } catch (const json::exception& e) {
        // Valid JSON that cannot be held, such as a number beyond the range
        // of a double (1e999): refused like any other unusable input.
        throw std::runtime_error(origin + ": cannot read its JSON: " + e.what());
    }
}

json read_json_file(const std::filesystem::path& path, const JsonTaker& taker) {
    // The buffer owns the descriptor and closes it on return or throw. It is declared before the
    // stream, which uses it and is destroyed first.
    BoundedFileBuffer buffer(open_for_reading(path), path.string());
    std::istream stream(&buffer);
    PlaceTracker tracker(path.string(), taker);
    try {
        return json::parse(stream, std::ref(tracker));
    } catch (const json::parse_error& e) {
        throw std::runtime_error(path.string() + ": not valid JSON: " + e.what());
    } catch (const json::exception& e) {
        throw std::runtime_error(path.string() + ": cannot read its JSON: " + e.what());
    }
}


// Keeps a pointer to the value, not a copy: the document has to outlive this Field and those made
// from it.
Field::Field(const json& value, std::string file, std::string path)
    : value_(&value), file_(std::move(file)), path_(std::move(path)) {}

// An empty path stands for the document itself: "t.json: top level: must be an object, got 3".
void Field::fail(const std::string& what) const {
    throw std::runtime_error(file_ + ": " + (path_.empty() ? std::string("top level") : path_) + ": " + what);
}

// False for a value that is no object, too; a member that holds null counts as present.
bool Field::has(const std::string& key) const { return value_->is_object() && value_->contains(key); }

Field Field::operator[](const std::string& key) const {
    const std::string child = path_.empty() ? key : path_ + "." + key;
    if (!value_->is_object()) {
        fail("must be an object, got " + shown(*value_));
    }
    const auto it = value_->find(key);
    if (it == value_->end()) {
        // Reported under the child's path, so the message says "cases[2].status: missing" and not
        // just "cases[2]".
        Field(*value_, file_, child).fail("missing");
    }
    return Field(*it, file_, child);
}

// Finds misspelled keys: with "name" and "status" known, "statsu" is refused. Known keys may be
// absent; that is noticed when operator[] asks for them.
void Field::object(std::initializer_list<const char*> known_keys) const {
    if (!value_->is_object()) {
        fail("must be an object, got " + shown(*value_));
    }
    for (const auto& item : value_->items()) {
        bool known = false;
        for (const char* k : known_keys) {
            known = known || item.key() == k;
        }
        if (!known) {
            fail("unknown field '" + item.key() + "'");
        }
    }
}

const json& Field::object_of_any() const {
    if (!value_->is_object()) {
        fail("must be an object, got " + shown(*value_));
    }
    return *value_;
}

std::vector<Field> Field::array() const {
    if (!value_->is_array()) {
        fail("must be an array, got " + shown(*value_));
    }
    std::vector<Field> items;
    items.reserve(value_->size());
    for (std::size_t i = 0; i < value_->size(); ++i) {
        // Each element carries its index in its path: "cases" gives "cases[0]", a top-level array
        // gives "[0]".
        items.emplace_back((*value_)[i], file_, path_ + "[" + std::to_string(i) + "]");
    }
    return items;
}

std::string Field::string() const {
    if (!value_->is_string()) {
        fail("must be a string, got " + shown(*value_));
    }
    return value_->get<std::string>();
}

std::string Field::nonempty_string() const {
    std::string text = string();
    if (text.empty()) {
        fail("must not be empty");
    }
    return text;
}

std::string Field::name() const {
    std::string text = nonempty_string();
    if (text.find('/') != std::string::npos) {
        fail("must not hold '/', which joins a program's name and a case's, got " + shown(*value_));
    }
    return text;
}

bool Field::boolean() const {
    if (!value_->is_boolean()) {
        fail("must be true or false, got " + shown(*value_));
    }
    return value_->get<bool>();
}

std::int64_t Field::integer(std::int64_t min, std::int64_t max) const {
    auto refuse = [&] {
        fail("must be an integer from " + std::to_string(min) + " to " + std::to_string(max) + ", got " +
             shown(*value_));
    };
    if (value_->is_number_unsigned()) {
        // Non-negative integers are read as unsigned.
        const auto v = value_->get<std::uint64_t>();
        // Compared as unsigned first, so that a value above the signed range is refused before the
        // cast could change it. For 0 to 255, 256 fails the first test.
        if (v > static_cast<std::uint64_t>(max) || static_cast<std::int64_t>(v) < min) {
            refuse();
        }
        return static_cast<std::int64_t>(v);
    }
    // Negative numbers from a file arrive here. So do values that are no integers: 1.5, and also
    // 5.0, which the parser holds as a double. For these refuse throws, so the read below does not
    // happen.
    if (!value_->is_number_integer()) {
        refuse();
    }
    const auto v = value_->get<std::int64_t>();
    if (v < min || v > max) {
        refuse();
    }
    return v;
}

double Field::number(double min, bool min_allowed, double max) const {
    const bool is_number = value_->is_number();
    // The 0 merely fills in for a value that is no number; is_number is tested first, so it cannot
    // pass as a real 0.
    const double v = is_number ? value_->get<double>() : 0;
    // NaN would slip through the range tests, as each comparison with it is false, hence isfinite.
    // With min 0 not allowed and max 1, 0 is refused and 1 accepted.
    if (!is_number || !std::isfinite(v) || v < min || (v == min && !min_allowed) || v > max) {
        fail("must be a number " + (min_allowed ? "from " + number_text(min) + " to " : "above " + number_text(min) + " and at most ") +
             number_text(max) + ", got " + shown(*value_));
    }
    return v;
}

std::vector<std::string> Field::strings() const {
    std::vector<std::string> texts;
    for (const Field& item : array()) {
        // A wrong element is refused under its own index, such as "args[1]: must be a string, got
        // 7".
        texts.push_back(item.string());
    }
    return texts;
}

std::uint64_t Field::count() const {
    return static_cast<std::uint64_t>(integer(0, std::int64_t{1} << 53));
}

// Nothing comes from an explicit null; a member that is absent has already been refused by
// operator[], so callers test has() first where it may be left out.
std::optional<std::string> Field::optional_string() const {
    if (value_->is_null()) {
        return std::nullopt;
    }
    if (!value_->is_string()) {
        fail("must be a string or null, got " + shown(*value_));
    }
    return value_->get<std::string>();
}

std::optional<bool> Field::optional_boolean() const {
    if (value_->is_null()) {
        return std::nullopt;
    }
    // No conversion is made: 0 and "false" are refused, not read as false.
    if (!value_->is_boolean()) {
        fail("must be true, false or null, got " + shown(*value_));
    }
    return value_->get<bool>();
}

}  // namespace suite
