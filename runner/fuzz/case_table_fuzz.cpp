// The case-table reader on arbitrary text. stdout_file names are looked up
// in a folder that does not exist, and an absolute path or '..' is refused
// before any lookup, so no input reads a real file.
#include "fuzz_reader.hpp"
#include "plan/case_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_reader(data, size, [](const std::string& text) {
        const suite::CaseTable table = suite::parse_case_table(text, "/nonexistent/fuzz/table.json");
        for (const auto& c : table.cases) {
            (void)c.in_size("test");
            (void)c.runs_sanitized();
        }
    });
}
