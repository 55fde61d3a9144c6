// ropeknit-raw: builds one million copies of "teste" in a heap buffer that it
// grows itself with realloc in 100-byte steps, and returns with the buffer
// still allocated. Prints nothing; arguments are ignored.
//
// A C-style program: its only library calls are realloc and the fixed copy.
// It never allocates through operator new, so it installs no new-handler.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef SUITE_TEST_BUILD

int main() {
    char* buffer = nullptr;
    std::int32_t capacity = 0;
    std::int32_t length = 0;
    for (std::int32_t i = 0; i < 1000000; ++i) {
        // Room for the five characters and the terminating zero.
        if (capacity < length + 6) {
            capacity += 100;
            buffer = static_cast<char*>(std::realloc(buffer, static_cast<std::size_t>(capacity)));
            // A failed realloc returns null; writing through it would be a
            // crash, so the run ends here with the suite's out-of-memory
            // message and status instead.
            if (buffer == nullptr) {
                std::fputs("ropeknit-raw: out of memory\n", stderr);
                return 3;
            }
        }
        // Six bytes: the word and its terminating zero, which the next copy
        // overwrites.
        std::memcpy(buffer + length, "teste", 6);
        length += 5;
    }
    // The buffer is never released: the run ends with it allocated.
    return 0;
}

#endif
