// gravisim-plain: integrates the five-body planetary system for the number
// of steps read from the first 8 characters of the first argument, with the
// plain grouping of the time step, and prints the total energy before and
// after in 12-character fields.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <iterator>

#include "count_reader.hpp"
#include "fixed_field.hpp"
#include "planets.hpp"
#include "suite/out_of_memory.hpp"

namespace {

constexpr int read_error_status = 2;

}  // namespace

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("gravisim-plain");

    Body bodies[body_count];
    std::copy(std::begin(initial_bodies), std::end(initial_bodies), bodies);

    const Count_read read = read_count(count_buffer(argc > 1 ? argv[1] : nullptr));
    if (!read.ok) {
        std::cerr << "gravisim-plain: read error: " << read.error << "\n";
        return read_error_status;
    }

    cancel_momentum(bodies, 0);
    std::cout << fixed_field(energy(bodies, body_count)) << "\n";
    // A count of 0 or less takes no step.
    for (std::int32_t i = 0; i < read.count; ++i) {
        move_bodies_plain(bodies);
    }
    std::cout << fixed_field(energy(bodies, body_count)) << "\n";
    return 0;
}
