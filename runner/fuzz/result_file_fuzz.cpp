// The result-file reader on arbitrary text, a result file or a run's journal
// (read a line at a time as the result file of its finished cases), from a
// file as the commands read it; what it accepts must also
// summarize and write back out, as `suite compare` and the exporters use it,
// and its names must escape to valid UTF-8 for every destination.
#include <fstream>

#include <unistd.h>

#include "analysis/summary.hpp"
#include "fuzz_reader.hpp"
#include "model/json_text.hpp"
#include "model/text_escape.hpp"
#include "store/report_text.hpp"
#include "store/result_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_reader(data, size, [](const std::string& text) {
        // Read as the commands read a file: the samples taken while parsing,
        // or a journal's lines each a document.
        static const std::string path = "/tmp/result_file_fuzz." + std::to_string(getpid()) + ".json";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        const suite::RunReport report = suite::read_report(path);
        for (const auto& r : report.results) {
            if (!r.samples.empty()) {
                (void)suite::summarize_case(r.samples);
            }
            for (const std::string* name : {&r.program, &r.case_name, &r.configuration, &r.failure}) {
                for (const auto& shown : {suite::terminal_line(*name), suite::markdown_text(*name),
                                          suite::html_text(*name), suite::csv_text(*name)}) {
                    if (!suite::valid_utf8(shown) || shown.find('\x1b') != std::string::npos) {
                        __builtin_trap();
                    }
                }
            }
        }
        (void)suite::report_text(report);
    });
}
