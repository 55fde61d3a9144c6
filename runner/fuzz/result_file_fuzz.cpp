// The result-file reader on arbitrary text, a result file or a run's journal
// (read as the result file of its finished cases); what it accepts must also
// summarize and write back out, as `suite compare` and the exporters use it.
#include "analysis/summary.hpp"
#include "fuzz_reader.hpp"
#include "plan/json_fields.hpp"
#include "results/journal.hpp"
#include "results/result_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_reader(data, size, [](const std::string& text) {
        const auto journal = suite::journal_document(text, "fuzz.json");
        const suite::RunReport report =
            suite::report_from_json(journal ? *journal : suite::parse_json_text(text, "fuzz.json"), "fuzz.json");
        for (const auto& r : report.results) {
            if (!r.samples.empty()) {
                (void)suite::summarize(r.samples);
            }
        }
        (void)suite::to_json(report).dump();
    });
}
