// Fuzzing a program's argument reader from outside the program.
//
// A fuzz target includes the program's own source file with its entry point
// renamed (#define main program_main) and then calls that entry point
// in-process on an argument vector built from the fuzz input. The program is
// not changed in any way. Its workload is cut off right after the reader has
// finished, at the first library call the program makes after reading:
//   - an allocation: this header replaces the global operator new and delete
//     (all forms), and the target links with -Wl,--wrap=malloc;
//   - the first write to std::cout, whose buffer is replaced during the run;
//   - exit, wrapped with -Wl,--wrap=exit, which also gives the status.
// The cut records what the program asked for (the size of the allocation)
// and then returns control to the harness: by a harness exception from
// operator new and from the output buffer, which unwinds the program's frames
// normally, and by longjmp from malloc and exit, which are declared not to
// throw. Blocks that a cut leaves allocated are freed by the harness.
//
// While a program runs, std::cout, std::cerr and C's stdout and stderr are
// captured in memory, so a refusal's message can be checked. Sanitizer
// reports still go to the real standard error.
//
// Include this header in exactly one source file of a fuzz target, never in a
// program. The harness is single-threaded, as the programs are.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <vector>

#include <unistd.h>

// Every fuzz target of a reader checks it against these.
#include "suite/number_oracles.hpp"

extern "C" void* __real_malloc(std::size_t size);
extern "C" [[noreturn]] void __real_exit(int status);

namespace argument_fuzz {

// The fuzz input split at its zero bytes: each piece is one argument, and so
// is a last piece without a terminating zero unless it is empty. So "" is no
// argument, "\0" one empty argument, "7" and "7\0" the argument 7, and
// "7\0x" the two arguments 7 and x.
class Arguments {
public:
    Arguments(const char* program, const std::uint8_t* data, std::size_t size) {
        texts_.emplace_back(program);
        std::string piece;
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == 0) {
                texts_.push_back(piece);
                piece.clear();
            } else {
                piece += static_cast<char>(data[i]);
            }
        }
        if (!piece.empty()) {
            texts_.push_back(piece);
        }
    }

    // Only the program name and these arguments.
    Arguments(const char* program, const std::vector<std::string>& arguments) : texts_{program} {
        texts_.insert(texts_.end(), arguments.begin(), arguments.end());
    }

    int argc() const { return static_cast<int>(texts_.size()); }
    // The argument at index i (1 is the first argument); i must be below argc().
    const std::string& operator[](std::size_t i) const { return texts_[i]; }

    // A fresh argument vector, terminated by a null pointer as the entry
    // point expects; the strings stay owned by this object.
    std::vector<char*> argv() {
        std::vector<char*> pointers;
        for (std::string& text : texts_) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    // The arguments as C string literals, for a fault report.
    std::string describe() const {
        std::string out;
        for (std::size_t i = 1; i < texts_.size(); ++i) {
            out += i > 1 ? ", \"" : "\"";
            for (const char c : texts_[i]) {
                const unsigned char byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
            }
            out += '"';
        }
        return texts_.size() == 1 ? "(none)" : out;
    }

private:
    std::vector<std::string> texts_;
};

// Where the harness takes control back from the program.
struct Rule {
    // The first allocation (operator new, new[] or malloc) ends the run,
    // after the first allocations_let_through ones, never counting one of
    // exactly size_let_through bytes (the reader's own copies of the
    // argument text, for a reader that copies it).
    bool cut_at_allocation = false;
    std::size_t allocations_let_through = 0;
    std::size_t size_let_through = SIZE_MAX;
    // The first write to std::cout ends the run.
    bool cut_at_output = false;
};

enum class Ending { returned, exited, cut_at_allocation, cut_at_output };
enum class Form { single, array, c_malloc };

// What one run of a program did, as seen from outside.
class Run {
public:
    Ending ending = Ending::returned;
    int status = 0;             // exit status (0-255) after returned or exited
    std::size_t cut_size = 0;   // the size asked for by the allocation that was cut
    Form cut_form = Form::single;
    void* first_block = nullptr;  // the first allocation let through, if any
    std::string out;            // std::cout and C stdout
    std::string err;            // std::cerr and C stderr

    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    Run(Run&& other) noexcept
        : ending(other.ending), status(other.status), cut_size(other.cut_size), cut_form(other.cut_form),
          first_block(other.first_block), out(std::move(other.out)), err(std::move(other.err)),
          left_behind(std::move(other.left_behind)) {
        other.left_behind.clear();
    }
    Run& operator=(Run&&) = delete;

