// Shared by the fuzz targets: a reader may refuse its input only with
// std::runtime_error (the message that names file and field); any other
// exception, a crash or undefined behaviour is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

template <typename Read>
int fuzz_reader(const std::uint8_t* data, std::size_t size, Read read) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        read(text);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
