#include "permuter.hpp"

#include <iostream>

permuter::permuter(std::int32_t element_count)
    : n(element_count), level(element_count), perm(nullptr), countdown(nullptr), done(element_count <= 0) {
    if (n > 0) {
        perm = new std::int32_t[n];
        // Left uninitialised on purpose: the first next() starts at level n
        // and so sets every entry before reading it.
        countdown = new std::int32_t[n];
        for (std::int32_t i = 0; i < n; ++i) {
            perm[i] = i;
        }
    }
}

permuter::~permuter() {
    delete[] perm;
    delete[] countdown;
}

void permuter::next() {
    // Every level below the one that rotated last starts a fresh round.
    while (level != 1) {
        countdown[level - 1] = level;
        --level;
    }
    for (;;) {
        if (level == n) {
            done = true;
            return;
        }
        const std::int32_t first = perm[0];
        for (std::int32_t i = 0; i < level; ++i) {
            perm[i] = perm[i + 1];
        }
        perm[level] = first;
        if (--countdown[level] > 0) {
            return;
        }
        ++level;
    }
}

void permuter::print() const {
    for (std::int32_t i = 0; i < n; ++i) {
        std::cout << perm[i] + 1;
    }
    std::cout << std::endl;
}