    // Blocks that the cut left allocated: the program would have released
    // them later. They stay readable until the run is destroyed.
    ~Run() {
        for (void* block : left_behind) {
            std::free(block);
        }
    }

    std::vector<void*> left_behind;
};

struct CutAtAllocation {};
struct CutAtOutput {};

// The state shared with the replaced library functions. Nothing here
// allocates through the hooks while a run is armed.
struct State {
    bool armed = false;          // a program is running
    Rule rule;
    std::size_t allocations = 0;
    std::size_t cut_size = 0;
    Form cut_form = Form::single;
    void* first_block = nullptr;
    // Blocks from operator new during the run that are not released yet.
    // A cut comes while a reader holds a few. A run that ends on its own may
    // hold many more (a warm-up's whole workload): it frees them itself.
    static constexpr std::size_t live_capacity = 256;
    void* live[live_capacity] = {};
    std::size_t live_count = 0;
    bool live_overflowed = false;  // some block of the run was not recorded
    std::jmp_buf jump;
    int exit_status = 0;
};

inline State& state() {
    static State s;
    return s;
}

// Harness work inside a run (capturing output) must not meet the hooks.
class Pause {
public:
    Pause() : was_armed_(state().armed) { state().armed = false; }
    ~Pause() { state().armed = was_armed_; }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    bool was_armed_;
};

// True when the allocation about to happen ends the run.
inline bool allocation_cuts(std::size_t size, Form form) {
    State& s = state();
    if (!s.armed || !s.rule.cut_at_allocation || size == s.rule.size_let_through) {
        return false;
    }
    if (s.allocations < s.rule.allocations_let_through) {
        ++s.allocations;
        return false;
    }
    s.cut_size = size;
    s.cut_form = form;
    s.armed = false;
    return true;
}

// A cut run held more blocks than the table records, so some that it left
// behind cannot be freed. Said on the real standard error (the run's own is
// captured in memory), then aborted, so that a fuzz run or a test reports it
// instead of losing blocks silently.
[[noreturn]] inline void live_table_full() {
    static const char message[] =
        "argument fuzz harness: a run cut short held more blocks from operator new at once than "
        "State::live_capacity; raise it\n";
    (void)!::write(STDERR_FILENO, message, sizeof message - 1);
    std::abort();
}

// Records a block allocated during the run, so that a cut can hand it on.
inline void track(void* block) {
    State& s = state();
    if (s.first_block == nullptr) {
        s.first_block = block;
    }
    if (s.live_count == State::live_capacity) {
        s.live_overflowed = true;
        return;
    }
    s.live[s.live_count++] = block;
}

inline void* allocate(std::size_t size, Form form) {
    if (allocation_cuts(size, form)) {
        throw CutAtAllocation{};
    }
    void* block = __real_malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    if (state().armed) {
        track(block);
    }
    return block;
}

inline void release(void* block) noexcept {
    State& s = state();
    for (std::size_t i = 0; i < s.live_count; ++i) {
        if (s.live[i] == block) {
            s.live[i] = s.live[--s.live_count];
            break;
        }
    }
    std::free(block);
}

