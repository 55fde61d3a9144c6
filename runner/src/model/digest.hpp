// A fast digest that tells texts apart: the same bytes give the same
// digest, on every machine and build. It tells apart texts that differ by
// mistake (a copied file, a line of another run), not texts forged to match.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace suite {

// FNV-1a over 64 bits; another basis, and a mask on every byte, give a
// second digest independent enough of the first to widen it.
inline std::uint64_t fnv1a(std::string_view bytes, std::uint64_t basis = 0xcbf29ce484222325u,
                           unsigned char mask = 0) {
    std::uint64_t hash = basis;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(static_cast<unsigned char>(c) ^ mask)) * 0x100000001b3u;
    }
    return hash;
}

// Sixteen lower-case hex digits.
inline std::string hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace suite
