// libsuite-heap-counter.so: counts a program's heap traffic for `suite run
// --measure heap`.
//
// Preloaded in front of the program (and in front of any allocator that a
// configuration preloads), it defines malloc, calloc, realloc, free and the
// aligned allocation functions, counts each call and forwards it to the next
// definition in the search order. operator new and delete of the C++ runtime
// reach it through malloc and free.
//
// Two tallies are kept: the whole run, and the program's main function from
// its entry to its return (the start-up and exit work of the runtime left
// out), found by wrapping the C library's start routine. Block sizes are kept
// in a hash table of its own in mmap'ed memory: the counter never allocates
// through the functions it counts, and the sizes the next allocator sees are
// exactly those the program asked for.
//
// Environment:
//   SUITE_HEAP_REPORT  file to write the figures to at exit (see
//                      measure/heap_report.cpp for the format)
//   SUITE_HEAP_WATCH   up to 16 block sizes, comma-separated, whose
//                      allocations and releases during main are counted apart
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum Function { f_malloc, f_calloc, f_realloc, f_free, f_posix_memalign, f_aligned_alloc, f_memalign, function_count };
const char* const function_names[function_count] = {"malloc",         "calloc",        "realloc", "free",
                                                     "posix_memalign", "aligned_alloc", "memalign"};
constexpr int histogram_buckets = 65;  // bucket k: sizes above 2^(k-1), up to 2^k (bucket 0: 0 and 1)
constexpr int max_watched = 16;

struct Tally {
    std::uint64_t calls[function_count];
    std::uint64_t bytes_requested;
    std::uint64_t live_blocks;
    std::uint64_t live_bytes;
    std::uint64_t peak_live_bytes;
    std::uint64_t largest_request;
    std::uint64_t histogram[histogram_buckets];
};

struct Watched {
    std::uint64_t size;
    std::uint64_t allocations;
    std::uint64_t releases;
};

// Everything lives in zero-initialised static storage.
struct State {
    Tally run;
    Tally main;            // frozen when main returns
    int in_main;           // 1 while main runs
    int main_seen;
    int main_returned;
    int incomplete;        // a block could not be recorded: live figures are low
    Watched watched[max_watched];
    int watched_count;
    char report_path[4096];
    int configured;
} state;

// --- the next definitions --------------------------------------------------

using malloc_fn = void* (*)(std::size_t);
using calloc_fn = void* (*)(std::size_t, std::size_t);
using realloc_fn = void* (*)(void*, std::size_t);
using free_fn = void (*)(void*);
using posix_memalign_fn = int (*)(void**, std::size_t, std::size_t);
using aligned_fn = void* (*)(std::size_t, std::size_t);
using valloc_fn = void* (*)(std::size_t);

struct Next {
    malloc_fn malloc;
    calloc_fn calloc;
    realloc_fn realloc;
    free_fn free;
    posix_memalign_fn posix_memalign;
    aligned_fn aligned_alloc;
    aligned_fn memalign;
    valloc_fn valloc;
    valloc_fn pvalloc;
} next;

// dlsym may itself allocate (calloc for its error state) before the next
// definitions are known; such requests are served from this arena, never
// counted and never released.
alignas(16) char bootstrap_arena[16384];
std::size_t bootstrap_used;
int resolving;

bool from_arena(const void* p) {
    return p >= static_cast<const void*>(bootstrap_arena) &&
           p < static_cast<const void*>(bootstrap_arena + sizeof bootstrap_arena);
}

void* arena_alloc(std::size_t size) {
    const std::size_t start = (bootstrap_used + 15) & ~std::size_t{15};
    if (size > sizeof bootstrap_arena - start) {
        return nullptr;
    }
    bootstrap_used = start + size;
    return bootstrap_arena + start;  // zero: the arena is never reused
}

