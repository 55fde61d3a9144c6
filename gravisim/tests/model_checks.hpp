// What the planetary tests share: bit patterns of doubles, a copy of the
// initial table, and the checks that hold one form of the time step to the
// independent Python model (IEEE doubles, correctly rounded sqrt, written from
// the formulas alone).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

#include "planets.hpp"

inline std::uint64_t bits_of(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct Table {
    Body bodies[body_count];
    Table() { std::copy(std::begin(initial_bodies), std::end(initial_bodies), bodies); }
};

inline Table corrected(std::size_t first_summed) {
    Table t;
    cancel_momentum(t.bodies, first_summed);
    return t;
}

// Bits of the model after so many steps of one form. The two forms give
// identical tables for 18 steps; at step 19 body 0's vx is the first value
// that differs (by one unit in the last place), and the energies part later.
// A form that regrouped its products would move or lose that step.
struct StepReference {
    std::size_t first_summed;
    std::uint64_t energy_after_1;
    std::uint64_t vx0_after_18;
    std::uint64_t vx0_after_19;
    std::uint64_t energy_after_1000;
    std::uint64_t energy_after_10000;
};

template <typename Step>
void expect_model_bits(Step step, const StepReference& r) {
    Table t = corrected(r.first_summed);
    for (int n = 1; n <= 10000; ++n) {
        step(t.bodies);
        if (n == 1) {
            EXPECT_EQ(bits_of(energy(t.bodies, body_count)), r.energy_after_1);
        } else if (n == 18) {
            EXPECT_EQ(bits_of(t.bodies[0].vx), r.vx0_after_18);
        } else if (n == 19) {
            EXPECT_EQ(bits_of(t.bodies[0].vx), r.vx0_after_19);
        } else if (n == 1000) {
            EXPECT_EQ(bits_of(energy(t.bodies, body_count)), r.energy_after_1000);
        } else if (n == 10000) {
            EXPECT_EQ(bits_of(energy(t.bodies, body_count)), r.energy_after_10000);
        }
    }
}

// The position phase moves every body with the velocity the velocity phase
// of the same step has just given it; masses never change.
template <typename Step>
void expect_positions_follow_new_velocities(Step step, std::size_t first_summed) {
    const Table before = corrected(first_summed);
    Table after = before;
    step(after.bodies);
    for (std::size_t k = 0; k < body_count; ++k) {
        const Body& b0 = before.bodies[k];
        const Body& b1 = after.bodies[k];
        EXPECT_NE(b1.vx, b0.vx) << "body " << k;
        EXPECT_EQ(bits_of(b1.x), bits_of(b0.x + time_step * b1.vx)) << "body " << k;
        EXPECT_EQ(bits_of(b1.y), bits_of(b0.y + time_step * b1.vy)) << "body " << k;
        EXPECT_EQ(bits_of(b1.z), bits_of(b0.z + time_step * b1.vz)) << "body " << k;
        EXPECT_EQ(bits_of(b1.mass), bits_of(b0.mass)) << "body " << k;
    }
}
