// gravisim-strict: integrates the five-body planetary system for the number
// of steps given as the only argument, with the strict grouping of the time
// step, and prints the total energy before and after.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "planets.hpp"
#include "suite/out_of_memory.hpp"

class Bodies {
public:
    static Body bodies[body_count];
};

// Filled during static initialisation, before main runs.
Body Bodies::bodies[body_count] = {initial_bodies[0], initial_bodies[1], initial_bodies[2], initial_bodies[3],
                                   initial_bodies[4]};

// One step of length time_step of the semi-implicit Euler method: every pair
// in turn changes the velocities of both its bodies at once, then all
// positions move with the new velocities. The strict grouping: the distance
// cubed is dist2*dist and each change is d*(mass*scale).
void move_bodies(Body (&bodies)[body_count]) {
    for (std::size_t i = 0; i < body_count; ++i) {
        for (std::size_t j = i + 1; j < body_count; ++j) {
            const double dx = bodies[i].x - bodies[j].x;
            const double dy = bodies[i].y - bodies[j].y;
            const double dz = bodies[i].z - bodies[j].z;
            const double dist2 = (dx * dx + dy * dy) + dz * dz;
            const double dist = std::sqrt(dist2);
            const double scale = time_step / (dist2 * dist);
            bodies[i].vx = bodies[i].vx - dx * (bodies[j].mass * scale);
            bodies[i].vy = bodies[i].vy - dy * (bodies[j].mass * scale);
            bodies[i].vz = bodies[i].vz - dz * (bodies[j].mass * scale);
            bodies[j].vx = bodies[j].vx + dx * (bodies[i].mass * scale);
            bodies[j].vy = bodies[j].vy + dy * (bodies[i].mass * scale);
            bodies[j].vz = bodies[j].vz + dz * (bodies[i].mass * scale);
        }
    }
    for (std::size_t k = 0; k < body_count; ++k) {
        bodies[k].x = bodies[k].x + time_step * bodies[k].vx;
        bodies[k].y = bodies[k].y + time_step * bodies[k].vy;
        bodies[k].z = bodies[k].z + time_step * bodies[k].vz;
    }
}

#ifndef SUITE_TEST_BUILD

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("gravisim-strict");
    static_assert(sizeof(unsigned int) == sizeof(std::uint32_t), "the count is an unsigned 32-bit integer");

    if (argc != 2) {
        std::cerr << "usage: gravisim <n>\n";
        return 1;
    }
    unsigned int n = 0;
    {
        // The whole text must be one unsigned count; blanks before it are
        // skipped as the stream does. A leading minus sign is refused here
        // even where the library would accept it: it would silently wrap a
        // count such as -1 into 4294967295 steps.
        const std::string text(argv[1]);
        const std::string::size_type first = text.find_first_not_of(" \t\n\v\f\r");
        std::stringstream stream(text);
        stream >> n;
        if ((first != std::string::npos && text[first] == '-') || stream.fail() || !stream.eof()) {
            std::cerr << "usage: gravisim <n>\n"
                      << "   n must be an integer\n";
            return 1;
        }
    }

    cancel_momentum(Bodies::bodies, 1);
    std::cout << std::fixed << std::setprecision(9);
    std::cout << energy(Bodies::bodies, body_count) << "\n";
    // Counted from 0 below n rather than from 1 up to n: for n = 4294967295
    // an unsigned counter would never exceed n and the loop would not end.
    for (unsigned int i = 0; i < n; ++i) {
        move_bodies(Bodies::bodies);
    }
    std::cout << energy(Bodies::bodies, body_count) << "\n";
    return 0;
}

#endif
