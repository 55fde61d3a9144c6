// The five-body planetary system that gravisim-strict and gravisim-plain
// share as source: the body record, the fixed initial table, the two
// constants, and the two operations both programs compute alike. Each program
// includes this header once and defines its own form of the time step,
// move_bodies, in its own source file.
//
// Units: the gravitational constant is 1 and the central mass is 4*pi*pi, so
// lengths are astronomical units, time is years and velocities are AU/year.
//
// Both programs must print the same bytes under every compiler and with
// -march=native, so every operation is written with the grouping it is meant
// to have and the build forbids contraction into fused multiply-adds.
#pragma once

#include <cmath>
#include <cstddef>

struct Body {
    double x, y, z;
    double vx, vy, vz;
    double mass;
};

constexpr std::size_t body_count = 5;

// 4*pi*pi computed as 4*pi*pi with pi as a double: 39.47841760435743.
constexpr double central_mass = 0x1.3bd3cc9be45dep+5;
// The double nearest to 0.01.
constexpr double time_step = 0x1.47ae147ae147bp-7;

// The initial table as exact doubles (hexadecimal literals, so no decimal
// conversion can shift a bit). Body 0 is the central mass at rest at the
// origin; bodies 1 to 4 are the planets at about 5, 9, 20 and 30 AU.
inline constexpr Body initial_bodies[body_count] = {
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0x1.3bd3cc9be45dep+5},
    {0x1.35da0343cd92cp+2, -0x1.290abc01fdb7cp+0, -0x1.a86f96c25ebf0p-4, 0x1.367069b93ccbcp-1,
     0x1.67ef2f57d949bp+1, -0x1.9d2d79a5a0715p-6, 0x1.34c95d9ab33d8p-5},
    {0x1.0afcdc332ca67p+3, 0x1.07fcb31de01b0p+2, -0x1.9d353e1eb467cp-2, -0x1.02c21b8879442p+0,
     0x1.d35e9bf1f8f13p+0, 0x1.13c485f1123b4p-7, 0x1.71d490d07c637p-7},
    {0x1.9c9eacea7d9cfp+3, -0x1.e38e8d626667ep+3, -0x1.c9557be257da0p-3, 0x1.1531ca9911befp+0,
     0x1.bcc7f3e54bbc5p-1, -0x1.62f6bfaf23e7cp-7, 0x1.c3dd29cf41eb3p-10},
    {0x1.ec267a905572ap+3, -0x1.9eb5833c8a220p+4, 0x1.6f1f393abe540p-3, 0x1.f54b61659bc4ap-1,
     0x1.307c631c4fba3p-1, -0x1.1cb88587665f6p-5, 0x1.0a8f3531799acp-9},
};

// Gives body 0 the velocity that makes the total momentum zero. The momentum
// is summed over bodies first_summed to body_count - 1 in index order
// (gravisim-strict sums from 1, gravisim-plain from 0; with body 0 at rest
// both give the same bits). Only the velocity of body 0 changes.
inline void cancel_momentum(Body (&bodies)[body_count], std::size_t first_summed) {
    double px = 0.0;
    double py = 0.0;
    double pz = 0.0;
    for (std::size_t k = first_summed; k < body_count; ++k) {
        px = px + bodies[k].mass * bodies[k].vx;
        py = py + bodies[k].mass * bodies[k].vy;
        pz = pz + bodies[k].mass * bodies[k].vz;
    }
    // Divided by the constant, not by body 0's mass field (they are equal).
    bodies[0].vx = -px / central_mass;
    bodies[0].vy = -py / central_mass;
    bodies[0].vz = -pz / central_mass;
}

// Total kinetic plus potential energy of the first count bodies; the kinetic
// term of each body and its pair terms enter one running sum interleaved.
// An empty table has energy 0.0.
inline double energy(const Body* bodies, std::size_t count) {
    double e = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        e = e + (0.5 * bodies[i].mass) *
                    ((bodies[i].vx * bodies[i].vx + bodies[i].vy * bodies[i].vy) + bodies[i].vz * bodies[i].vz);
        for (std::size_t j = i + 1; j < count; ++j) {
            const double dx = bodies[i].x - bodies[j].x;
            const double dy = bodies[i].y - bodies[j].y;
            const double dz = bodies[i].z - bodies[j].z;
            const double dist = std::sqrt((dx * dx + dy * dy) + dz * dz);
            e = e - (bodies[i].mass * bodies[j].mass) / dist;
        }
    }
    return e;
}
