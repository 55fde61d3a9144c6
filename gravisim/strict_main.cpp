// gravisim-strict: integrates the five-body planetary system for the number
// of steps given as the only argument, with the strict grouping of the time
// step, and prints the total energy before and after.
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

namespace {

// The whole text must be one unsigned 32-bit count; blanks before it are
// skipped as the stream does. A leading minus sign is refused here even
// where the library would accept it: it would silently wrap a count such
// as -1 into 4294967295 steps.
bool read_count(const std::string& text, std::uint32_t& n) {
    const std::string::size_type first = text.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && text[first] == '-') {
        return false;
    }
    std::stringstream stream(text);
    unsigned int value = 0;
    stream >> value;
    if (stream.fail() || !stream.eof()) {
        return false;
    }
    n = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("gravisim-strict");
    static_assert(sizeof(unsigned int) == sizeof(std::uint32_t), "the count is an unsigned 32-bit integer");

    if (argc != 2) {
        std::cerr << "usage: gravisim <n>\n";
        return 1;
    }
    std::uint32_t n = 0;
    if (!read_count(argv[1], n)) {
        std::cerr << "usage: gravisim <n>\n"
                  << "   n must be an integer\n";
        return 1;
    }

    cancel_momentum(Bodies::bodies, 1);
    std::cout << std::fixed << std::setprecision(9);
    std::cout << energy(Bodies::bodies, body_count) << "\n";
    // Counted from 0 below n rather than from 1 up to n: for n = 4294967295
    // an unsigned counter would never exceed n and the loop would not end.
    for (std::uint32_t i = 0; i < n; ++i) {
        move_bodies_strict(Bodies::bodies);
    }
    std::cout << energy(Bodies::bodies, body_count) << "\n";
    return 0;
}