// Collects what a program writes to std::cout or std::cerr; in cut mode the
// first write ends the run instead.
class Tap : public std::streambuf {
public:
    std::string text;
    bool cut = false;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char ch = traits_type::to_char_type(c);
        write(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        write(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    void write(const char* s, std::size_t n) {
        if (n == 0) {
            return;
        }
        if (cut) {
            state().armed = false;
            throw CutAtOutput{};
        }
        Pause pause;
        text.append(s, n);
    }
};

// The format state of a standard stream, which a program may change (a
// precision, std::fixed) and which must not leak into the next run.
struct StreamState {
    std::streambuf* buffer;
    std::ios::fmtflags flags;
    std::streamsize precision;
    std::streamsize width;
    char fill;

    explicit StreamState(std::ostream& stream)
        : buffer(stream.rdbuf()), flags(stream.flags()), precision(stream.precision()), width(stream.width()),
          fill(stream.fill()) {}

    void restore(std::ostream& stream) const {
        stream.exceptions(std::ios::goodbit);
        stream.clear();
        stream.rdbuf(buffer);
        stream.flags(flags);
        stream.precision(precision);
        stream.width(width);
        stream.fill(fill);
    }
};

// A C stream written to memory in place of stdout or stderr.
class CStreamTap {
public:
    explicit CStreamTap(std::FILE*& stream) : stream_(stream), saved_(stream) {
        memory_ = open_memstream(&text_, &size_);
        if (memory_ != nullptr) {
            stream_ = memory_;
        }
    }
    ~CStreamTap() {
        if (memory_ != nullptr) {
            stream_ = saved_;
            std::fclose(memory_);
        }
        std::free(text_);
    }
    std::string take() {
        if (memory_ == nullptr) {
            return "";
        }
        std::fflush(memory_);
        return std::string(text_, size_);
    }
    CStreamTap(const CStreamTap&) = delete;
    CStreamTap& operator=(const CStreamTap&) = delete;

private:
    std::FILE*& stream_;
    std::FILE* saved_;
    std::FILE* memory_ = nullptr;
    char* text_ = nullptr;
    std::size_t size_ = 0;
};

using EntryPoint = int (*)(int, char**);

// Calls the entry point and says how control came back. Kept apart from
// run() so that nothing live in run() is touched between setjmp and longjmp.
inline Ending enter(EntryPoint entry, int argc, char** argv, int& status) {
    if (setjmp(state().jump) != 0) {
        status = state().exit_status;
        return state().cut_size != SIZE_MAX ? Ending::cut_at_allocation : Ending::exited;
    }
    try {
        status = entry(argc, argv) & 0xFF;
        return Ending::returned;
    } catch (const CutAtAllocation&) {
        return Ending::cut_at_allocation;
    } catch (const CutAtOutput&) {
        return Ending::cut_at_output;
    }
}

// Clears what the last run left in the state and arms the hooks.
inline void arm(const Rule& rule) {
    State& s = state();
    s.rule = rule;
    s.allocations = 0;
    s.cut_size = SIZE_MAX;
    s.first_block = nullptr;
    s.live_count = 0;
    s.live_overflowed = false;
    s.armed = true;
}

// Hands what the hooks saw to the run's result: where it was cut, its
// first block and, when it did not end on its own, the blocks it left.
inline void take_state(Run& result) {
    State& s = state();
    if (result.ending == Ending::cut_at_allocation) {
        result.cut_size = s.cut_size;
        result.cut_form = s.cut_form;
    }
    result.first_block = s.first_block;
    if (result.ending != Ending::returned) {
        if (s.live_overflowed) {
            live_table_full();
        }
        result.left_behind.assign(s.live, s.live + s.live_count);
    }
    s.live_count = 0;
}

// Runs the program once on the arguments; any other exception it throws, a
// crash or a sanitizer report is a fault and ends the fuzzing.
inline Run run(EntryPoint entry, Arguments& arguments, const Rule& rule) {
    Run result;
    const StreamState cout_state(std::cout);
    const StreamState cerr_state(std::cerr);
    Tap out;
    Tap err;
    out.cut = rule.cut_at_output;
    // A run cut at its first write must see that write fail loudly: the
    // stream rethrows the tap's exception only when badbit is in its mask.
    std::cout.rdbuf(&out);
    std::cout.exceptions(std::ios::badbit);
    std::cerr.rdbuf(&err);
    std::vector<char*> argv = arguments.argv();
    std::string c_out;
    std::string c_err;
    {
        CStreamTap c_stdout(stdout);
        CStreamTap c_stderr(stderr);
        arm(rule);
        result.ending = enter(entry, arguments.argc(), argv.data(), result.status);
        state().armed = false;
        c_out = c_stdout.take();
        c_err = c_stderr.take();
    }
    cout_state.restore(std::cout);
    cerr_state.restore(std::cerr);
    result.out = out.text + c_out;
    result.err = err.text + c_err;
    take_state(result);
    return result;
}

// A fault of the reader: names it with the arguments and what the run did,
// then aborts, which libFuzzer reports as a crash and keeps the input.
class Check {
public:
    Check(const Arguments& arguments, const Run& result) : arguments_(arguments), run_(result) {}

    void that(bool ok, const std::string& what) const {
        if (ok) {
            return;
        }
        static const char* const endings[] = {"returned", "exited", "cut at an allocation", "cut at its first output"};
        std::fprintf(stderr,
                     "argument reader fault: %s\n  arguments: %s\n  run: %s, status %d, cut size %zu\n"
                     "  stdout: \"%s\"\n  stderr: \"%s\"\n",
                     what.c_str(), arguments_.describe().c_str(), endings[static_cast<int>(run_.ending)],
                     run_.status, run_.cut_size, run_.out.c_str(), run_.err.c_str());
        std::abort();
    }

    // The run was refused: it ended with this status, wrote nothing to
    // standard output, and its message begins with message_start.
    void refused(int status, const std::string& message_start, Ending ending = Ending::returned) const {
        that(run_.ending == ending && run_.status == status, "a refusal with status " + std::to_string(status));
        that(run_.out.empty(), "a refusal writes nothing to standard output");
        that(run_.err.compare(0, message_start.size(), message_start) == 0,
             "a refusal's message begins \"" + message_start + "\"");
    }

    // The run was refused with exactly this message.
    void refused_exactly(int status, const std::string& message) const {
        refused(status, message);
        that(run_.err == message, "a refusal's message is exactly \"" + message + "\"");
    }

    // The reader accepted its argument and the workload asked for its first
    // allocation, of this size and form, before writing anything.
    void cut_at_allocation(std::size_t size, Form form) const {
        that(run_.ending == Ending::cut_at_allocation, "an accepted argument starts the workload");
        that(run_.out.empty() && run_.err.empty(), "nothing is written before the workload's first allocation");
        that(run_.cut_size == size, "the first allocation has " + std::to_string(size) + " bytes");
        that(run_.cut_form == form, "the first allocation has the expected form (new, new[] or malloc)");
    }

    // The reader accepted its argument and the workload started: its first
    // write to standard output came, with nothing on standard error before.
    void cut_at_output() const {
        that(run_.ending == Ending::cut_at_output && run_.err.empty(), "an accepted argument starts the workload");
    }

    // The program ran to the end with status 0, wrote nothing to standard
    // error and printed exactly this.
    void completed(const std::string& out, const std::string& what) const {
        that(run_.ending == Ending::returned && run_.status == 0 && run_.err.empty(),
             "an accepted argument runs to the end with status 0");
        that(run_.out == out, what);
    }

private:
    const Arguments& arguments_;
    const Run& run_;
};

// Runs the program once to the end on harmless arguments before fuzzing: the
// library sets up its number-parsing and formatting caches on first use, and
// those must exist before any run is cut, or the harness would free them as
// blocks that the cut left behind.
inline void warm_up(EntryPoint entry, const char* program, const std::vector<std::string>& arguments) {
    Arguments plain(program, arguments);
    (void)run(entry, plain, Rule{});
}

}  // namespace argument_fuzz

// The hooks. Every allocation of the fuzz target passes here; only those made
// while a program runs are counted, tracked or cut. They take their memory
// from the real malloc, so that the sanitizer still watches every block.
void* operator new(std::size_t size) { return argument_fuzz::allocate(size, argument_fuzz::Form::single); }
void* operator new[](std::size_t size) { return argument_fuzz::allocate(size, argument_fuzz::Form::array); }
// No program allocates without exceptions; such allocations are never cut.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return __real_malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return __real_malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept { argument_fuzz::release(block); }
void operator delete(void* block, std::size_t) noexcept { argument_fuzz::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { argument_fuzz::release(block); }
void operator delete[](void* block) noexcept { argument_fuzz::release(block); }
void operator delete[](void* block, std::size_t) noexcept { argument_fuzz::release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { argument_fuzz::release(block); }

// malloc and exit are declared not to throw, so their cut returns by longjmp.
// The programs that reach them (the sieves with a raw block, the read error
// of the free-form reader) hold no objects with destructors in the frames
// that this skips, apart from strings that the harness frees afterwards.
extern "C" void* __wrap_malloc(std::size_t size) {
    if (argument_fuzz::allocation_cuts(size, argument_fuzz::Form::c_malloc)) {
        argument_fuzz::state().exit_status = 0;
        std::longjmp(argument_fuzz::state().jump, 1);
    }
    return __real_malloc(size);
}

extern "C" void __wrap_exit(int status) {
    argument_fuzz::State& s = argument_fuzz::state();
    if (s.armed) {
        s.armed = false;
        s.exit_status = status & 0xFF;
        std::longjmp(s.jump, 1);
    }
    __real_exit(status);
}
