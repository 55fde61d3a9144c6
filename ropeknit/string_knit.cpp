/*
 * Extends the caller's string in place; text already there stays in front.
 */
#include "string_knit.hpp"

#include "payload.hpp"

namespace ropeknit {

void knit_string(std::string& text) {
    for (std::int32_t i = 0; i < copies; ++i) {
        text.append(payload, payload_length);
    }
}

}  // namespace ropeknit
