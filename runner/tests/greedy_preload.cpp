// runner-greedy-preload: a preloaded library that, like an allocator
// reserving its arenas at start, maps 256 MB as the program loads and
// aborts the program when it cannot. Under a smaller address-space limit
// the program never reaches main; without the limit it is invisible.
#include <sys/mman.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void reserve_arena() {
    void* arena = mmap(nullptr, std::size_t{256} << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (arena == MAP_FAILED) {
        std::abort();
    }
}

}  // namespace