template <typename T>
void lookup(T& slot, const char* name) {
    slot = reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

void resolve() {
    if (next.pvalloc != nullptr || resolving) {
        return;
    }
    // free first: whatever dlsym allocates through the next malloc once that
    // is known may be given back while the rest is still being looked up.
    resolving = 1;
    lookup(next.free, "free");
    lookup(next.malloc, "malloc");
    lookup(next.calloc, "calloc");
    lookup(next.realloc, "realloc");
    lookup(next.posix_memalign, "posix_memalign");
    lookup(next.aligned_alloc, "aligned_alloc");
    lookup(next.memalign, "memalign");
    lookup(next.valloc, "valloc");
    lookup(next.pvalloc, "pvalloc");
    resolving = 0;
}

// --- configuration, read once without allocating --------------------------

void configure() {
    if (state.configured) {
        return;
    }
    state.configured = 1;
    if (const char* path = getenv("SUITE_HEAP_REPORT")) {
        std::strncpy(state.report_path, path, sizeof state.report_path - 1);
    }
    if (const char* watch = getenv("SUITE_HEAP_WATCH")) {
        std::uint64_t value = 0;
        bool digits = false;
        for (const char* c = watch;; ++c) {
            if (*c >= '0' && *c <= '9') {
                value = value * 10 + static_cast<std::uint64_t>(*c - '0');
                digits = true;
            } else {
                if (digits && state.watched_count < max_watched) {
                    state.watched[state.watched_count++].size = value;
                }
                value = 0;
                digits = false;
                if (*c == '\0') {
                    break;
                }
            }
        }
    }
}

// --- the lock: the counter may be entered from several threads ------------

int lock_word;

struct Guard {
    Guard() {
        while (__atomic_exchange_n(&lock_word, 1, __ATOMIC_ACQUIRE) != 0) {
        }
    }
    ~Guard() { __atomic_store_n(&lock_word, 0, __ATOMIC_RELEASE); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// --- block sizes: open addressing, linear probing, in mmap'ed memory ------

struct Entry {
    std::uintptr_t block;  // 0: empty
    std::uint64_t size;
    std::uint64_t in_main;  // allocated while main ran
};

Entry* table;
std::size_t table_capacity;  // a power of two
std::size_t table_used;

std::size_t slot_of(std::uintptr_t block, std::size_t capacity) {
    return static_cast<std::size_t>(((block >> 4) * 0x9E3779B97F4A7C15ull) >> 20) & (capacity - 1);
}

Entry* map_table(std::size_t capacity) {
    void* memory = mmap(nullptr, capacity * sizeof(Entry), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<Entry*>(memory);
}

void insert_into(Entry* entries, std::size_t capacity, const Entry& entry) {
    std::size_t i = slot_of(entry.block, capacity);
    while (entries[i].block != 0) {
        i = (i + 1) & (capacity - 1);
    }
    entries[i] = entry;
}

bool make_room() {
    if (table != nullptr && (table_used + 1) * 2 <= table_capacity) {
        return true;
    }
    const std::size_t capacity = table == nullptr ? (std::size_t{1} << 16) : table_capacity * 2;
    Entry* grown = map_table(capacity);
    if (grown == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < table_capacity; ++i) {
        if (table[i].block != 0) {
            insert_into(grown, capacity, table[i]);
        }
    }
    if (table != nullptr) {
        munmap(table, table_capacity * sizeof(Entry));
    }
    table = grown;
    table_capacity = capacity;
    return true;
}

void remember(void* block, std::uint64_t size, bool in_main) {
    if (!make_room()) {
        state.incomplete = 1;
        return;
    }
    insert_into(table, table_capacity, Entry{reinterpret_cast<std::uintptr_t>(block), size, in_main ? 1u : 0u});
    ++table_used;
}

// Removes the block's entry; false when it is not known.
bool forget(void* block, Entry& found) {
    if (table == nullptr) {
        return false;
    }
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(block);
    std::size_t i = slot_of(key, table_capacity);
    while (table[i].block != key) {
        if (table[i].block == 0) {
            return false;
        }
        i = (i + 1) & (table_capacity - 1);
    }
    found = table[i];
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & (table_capacity - 1); table[j].block != 0; j = (j + 1) & (table_capacity - 1)) {
        const std::size_t home = slot_of(table[j].block, table_capacity);
        const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
        if (movable) {
            table[hole] = table[j];
            hole = j;
        }
    }
    table[hole].block = 0;
    --table_used;
    return true;
}

// --- counting --------------------------------------------------------------

int bucket_of(std::uint64_t size) {
    int k = 0;
    while (k < histogram_buckets - 1 && (std::uint64_t{1} << k) < size) {
        ++k;
    }
    return k;
}

void count_allocation(Tally& t, std::uint64_t size) {
    t.bytes_requested += size;
    ++t.histogram[bucket_of(size)];
    ++t.live_blocks;
    t.live_bytes += size;
    if (t.live_bytes > t.peak_live_bytes) {
        t.peak_live_bytes = t.live_bytes;
    }
    if (size > t.largest_request) {
        t.largest_request = size;
    }
}

void count_release(Tally& t, std::uint64_t size) {
    --t.live_blocks;
    t.live_bytes -= size;
}

Watched* watched(std::uint64_t size) {
    for (int i = 0; i < state.watched_count; ++i) {
        if (state.watched[i].size == size) {
            return &state.watched[i];
        }
    }
    return nullptr;
}

void call(Function f) {
    ++state.run.calls[f];
    if (state.in_main) {
        ++state.main.calls[f];
    }
}

// A new block of `size` bytes (also the result of a realloc).
void allocated(void* block, std::uint64_t size) {
    const bool in_main = state.in_main != 0;
    count_allocation(state.run, size);
    if (in_main) {
        count_allocation(state.main, size);
        if (Watched* w = watched(size)) {
            ++w->allocations;
        }
    }
    remember(block, size, in_main);
}

// A block given back (also the old block of a realloc).
void released(void* block) {
    Entry entry{};
    if (!forget(block, entry)) {
        return;  // recorded before the table could grow, or not ours
    }
    count_release(state.run, entry.size);
    if (state.in_main) {
        if (entry.in_main) {
            count_release(state.main, entry.size);
        }
        if (Watched* w = watched(entry.size)) {
            ++w->releases;
        }
    }
}

// --- the report ------------------------------------------------------------

struct Writer {
    char buffer[8192];
    std::size_t used = 0;
    int fd;

    void flush() {
        std::size_t done = 0;
        while (done < used) {
            const ssize_t n = write(fd, buffer + done, used - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        used = 0;
    }
    void text(const char* s) {
        for (; *s != '\0'; ++s) {
            if (used == sizeof buffer) {
                flush();
            }
            buffer[used++] = *s;
        }
    }
    void number(std::uint64_t value) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char reversed[24];
        for (int i = 0; i < n; ++i) {
            reversed[i] = digits[n - 1 - i];
        }
        reversed[n] = '\0';
        text(reversed);
    }
    void line(const char* scope, const char* key, std::uint64_t value) {
        text(scope);
        text(" ");
        text(key);
        text(" ");
        number(value);
        text("\n");
    }
};

void write_tally(Writer& w, const char* scope, const Tally& t) {
    for (int f = 0; f < function_count; ++f) {
        w.line(scope, function_names[f], t.calls[f]);
    }
    w.line(scope, "bytes_requested", t.bytes_requested);
    w.line(scope, "live_blocks", t.live_blocks);
    w.line(scope, "live_bytes", t.live_bytes);
    w.line(scope, "peak_live_bytes", t.peak_live_bytes);
    w.line(scope, "largest_request", t.largest_request);
    for (int k = 0; k < histogram_buckets; ++k) {
        if (t.histogram[k] != 0) {
            w.text(scope);
            w.text(" histogram ");
            w.number(k);
            w.text(" ");
            w.number(t.histogram[k]);
            w.text("\n");
        }
    }
}

void leave_main() {
    Guard guard;
    if (state.in_main) {
        state.in_main = 0;
        state.main_returned = 1;
    }
}

__attribute__((destructor)) void write_report() {
    configure();
    if (state.report_path[0] == '\0') {
        return;
    }
    Guard guard;
    // A main that ended through exit() never returned: its tally ends here.
    state.in_main = 0;
    Writer w;
    w.fd = open(state.report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (w.fd < 0) {
        return;
    }
    w.text("suite-heap-report 1\n");
    w.line("run", "main_seen", static_cast<std::uint64_t>(state.main_seen));
    w.line("run", "main_returned", static_cast<std::uint64_t>(state.main_returned));
    w.line("run", "incomplete", static_cast<std::uint64_t>(state.incomplete));
    write_tally(w, "run", state.run);
    write_tally(w, "main", state.main);
    for (int i = 0; i < state.watched_count; ++i) {
        w.text("main size ");
        w.number(state.watched[i].size);
        w.text(" ");
        w.number(state.watched[i].allocations);
        w.text(" ");
        w.number(state.watched[i].releases);
        w.text("\n");
    }
    w.text("end\n");
    w.flush();
    close(w.fd);
}

// Counts one call of an allocating function that returned `block` for `size`
// bytes, and passes the block on.
void* counted_allocation(Function function, void* block, std::uint64_t size) {
    Guard guard;
    configure();
    call(function);
    if (block != nullptr) {
        allocated(block, size);
    }
    return block;
}

// --- main ------------------------------------------------------------------

using main_fn = int (*)(int, char**, char**);
main_fn program_main;

int counted_main(int argc, char** argv, char** envp) {
    {
        Guard guard;
        configure();
        state.in_main = 1;
        state.main_seen = 1;
    }
    const int status = program_main(argc, argv, envp);
    leave_main();
    return status;
}

}  // namespace

// Only the functions below are seen from outside.
#pragma GCC visibility push(default)
extern "C" {

// The C library's start routine calls main; the wrapper marks its extent.
using start_fn = int (*)(main_fn, int, char**, void (*)(), void (*)(), void (*)(), void*);

int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtld_fini)(),
                      void* stack_end) {
    const auto start = reinterpret_cast<start_fn>(dlsym(RTLD_NEXT, "__libc_start_main"));
    program_main = main;
    return start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(std::size_t size) {
    resolve();
    if (next.malloc == nullptr) {
        return arena_alloc(size);
    }
    return counted_allocation(f_malloc, next.malloc(size), size);
}

void* calloc(std::size_t count, std::size_t size) {
    resolve();
    if (next.calloc == nullptr) {
        return count != 0 && size > SIZE_MAX / count ? nullptr : arena_alloc(count * size);
    }
    return counted_allocation(f_calloc, next.calloc(count, size), static_cast<std::uint64_t>(count) * size);
}

void* realloc(void* old_block, std::size_t size) {
    resolve();
    if (from_arena(old_block) || (next.realloc == nullptr && old_block == nullptr)) {
        // Only the bootstrap reallocates arena blocks; their old size is unknown,
        // so the whole rest of the arena is copied from.
        void* block = next.malloc != nullptr ? next.malloc(size) : arena_alloc(size);
        if (block != nullptr && old_block != nullptr) {
            const std::size_t left = static_cast<std::size_t>(bootstrap_arena + sizeof bootstrap_arena -
                                                              static_cast<char*>(old_block));
            std::memcpy(block, old_block, size < left ? size : left);
        }
        return block;
    }
    void* block = next.realloc(old_block, size);
    Guard guard;
    configure();
    call(f_realloc);
    // realloc(p, 0) may free p and return null; a failed realloc keeps p.
    if (old_block != nullptr && (block != nullptr || size == 0)) {
        released(old_block);
    }
    if (block != nullptr) {
        allocated(block, size);
    }
    return block;
}

void free(void* block) {
    if (block == nullptr || from_arena(block)) {
        return;
    }
    resolve();
    if (next.free == nullptr) {
        return;  // only while the next definitions are looked up: kept, not lost
    }
    {
        Guard guard;
        configure();
        call(f_free);
        released(block);
    }
    next.free(block);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    resolve();
    const int error = next.posix_memalign(result, alignment, size);
    counted_allocation(f_posix_memalign, error == 0 ? *result : nullptr, size);
    return error;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    resolve();
    return counted_allocation(f_aligned_alloc, next.aligned_alloc(alignment, size), size);
}

// memalign and its obsolete page-aligned forms are counted together.
void* memalign(std::size_t alignment, std::size_t size) {
    resolve();
    return counted_allocation(f_memalign, next.memalign(alignment, size), size);
}

void* valloc(std::size_t size) {
    resolve();
    return counted_allocation(f_memalign, next.valloc(size), size);
}

void* pvalloc(std::size_t size) {
    resolve();
    return counted_allocation(f_memalign, next.pvalloc(size), size);
}

}  // extern "C"
#pragma GCC visibility pop
