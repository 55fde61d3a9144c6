// gravisim-plain: integrates the five-body planetary system for the number
// of steps read from the first 8 characters of the first argument, with the
// plain grouping of the time step, and prints the total energy before and
// after in 12-character fields.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "planets.hpp"
#include "suite/out_of_memory.hpp"

constexpr std::size_t count_buffer_width = 8;
constexpr int read_error_status = 2;
constexpr int fixed_field_width = 12;
constexpr int fixed_field_decimals = 9;

// One step of length time_step of the semi-implicit Euler method: every pair
// in turn changes the velocities of both its bodies at once, then all
// positions move with the new velocities. The plain grouping: the distance
// cubed is (dist*dist)*dist and each change is (d*mass)*scale.
void move_bodies(Body (&bodies)[body_count]) {
    for (std::size_t i = 0; i < body_count; ++i) {
        for (std::size_t j = i + 1; j < body_count; ++j) {
            const double dx = bodies[i].x - bodies[j].x;
            const double dy = bodies[i].y - bodies[j].y;
            const double dz = bodies[i].z - bodies[j].z;
            const double dist2 = (dx * dx + dy * dy) + dz * dz;
            const double dist = std::sqrt(dist2);
            const double scale = time_step / ((dist * dist) * dist);
            bodies[i].vx = bodies[i].vx - (dx * bodies[j].mass) * scale;
            bodies[i].vy = bodies[i].vy - (dy * bodies[j].mass) * scale;
            bodies[i].vz = bodies[i].vz - (dz * bodies[j].mass) * scale;
            bodies[j].vx = bodies[j].vx + (dx * bodies[i].mass) * scale;
            bodies[j].vy = bodies[j].vy + (dy * bodies[i].mass) * scale;
            bodies[j].vz = bodies[j].vz + (dz * bodies[i].mass) * scale;
        }
    }
    for (std::size_t k = 0; k < body_count; ++k) {
        bodies[k].x = bodies[k].x + time_step * bodies[k].vx;
        bodies[k].y = bodies[k].y + time_step * bodies[k].vy;
        bodies[k].z = bodies[k].z + time_step * bodies[k].vz;
    }
}

// The first count_buffer_width characters of the argument, filled up with
// blanks; all blanks when there is no argument (nullptr). Longer text is cut
// without notice.
std::string count_buffer(const char* argument) {
    std::string buffer(count_buffer_width, ' ');
    if (argument != nullptr) {
        for (std::size_t i = 0; i < count_buffer_width && argument[i] != '\0'; ++i) {
            buffer[i] = argument[i];
        }
    }
    return buffer;
}

// Stops the program: nothing has been written to standard output yet.
[[noreturn]] void read_error(const std::string& reason) {
    std::cerr << "gravisim-plain: read error: " << reason << "\n";
    std::exit(read_error_status);
}

// Reads the step count as one free-form integer item. Leading blanks are
// skipped; the item runs up to the next blank, comma or the end of the buffer
// and must be an optional sign followed by decimal digits. Whatever follows
// the item's separator is not read. Anything else stops the program with a
// read error, so the count is never left unset: a buffer of blanks only, a
// comma before any value, a repeat count such as 2*5, a slash, a letter or a
// decimal point inside the item. At most 8 characters are read, so every
// count fits 32 bits.
std::int32_t read_count(std::string_view buffer) {
    const std::size_t start = buffer.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        read_error("no step count in the argument (it is missing or its first 8 characters are blank)");
    }
    std::size_t end = buffer.find_first_of(" ,", start);
    if (end == std::string_view::npos) {
        end = buffer.size();
    }
    const std::string_view item = buffer.substr(start, end - start);
    if (item.empty()) {
        read_error("a comma comes before any step count");
    }

    std::size_t pos = 0;
    const bool negative = item[0] == '-';
    if (item[0] == '-' || item[0] == '+') {
        ++pos;
    }
    if (pos == item.size()) {
        read_error("\"" + std::string(item) + "\" is not an integer step count");
    }
    std::int32_t magnitude = 0;
    for (; pos < item.size(); ++pos) {
        const char c = item[pos];
        if (c < '0' || c > '9') {
            read_error("\"" + std::string(item) + "\" is not an integer step count");
        }
        // At most 8 digits: 99999999 stays far below the 32-bit limit.
        magnitude = magnitude * 10 + (c - '0');
    }
    return negative ? -magnitude : magnitude;
}

// The value rounded to 9 decimals (to nearest, ties to even on the exact
// binary value, as the C library rounds), right-aligned and blank-filled to
// 12 characters, a minus sign before negative values and a 0 before the
// point below 1 in magnitude. A value that needs more than 12 characters
// becomes 12 asterisks rather than a wider field.
std::string fixed_field(double value) {
    const int length = std::snprintf(nullptr, 0, "%.*f", fixed_field_decimals, value);
    if (length < 0 || length > fixed_field_width) {
        return std::string(fixed_field_width, '*');
    }
    char text[fixed_field_width + 1];
    std::snprintf(text, sizeof text, "%.*f", fixed_field_decimals, value);
    return std::string(static_cast<std::size_t>(fixed_field_width - length), ' ') + text;
}

// The main routine: the table is its own, filled before the argument is read.
void simulate(const char* argument) {
    Body bodies[body_count] = {initial_bodies[0], initial_bodies[1], initial_bodies[2], initial_bodies[3],
                               initial_bodies[4]};
    const std::int32_t n = read_count(count_buffer(argument));

    cancel_momentum(bodies, 0);
    std::cout << fixed_field(energy(bodies, body_count)) << "\n";
    // A count of 0 or less takes no step.
    for (std::int32_t i = 1; i <= n; ++i) {
        move_bodies(bodies);
    }
    std::cout << fixed_field(energy(bodies, body_count)) << "\n";
}

#ifndef SUITE_TEST_BUILD

int main(int argc, char** argv) {
    suite_common::exit_on_out_of_memory("gravisim-plain");
    simulate(argc > 1 ? argv[1] : nullptr);
    return 0;
}

#endif
