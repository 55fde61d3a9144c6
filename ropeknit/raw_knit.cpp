/*
 * Builds the text in one realloc-grown block and reports each growth to the observer before the
 * copy that needed it.
 */
#include "raw_knit.hpp"

#include <cstdlib>
#include <cstring>

#include "payload.hpp"

namespace ropeknit {

raw_text knit_raw(std::int32_t copy_count, growth_observer observer, void* context) {
    raw_text text;
    for (std::int32_t copy = 1; copy <= copy_count; ++copy) {
        // After 19 copies length is 95; 95 + 6 = 101 exceeds 100, so copy 20 grows the block to
        // 200.
        if (text.capacity < text.length + payload_length + 1) {
            const std::int32_t grown = text.capacity + raw_growth_step;
            // Kept apart from text.buffer until checked, since a null stored there would lose the
            // old block.
            void* block = std::realloc(text.buffer, static_cast<std::size_t>(grown));
            if (block == nullptr) {
                text.out_of_memory = true;
                return text;
            }
            text.buffer = static_cast<char*>(block);
            text.capacity = grown;
            if (observer != nullptr) {
                observer(context, copy, text);
            }
        }
        // A fixed six-byte copy: the word and its terminating zero, which the
        // next copy overwrites.
        std::memcpy(text.buffer + text.length, payload, payload_length + 1);
        text.length += payload_length;
    }
    return text;
}

}  // namespace ropeknit
