// The text all three programs build: copies of one five-letter word laid end
// to end, five million characters in all.
#pragma once

#include <cstdint>

namespace ropeknit {

inline constexpr char payload[] = "teste";
inline constexpr std::int32_t payload_length = 5;
inline constexpr std::int32_t copies = 1000000;

static_assert(sizeof(payload) == payload_length + 1, "payload length must match the word");

}  // namespace ropeknit
