// Enumerates every permutation of 0 ... n-1 without recursion, in an order
// built from prefix rotations: to arrange the first m elements, arrange the
// first m-1 and rotate the first m left by one place, m times over.
#pragma once

#include <cstdint>

class permuter {
public:
    std::int32_t n;
    std::int32_t level;       // level of the latest rotation; n when at rest
    std::int32_t* perm;       // the current permutation
    std::int32_t* countdown;  // rotations left at each level 1 ... n-1; entry 0 unused
    bool done;                // set by the call of next() that follows the last permutation

    // Starts at the identity. For n of 0 or less there is nothing to
    // enumerate: no arrays are allocated and the generator is exhausted
    // from the start, so next() must not be called.
    explicit permuter(std::int32_t element_count);
    ~permuter();

    permuter(const permuter&) = delete;
    permuter& operator=(const permuter&) = delete;

    // Moves perm to the following permutation, or sets done (perm is then the
    // identity again) when the permutation just left was the last one.
    void next();

    // Writes perm[i] + 1 for every i with nothing between them, then std::endl.
    void print() const;
};
