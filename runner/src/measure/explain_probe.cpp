/*
 * Runs a case once under cachegrind or perf and returns the raw profile text with the run's
 * verdict, and separately lists the functions an ELF file defines. Both profilers start from the
 * same request, run it through run_process and pass the result to verified, which fills failure
 * when the run cannot be explained. Their files live in a scratch folder that goes when the
 * function returns, so they are read into strings before that. The symbol reader loads a whole
 * file into memory and checks each offset against its size before use.
 */
#include "measure/explain_probe.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <elf.h>
#include <unistd.h>

#include "measure/counter_probe.hpp"
#include "measure/instruction_probe.hpp"
#include "measure/launch_protocol.hpp"
#include "model/text_escape.hpp"

namespace suite {

namespace {

// A file that cannot be opened gives an empty string. The callers rely on it: no cachegrind output
// becomes a failure, and a missing debug file yields no sections and so no names.
std::string whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch folder for one profiling run's files, removed with them.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "suite-explain-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real path only after this call.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch folder in " +
                                     std::filesystem::temp_directory_path().string());
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // needs its files.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

RunRequest case_request(const std::string& binary, const Case& c, const std::vector<std::string>& env,
                        const ProfilingTools& tools) {
    RunRequest request;
    request.program = binary;
    request.args = c.args;
    request.env_overrides = env;
    // Profiling slows the program, so the case's timeout is stretched, up to the launcher's limit:
    // 10 s with a factor of 100 becomes 1000 s, or max_timeout_s if that is less.
    request.timeout_s = std::min(launch::max_timeout_s, c.timeout_s * tools.timeout_factor);
    request.memory_limit_mb = c.memory_limit_mb;
    expect_output_of(request, c, tools.tolerance);
    return request;
}

// The run's verdict, and why it gives no profile when it does not.
ProfilingRun verified(const Case& c, const RunResult& run) {
    ProfilingRun result;
    result.verdict = verify(c, run);
    // A run that never started is reported by its spawn error, ahead of the verdict. An empty
    // failure tells the callers that the output was right and the profile may be used.
    if (!run.spawn_error.empty()) {
        result.failure = run.spawn_error;
    } else if (!result.verdict.ok) {
        result.failure = "the profiled run failed: " + result.verdict.reason;
    }
    return result;
}

}  // namespace

ProfilingRun profile_under_cachegrind(const std::string& binary, const Case& c, const std::vector<std::string>& env,
                                      const ProfilingTools& tools) {
    const ScratchFolder scratch;
    RunRequest request = under_cachegrind(case_request(binary, c, env, tools), tools.valgrind,
                                          scratch.file("cachegrind.out"), scratch.file("valgrind.log"));
    // At -v valgrind names every object it reads symbols from: where each
    // function's code is. It changes valgrind's log only, not the program's
    // run, so the counts stay those of --measure instructions.
    // Names come mangled (--demangle=no), so that they are found in the
    // objects' symbol tables; the explanation demangles them itself.
    request.args.insert(request.args.begin(), {"-v", "--demangle=no"});
    const RunResult run = run_process(request);
    ProfilingRun result = verified(c, run);
    // Both files are read even after a failed run, so the log is there to show why. An empty
    // profile becomes the failure only when no earlier one is set, so the first cause is kept.
    result.profile = whole_file(scratch.file("cachegrind.out"));
    result.log = whole_file(scratch.file("valgrind.log"));
    if (result.failure.empty() && result.profile.empty()) {
        result.failure = "cachegrind wrote no counts" +
                         (result.log.empty() ? "" : ": " + utf8_escaped(truncated(result.log, 400)));
    }
    return result;
}

