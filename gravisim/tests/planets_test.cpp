// The planetary model both programs share: the stored initial table, the
// momentum correction and the energy sum, checked bit for bit where bits are
// what the programs promise. Each form of the time step is tested with its
// own program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "model_checks.hpp"
#include "planets.hpp"

namespace {

// Fields in record order: x, y, z, vx, vy, vz, mass.
const double* fields_of(const Body& body) { return &body.x; }
constexpr int field_count = 7;
static_assert(sizeof(Body) == field_count * sizeof(double), "Body is seven doubles and nothing else");

// The initial table written out independently of planets.hpp, as bit patterns
// and as 17-digit decimals; each decimal must convert to the same bits.
constexpr std::uint64_t table_bits[body_count][field_count] = {
    {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000,
     0x0000000000000000, 0x4043BD3CC9BE45DE},
    {0x40135DA0343CD92C, 0xBFF290ABC01FDB7C, 0xBFBA86F96C25EBF0, 0x3FE367069B93CCBC, 0x40067EF2F57D949B,
     0xBF99D2D79A5A0715, 0x3FA34C95D9AB33D8},
    {0x4020AFCDC332CA67, 0x40107FCB31DE01B0, 0xBFD9D353E1EB467C, 0xBFF02C21B8879442, 0x3FFD35E9BF1F8F13,
     0x3F813C485F1123B4, 0x3F871D490D07C637},
    {0x4029C9EACEA7D9CF, 0xC02E38E8D626667E, 0xBFCC9557BE257DA0, 0x3FF1531CA9911BEF, 0x3FEBCC7F3E54BBC5,
     0xBF862F6BFAF23E7C, 0x3F5C3DD29CF41EB3},
    {0x402EC267A905572A, 0xC039EB5833C8A220, 0x3FC6F1F393ABE540, 0x3FEF54B61659BC4A, 0x3FE307C631C4FBA3,
     0xBFA1CB88587665F6, 0x3F60A8F3531799AC},
};

const char* const table_decimal[body_count][field_count] = {
    {"0", "0", "0", "0", "0", "0", "39.478417604357432"},
    {"4.8414314424647209", "-1.1603200440274284", "-0.10362204447112311", "0.60632639299583202",
     "2.8119868449162602", "-0.025218361659887629", "0.037693674870389493"},
    {"8.3433667182445799", "4.1247985641243048", "-0.40352341711432138", "-1.0107743461787924",
     "1.8256623712304119", "0.0084157613765841535", "0.011286326131968767"},
    {"12.894369562139131", "-15.111151401698631", "-0.22330757889265573", "1.0827910064415354",
     "0.86871301816960822", "-0.010832637401363636", "0.0017237240570597112"},
    {"15.379697114850917", "-25.919314609987964", "0.17925877295037118", "0.97909073224389798",
     "0.59469899864767617", "-0.034755955504078104", "0.0020336868699246304"},
};

// Reference bit patterns from an independent implementation of the same
// formulas in Python (IEEE doubles, correctly rounded sqrt).
constexpr std::uint64_t corrected_v0_bits[3] = {0xBF3967E9A7E0D6F3, 0xBF6AD4ECFE5089FB, 0x3EF919331F0B8A71};
constexpr std::uint64_t corrected_energy_bits = 0xBFC5A441459ACC23;

void expect_same_bits(const Table& a, const Table& b) {
    for (std::size_t k = 0; k < body_count; ++k) {
        for (int f = 0; f < field_count; ++f) {
            EXPECT_EQ(bits_of(fields_of(a.bodies[k])[f]), bits_of(fields_of(b.bodies[k])[f]))
                << "body " << k << " field " << f;
        }
    }
}

TEST(InitialTable, EveryFieldHasTheBitsOfTheHexTableAndMatchesTheDecimalTable) {
    for (std::size_t k = 0; k < body_count; ++k) {
        for (int f = 0; f < field_count; ++f) {
            const double stored = fields_of(initial_bodies[k])[f];
            EXPECT_EQ(bits_of(stored), table_bits[k][f]) << "body " << k << " field " << f;
            EXPECT_EQ(bits_of(std::strtod(table_decimal[k][f], nullptr)), table_bits[k][f])
                << "body " << k << " field " << f << " decimal " << table_decimal[k][f];
        }
    }
}

TEST(InitialTable, Constants) {
    EXPECT_EQ(bits_of(central_mass), 0x4043BD3CC9BE45DEu);
    EXPECT_EQ(bits_of(time_step), 0x3F847AE147AE147Bu);
    EXPECT_EQ(time_step, std::strtod("0.01", nullptr));
    volatile double pi = 3.141592653589793;  // volatile: computed at run time, not folded
    EXPECT_EQ(central_mass, 4.0 * pi * pi);
    EXPECT_EQ(bits_of(initial_bodies[0].mass), bits_of(central_mass));
}

TEST(CancelMomentum, GivesBodyZeroTheVelocityThatCancelsTheTotalMomentum) {
    const Table t = corrected(1);
    const Body& sun = t.bodies[0];
    const double v0[3] = {sun.vx, sun.vy, sun.vz};
    for (int a = 0; a < 3; ++a) {
        EXPECT_NE(v0[a], 0.0);
        EXPECT_EQ(bits_of(v0[a]), corrected_v0_bits[a]) << "axis " << a;
    }

    double p[3] = {0.0, 0.0, 0.0};
    for (const Body& b : t.bodies) {
        p[0] += b.mass * b.vx;
        p[1] += b.mass * b.vy;
        p[2] += b.mass * b.vz;
    }
    for (int a = 0; a < 3; ++a) {
        // The planets' momenta are of order 0.1; what is left is rounding.
        EXPECT_NEAR(p[a], 0.0, 1e-16) << "axis " << a;
    }

    // Nothing but body 0's velocity changes.
    Table expected;
    expected.bodies[0].vx = sun.vx;
    expected.bodies[0].vy = sun.vy;
    expected.bodies[0].vz = sun.vz;
    expect_same_bits(t, expected);
}

TEST(CancelMomentum, SummingFromBodyZeroOrOneGivesTheSameBitsWhileBodyZeroIsAtRest) {
    expect_same_bits(corrected(0), corrected(1));
}

TEST(Energy, EmptyTableIsZero) {
    EXPECT_EQ(bits_of(energy(nullptr, 0)), bits_of(0.0));
    EXPECT_EQ(bits_of(energy(initial_bodies, 0)), bits_of(0.0));
}

TEST(Energy, TwoBodiesByHand) {
    // Body 0: mass 2, speed 3 (1, 2, 2); body 1: mass 3 at rest, 5 away (3, 4, 0).
    const Body pair[2] = {{0.0, 0.0, 0.0, 1.0, 2.0, 2.0, 2.0}, {-3.0, 4.0, 0.0, 0.0, 0.0, 0.0, 3.0}};
    EXPECT_EQ(energy(pair, 2), 9.0 - 6.0 / 5.0);
    EXPECT_EQ(energy(pair, 1), 9.0);
}

TEST(Energy, CorrectedInitialTable) {
    const Table t = corrected(1);
    const double e = energy(t.bodies, body_count);
    EXPECT_EQ(bits_of(e), corrected_energy_bits);
    EXPECT_LT(e, 0.0);
    EXPECT_GT(e, -1.0);
}

}  // namespace
