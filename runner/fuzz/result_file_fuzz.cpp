// The result-file reader on arbitrary text; what it accepts must also
// summarize and write back out, as `suite compare` and the exporters use it.
#include "analysis/summary.hpp"
#include "fuzz_reader.hpp"
#include "plan/json_fields.hpp"
#include "results/report_text.hpp"
#include "results/result_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_reader(data, size, [](const std::string& text) {
        // Read as the commands read a file: the samples taken while parsing.
        suite::SampleCollector samples("fuzz.json");
        const nlohmann::json doc = suite::parse_json_text(text, "fuzz.json", samples.taker());
        const suite::RunReport report = suite::report_from_json(doc, "fuzz.json", samples.of_run(0));
        for (const auto& r : report.results) {
            if (!r.samples.empty()) {
                (void)suite::summarize(r.samples);
            }
        }
        (void)suite::report_text(report);
    });
}