ProfilingRun profile_under_perf(const std::string& binary, const Case& c, const std::vector<std::string>& env,
                                const ProfilingTools& tools, double sample_period_ms) {
    const ScratchFolder scratch;
    RunRequest request = case_request(binary, c, env, tools);
    const std::string data = scratch.file("perf.data");
    // perf takes the program's place in the request, while the case's environment, limits and
    // expected output stay. cpu-clock counts nanoseconds, so a period of 1 ms is passed as
    // 1000000. What follows "--" is the profiled command, hence the case's arguments go last.
    request.program = tools.perf;
    request.args = {"record", "-q", "-e", "cpu-clock", "-c",
                    std::to_string(static_cast<long>(sample_period_ms * 1e6)), "-o", data, "--", binary};
    request.args.insert(request.args.end(), c.args.begin(), c.args.end());
    const RunResult run = run_process(request);
    ProfilingRun result = verified(c, run);
    if (!result.failure.empty()) {
        // perf's own refusal comes on standard error, in place of the program's.
        if (const auto why = perf_refusal(tools.perf, run.err)) {
            result.failure = *why;
        }
        return result;
    }
    // A second perf process turns the binary samples into tab-separated text. With --no-children a
    // sample counts for the function it hit, not for its callers too.
    RunRequest report;
    report.program = tools.perf;
    report.args = {"report", "-i", data, "--stdio", "-q", "--no-children", "--sort", "dso,sym",
                   "-F", "sample,dso,sym", "-t", "\t"};
    report.timeout_s = 600;
    const RunResult read = run_process(report);
    result.profile = read.out;
    result.log = read.err;
    // More bytes written than held in out means the report is incomplete, which is refused like a
    // failed exit, since missing lines would distort the profile.
    if (!read.exited || read.status != 0 || read.out_bytes > read.out.size()) {
        result.failure = "perf report could not read the samples: " + describe_end(read) + " " +
                         utf8_escaped(truncated(read.err, 400));
    }
    return result;
}

// With an empty error this only checks that perf is there and executable, as none of the phrases
// below can match. With perf's error text it also recognises a refusal by the kernel.
std::optional<std::string> perf_refusal(const std::string& perf, const std::string& error) {
    if (perf.empty() || access(perf.c_str(), X_OK) != 0) {
        return "perf is not installed: install Debian's linux-perf (apt-get install linux-perf, or tools/bootstrap)";
    }
    // The level is only quoted in the message; the text of the error decides whether this was a
    // refusal.
    const std::optional<int> paranoid = perf_event_paranoid();
    const bool refused = error.find("perf_event_paranoid") != std::string::npos ||
                         error.find("Permission denied") != std::string::npos ||
                         error.find("not permitted") != std::string::npos;
    if (!refused) {
        return std::nullopt;
    }
    return "perf may not sample here (kernel.perf_event_paranoid is " +
           (paranoid ? std::to_string(*paranoid) : std::string("unknown")) +
           "): allow it with `sysctl kernel.perf_event_paranoid=1` as root (or run as root, or in a container "
           "that permits perf_event_open); perf said: " + utf8_escaped(truncated(error, 300));
}

std::optional<std::string> perf_refusal_on_trial(const std::string& perf) {
    if (auto missing = perf_refusal(perf)) {
        return missing;
    }
    const ScratchFolder scratch;
    RunRequest trial;
    trial.program = perf;
    trial.args = {"record", "-q", "-e", "cpu-clock", "-o", scratch.file("trial.data"), "--", "/bin/true"};
    trial.timeout_s = 60;
    const RunResult run = run_process(trial);
    if (run.exited && run.status == 0) {
        return std::nullopt;
    }
    // Both texts are searched, as a run that could not start has its reason in spawn_error. An
    // error that is no refusal falls through to the general message below.
    if (auto refused = perf_refusal(perf, run.err + run.spawn_error)) {
        return refused;
    }
    return "perf record failed on /bin/true (" + describe_end(run) + "): " + utf8_escaped(truncated(run.err, 300));
}

