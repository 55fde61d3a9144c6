/*
 * Advances the planetary system, with one shared template for the time step instantiated once for
 * each way of grouping the products. The caller owns the table of bodies, and the steps and the
 * momentum correction change it in place. The correction belongs before the first energy and the
 * first step, since it alters a velocity that both of them read.
 */
#include "planets.hpp"

#include <cmath>

// Body 0 must be at rest when the sum starts at 0: otherwise its old momentum would be counted and
// then overwritten, leaving the total at minus that old momentum.
void cancel_momentum(Body (&bodies)[body_count], std::size_t first_summed) {
    double px = 0.0;
    double py = 0.0;
    double pz = 0.0;
    for (std::size_t k = first_summed; k < body_count; ++k) {
        const Body& b = bodies[k];
        px = px + b.mass * b.vx;
        py = py + b.mass * b.vy;
        pz = pz + b.mass * b.vz;
    }
    // Divided by the constant, not by body 0's mass field (they are equal).
    bodies[0].vx = -px / central_mass;
    bodies[0].vy = -py / central_mass;
    bodies[0].vz = -pz / central_mass;
}

// Starting j at i + 1 subtracts each pair once. The order of the additions fixes the last bits of
// the sum, so separate kinetic and potential sums could print a different value.
double energy(const Body* bodies, std::size_t count) {
    double e = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const Body& bi = bodies[i];
        e = e + (0.5 * bi.mass) * ((bi.vx * bi.vx + bi.vy * bi.vy) + bi.vz * bi.vz);
        for (std::size_t j = i + 1; j < count; ++j) {
            const Body& bj = bodies[j];
            const double dx = bi.x - bj.x;
            const double dy = bi.y - bj.y;
            const double dz = bi.z - bj.z;
            const double dist = std::sqrt((dx * dx + dy * dy) + dz * dz);
            e = e - (bi.mass * bj.mass) / dist;
        }
    }
    return e;
}

namespace {

// The groupings are equal in exact arithmetic and differ only in rounding.
enum class Grouping { strict, plain };

constexpr std::size_t pair_count = body_count * (body_count - 1) / 2;

template <Grouping grouping>
void move_bodies(Body (&bodies)[body_count]) {
    // The separations and scales depend on the positions alone, which the
    // velocity phase does not change, so all ten are computed first; the
    // independent square roots and divisions can then overlap. Each value is
    // still grouped exactly as below, and each body still takes its velocity
    // changes in pair order.
    double dx[pair_count];
    double dy[pair_count];
    double dz[pair_count];
    double scale[pair_count];
    // p numbers the pairs in loop order: (0,1) is 0, (0,4) is 3, (1,2) is 4 and (3,4) is 9.
    std::size_t p = 0;
    for (std::size_t i = 0; i < body_count; ++i) {
        for (std::size_t j = i + 1; j < body_count; ++j, ++p) {
            dx[p] = bodies[i].x - bodies[j].x;
            dy[p] = bodies[i].y - bodies[j].y;
            dz[p] = bodies[i].z - bodies[j].z;
            const double dist2 = (dx[p] * dx[p] + dy[p] * dy[p]) + dz[p] * dz[p];
            const double dist = std::sqrt(dist2);
            if constexpr (grouping == Grouping::strict) {
                scale[p] = time_step / (dist2 * dist);
            } else {
                // Squaring the rounded root need not give dist2 back, so dist2 can't replace dist
                // * dist here.
                scale[p] = time_step / ((dist * dist) * dist);
            }
        }
    }

    // This pass must visit the pairs in the same order as the first, or p would pick another
    // pair's values.
    p = 0;
    for (std::size_t i = 0; i < body_count; ++i) {
        Body& bi = bodies[i];
        for (std::size_t j = i + 1; j < body_count; ++j, ++p) {
            Body& bj = bodies[j];
            if constexpr (grouping == Grouping::strict) {
                const double mass_j_scale = bj.mass * scale[p];
                bi.vx = bi.vx - dx[p] * mass_j_scale;
                bi.vy = bi.vy - dy[p] * mass_j_scale;
                bi.vz = bi.vz - dz[p] * mass_j_scale;
                const double mass_i_scale = bi.mass * scale[p];
                bj.vx = bj.vx + dx[p] * mass_i_scale;
                bj.vy = bj.vy + dy[p] * mass_i_scale;
                bj.vz = bj.vz + dz[p] * mass_i_scale;
            } else {
                // The separation runs from j to i, so subtracting pulls i towards j and adding
                // pulls j towards i.
                bi.vx = bi.vx - (dx[p] * bj.mass) * scale[p];
                bi.vy = bi.vy - (dy[p] * bj.mass) * scale[p];
                bi.vz = bi.vz - (dz[p] * bj.mass) * scale[p];
                bj.vx = bj.vx + (dx[p] * bi.mass) * scale[p];
                bj.vy = bj.vy + (dy[p] * bi.mass) * scale[p];
                bj.vz = bj.vz + (dz[p] * bi.mass) * scale[p];
            }
        }
    }

    // Runs after all the pairs, so each body moves with its complete new velocity.
    for (Body& b : bodies) {
        b.x = b.x + time_step * b.vx;
        b.y = b.y + time_step * b.vy;
        b.z = b.z + time_step * b.vz;
    }
}

}  // namespace

void move_bodies_strict(Body (&bodies)[body_count]) { move_bodies<Grouping::strict>(bodies); }

void move_bodies_plain(Body (&bodies)[body_count]) { move_bodies<Grouping::plain>(bodies); }
