// Linked with ropeknit-raw's own source and -Wl,--wrap=realloc, so that every
// realloc the program makes comes here first. Records each call and, once the
// program has returned, checks the growth and the text left in the buffer.
//
// Built a second time with FAIL_AT_CALL=<k>: the k-th call then fails as a
// real realloc does when memory runs out, and the program must stop there
// without writing through the null pointer or calling realloc again.
//
// This observer needs the C library only and is built without exceptions, so
// the process it runs in loads exactly the shared libraries the program needs.
#include <link.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text_check.hpp"

extern "C" void* __real_realloc(void* block, std::size_t size);

namespace {

using ropeknit_test::expect;
using ropeknit_test::word_length;

struct Call {
    void* old_block;
    std::size_t size;
    void* new_block;
    bool text_so_far;  // the old block held the expected length of text, then a zero
};

constexpr std::size_t growths = 50001;
Call calls[growths + 1];
std::size_t call_count = 0;

// Before the k-th growth (k from 0) the program has made 20k - 1 copies: the
// 1st copy needs the first block, and each further block of 100 bytes holds
// 20 more copies. Only the end of the text is looked at, to stay fast.
bool ends_with_copies_and_zero(const void* block, std::size_t k) {
    if (k == 0) {
        return block == nullptr;
    }
    const char* text = static_cast<const char*>(block);
    const std::size_t length = word_length * (20 * k - 1);
    return std::memcmp(text + length - word_length, ropeknit_test::word, word_length) == 0 && text[length] == '\0';
}

}  // namespace

extern "C" void* __wrap_realloc(void* block, std::size_t size) {
    const std::size_t k = call_count++;
    if (k > growths) {
        return __real_realloc(block, size);
    }
    calls[k] = {block, size, nullptr, ends_with_copies_and_zero(block, k)};
#ifdef FAIL_AT_CALL
    if (k + 1 == FAIL_AT_CALL) {
        return nullptr;
    }
#endif
    calls[k].new_block = __real_realloc(block, size);
    return calls[k].new_block;
}

namespace {

void check_growth(std::size_t count) {
    bool sizes = true;
    bool chained = true;
    bool text_so_far = true;
    for (std::size_t k = 0; k < count && k <= growths; ++k) {
        sizes = sizes && calls[k].size == 100 * (k + 1);
        chained = chained && calls[k].old_block == (k == 0 ? nullptr : calls[k - 1].new_block);
        text_so_far = text_so_far && calls[k].text_so_far;
    }
    expect(sizes, "each growth adds 100 bytes: 100, 200, 300, ...");
    expect(chained, "the first realloc gets a null pointer, each later one the block the one before returned");
    expect(text_so_far, "the buffer grows before the 1st copy and then before every 20th");
}

#ifndef FAIL_AT_CALL
int note_cxx_runtime(dl_phdr_info* info, std::size_t, void* found) {
    if (std::strstr(info->dlpi_name, "libstdc++") != nullptr) {
        *static_cast<bool*>(found) = true;
    }
    return 0;
}
#endif

struct Verdict {
    ~Verdict() {
#ifdef FAIL_AT_CALL
        expect(call_count == FAIL_AT_CALL, "no realloc after the one that failed");
        check_growth(call_count);
        // A failed realloc leaves the old block allocated and the program
        // drops it; released here so that this observer itself ends clean.
        std::free(calls[FAIL_AT_CALL - 1].old_block);
        if (ropeknit_test::all_passed) {
            // The program returns its out-of-memory status, so the test looks
            // for this line after the program's message rather than for a
            // zero exit status.
            std::fputs("stopped cleanly at the failed realloc\n", stderr);
        }
#else
        expect(call_count == growths, "50,001 growths");
        check_growth(call_count);
        const Call& last = calls[growths - 1];
        expect(last.size == 5000100, "a final capacity of 5,000,100 bytes");
        expect(last.new_block != nullptr &&
                   ropeknit_test::holds_text_and_zero(static_cast<const char*>(last.new_block), last.size),
               "the buffer holds one million copies of the word and a terminating zero");
        bool cxx_runtime = false;
        dl_iterate_phdr(note_cxx_runtime, &cxx_runtime);
        expect(!cxx_runtime, "no C++ run-time library loaded: the program calls only the C library");
        // The program leaves the buffer allocated on purpose; it is released
        // here only so that this observer itself ends clean.
        std::free(last.new_block);
#endif
        ropeknit_test::exit_if_failed();
    }
} verdict;

}  // namespace
