// runner-heap-fake: heap traffic on request, for the heap counter's tests.
// Linked dynamically (the counter is preloaded), with the C library only.
//
// Its arguments are actions, done in order:
//   malloc N          allocate N bytes and keep the block
//   calloc N S        allocate N elements of S bytes and keep the block
//   aligned N         aligned_alloc(64, N), kept
//   posix N           posix_memalign(64, N), kept
//   memalign N        memalign(64, N), kept
//   grow STEP COUNT   one block grown by realloc COUNT times, STEP bytes each, kept
//   free              free every block kept so far
//   print TEXT        write TEXT to standard output (through stdio)
//   exit N            leave through exit(N) from inside main
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    void* kept[256];
    int count = 0;
    auto keep = [&](void* block) {
        if (count < 256) {
            kept[count++] = block;
        }
    };
    for (int i = 1; i < argc; ++i) {
        const char* action = argv[i];
        const long a = i + 1 < argc ? std::atol(argv[i + 1]) : 0;
        const long b = i + 2 < argc ? std::atol(argv[i + 2]) : 0;
        if (std::strcmp(action, "malloc") == 0) {
            keep(std::malloc(static_cast<size_t>(a)));
            i += 1;
        } else if (std::strcmp(action, "calloc") == 0) {
            keep(std::calloc(static_cast<size_t>(a), static_cast<size_t>(b)));
            i += 2;
        } else if (std::strcmp(action, "aligned") == 0) {
            keep(aligned_alloc(64, static_cast<size_t>(a)));
            i += 1;
        } else if (std::strcmp(action, "posix") == 0) {
            void* block = nullptr;
            if (posix_memalign(&block, 64, static_cast<size_t>(a)) == 0) {
                keep(block);
            }
            i += 1;
        } else if (std::strcmp(action, "memalign") == 0) {
            keep(memalign(64, static_cast<size_t>(a)));
            i += 1;
        } else if (std::strcmp(action, "grow") == 0) {
            void* block = nullptr;
            for (long n = 1; n <= b; ++n) {
                block = std::realloc(block, static_cast<size_t>(a * n));
            }
            keep(block);
            i += 2;
        } else if (std::strcmp(action, "free") == 0) {
            while (count > 0) {
                std::free(kept[--count]);
            }
        } else if (std::strcmp(action, "print") == 0) {
            std::fputs(i + 1 < argc ? argv[i + 1] : "", stdout);
            i += 1;
        } else if (std::strcmp(action, "exit") == 0) {
            std::exit(static_cast<int>(a));
        } else {
            std::fputs("runner-heap-fake: unknown action\n", stderr);
            return 64;
        }
    }
    return 0;
}
