/*
 * Inserts the word as a zero-terminated string, its length found anew each pass.
 */
#include "stream_knit.hpp"

#include "payload.hpp"

namespace ropeknit {

void knit_stream(std::ostringstream& out) {
    for (std::int32_t i = 0; i < copies; ++i) {
        out << payload;
    }
}

}  // namespace ropeknit
