// gravisim-strict's form of the time step, compiled from the program's own
// source; its argument handling is covered by the case table.
#include <gtest/gtest.h>

#include "gravisim_strict.cpp"
#include "model_checks.hpp"

namespace {

TEST(MoveBodies, StrictFormMatchesTheIndependentModel) {
    expect_model_bits(move_bodies, StepReference{1, 0xBFC5A43F830E208C, 0xBF195F276EB9BDE5, 0xBF151789EE4F9D93,
                                                 0xBFC5A4A9A3521FAE, 0xBFC5A254ABDBC7EA});
}

TEST(MoveBodies, StrictFormMovesPositionsWithTheNewVelocities) {
    expect_positions_follow_new_velocities(move_bodies, 1);
}

// The program's table starts as the initial table: it is filled before the
// entry point runs.
TEST(Bodies, HoldsTheInitialTableBeforeAnyCodeRuns) {
    EXPECT_EQ(std::memcmp(Bodies::bodies, initial_bodies, sizeof Bodies::bodies), 0);
}

}  // namespace