namespace {

template <typename T>
bool read_at(const std::string& bytes, std::uint64_t offset, T& value) {
    // The offset is compared first, so that the unsigned subtraction cannot wrap. With 100 bytes,
    // an 8-byte value at offset 96 is turned down because only 4 remain.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    // Copied rather than cast, because an offset taken from the file need not be aligned for T.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

std::vector<Elf64_Shdr> section_headers(const std::string& bytes) {
    Elf64_Ehdr header{};
    // The entry size must equal our struct's, since the loop below steps by sizeof(Elf64_Shdr).
    // One header out of bounds discards them all, so callers get the complete table or nothing.
    if (!read_at(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return {};
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!read_at(bytes, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i])) {
            return {};
        }
    }
    return sections;
}

void add_functions(const std::string& bytes, const std::vector<Elf64_Shdr>& sections, const Elf64_Shdr& table,
                   std::vector<std::string>& names) {
    if (table.sh_link >= sections.size() || table.sh_entsize != sizeof(Elf64_Sym)) {
        return;
    }
    // A symbol table's sh_link is the index of the section that holds its names.
    const Elf64_Shdr& strings = sections[table.sh_link];
    for (std::uint64_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
         at += sizeof(Elf64_Sym)) {
        Elf64_Sym symbol{};
        if (!read_at(bytes, at, symbol)) {
            return;
        }
        const int type = ELF64_ST_TYPE(symbol.st_info);
        // Undefined symbols are imports whose code is in another object, so they are left out. The
        // name's start must lie within both the string section and the file.
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
            symbol.st_name >= strings.sh_size || strings.sh_offset + symbol.st_name >= bytes.size()) {
            continue;
        }
        const char* start = bytes.data() + strings.sh_offset + symbol.st_name;
        // The length is bounded by the end of the file, in case the name has no terminating zero.
        names.emplace_back(start, strnlen(start, bytes.size() - (strings.sh_offset + symbol.st_name)));
    }
}

// /usr/lib/debug/.build-id/xx/yyyy.debug, from the file's build-id note.
std::string debug_file_of(const std::string& bytes, const std::vector<Elf64_Shdr>& sections) {
    for (const auto& s : sections) {
        Elf64_Nhdr note{};
        // The four name bytes follow the note header and the id follows them. At least two id
        // bytes are needed, one for the folder and one for the file name.
        if (s.sh_type != SHT_NOTE || !read_at(bytes, s.sh_offset, note) || note.n_type != NT_GNU_BUILD_ID ||
            note.n_namesz != 4 || note.n_descsz < 2 || s.sh_offset + sizeof note + 4 + note.n_descsz > bytes.size()) {
            continue;
        }
        static const char hex[] = "0123456789abcdef";
        std::string id;
        for (std::uint32_t i = 0; i < note.n_descsz; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[s.sh_offset + sizeof note + 4 + i]);
            id += hex[byte >> 4];
            id += hex[byte & 15];
        }
        // The first byte names the folder: an id of ab cd ef gives ab/cdef.debug.
        return "/usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug";
    }
    return "";
}

void add_file_functions(const std::string& path, std::vector<std::string>& names, bool with_debug_file) {
    const std::string bytes = whole_file(path);
    const auto sections = section_headers(bytes);
    for (const auto& s : sections) {
        if (s.sh_type == SHT_SYMTAB || s.sh_type == SHT_DYNSYM) {
            add_functions(bytes, sections, s, names);
        }
    }
    // Stripped programs often keep their full symbol table only in the debug file. The recursive
    // call passes false, so the search stops there, even though that file carries the same build
    // id and would lead back to itself.
    if (with_debug_file) {
        if (const std::string debug = debug_file_of(bytes, sections); !debug.empty()) {
            add_file_functions(debug, names, false);
        }
    }
}

}  // namespace

std::vector<std::string> function_symbols(const std::string& path) {
    std::vector<std::string> names;
    add_file_functions(path, names, true);
    // Sorting brings equal names together, which std::unique needs; a function listed in both the
    // symbol table and the dynamic symbols is then returned once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace suite
