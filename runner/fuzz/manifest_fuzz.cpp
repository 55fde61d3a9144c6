// The manifest reader on arbitrary text.
#include "fuzz_reader.hpp"
#include "plan/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parsed manifest is dropped; an exception other than std::runtime_error escapes
    // fuzz_reader and stops the fuzzer.
    return fuzz_reader(data, size, [](const std::string& text) {
        (void)suite::parse_manifest(text, "/nonexistent/fuzz/suite-manifest.json");
    });
}
