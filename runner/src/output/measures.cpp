#include "output/measures.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "analysis/summary.hpp"
#include "model/summary_fields.hpp"
#include "model/usage.hpp"
#include "model/sample_json.hpp"

namespace suite {

namespace {

// The figures beside each measure's values.
void reduce_values(Measure& m) {
    m.median = reduced(m.values, Reduction::median);
    m.min = reduced(m.values, Reduction::lowest);
    m.max = reduced(m.values, Reduction::highest);
    m.mad = reduced(m.values, Reduction::mad);
}

// The unit an export gives a figure in: memory in bytes, as in every shape
// and in the heap counter's figures.
const char* exported_unit(UsageUnit unit) {
    switch (unit) {
        case UsageUnit::seconds:
            return "s";
        case UsageUnit::kib:
            return "bytes";
        case UsageUnit::count:
        case UsageUnit::ratio:
            break;
    }
    return "";
}

// One of exported_measures.
Measure exported_measure(const std::vector<Sample>& samples, const ExportedMeasure& exported) {
    Measure m{exported.name, exported_unit(exported.unit), run_figure_values(samples, exported.of)};
    if (exported.unit == UsageUnit::kib) {
        for (double& v : m.values) {
            v *= 1024.0;
        }
    }
    return m;
}

// A probe's figure: a plain number, or an object holding one as "value".
const nlohmann::json* figure_in(const nlohmann::json& field) {
    if (field.is_number()) {
        return &field;
    }
    if (field.is_object() && field.contains("value") && field["value"].is_number()) {
        return &field["value"];
    }
    return nullptr;
}

// The fields the measures above show (the times and the peak memory), and
// one that says where a run stood rather than what it measured. The usage
// counts are not among them: they follow as measures of their own, as
// probes' figures do.
const std::set<std::string>& shown_apart() {
    static const std::set<std::string> names = [] {
        std::set<std::string> apart{"round"};
        for_each_usage_field([&](const UsageField& field) {
            if (field.unit != UsageUnit::count) {
                apart.insert(field.name);
            }
        });
        return apart;
    }();
    return names;
}

// Every other number of the runs' figures (the usage counts, a probe's),
// under its field name, in the order first seen.
std::vector<Measure> other_measures(const std::vector<Sample>& samples) {
    std::vector<std::string> names;
    std::vector<std::vector<double>> values;
    for (const auto& sample : samples) {
        const nlohmann::json j = to_json(sample);
        for (const auto& item : j.items()) {
            const nlohmann::json* figure = figure_in(item.value());
            if (shown_apart().count(item.key()) != 0 || figure == nullptr) {
                continue;
            }
            auto at = std::find(names.begin(), names.end(), item.key());
            if (at == names.end()) {
                names.push_back(item.key());
                values.emplace_back();
                at = names.end() - 1;
            }
            values[static_cast<std::size_t>(at - names.begin())].push_back(figure->get<double>());
        }
    }
    std::vector<Measure> measures;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // A figure some runs lack cannot be summarised alongside the others.
        if (values[k].size() == samples.size()) {
            std::string name = names[k];
            std::replace(name.begin(), name.end(), '_', '-');
            measures.push_back({name, "", values[k]});
        }
    }
    return measures;
}

}  // namespace

std::vector<Measure> measures_of(const CaseResult& result) {
    if (result.samples.empty()) {
        return {};
    }
    std::vector<Measure> measures;
    for (const auto& exported : exported_measures) {
        measures.push_back(exported_measure(result.samples, exported));
    }
    for (auto& m : other_measures(result.samples)) {
        measures.push_back(std::move(m));
    }
    for (auto& m : measures) {
        reduce_values(m);
    }
    return measures;
}

}  // namespace suite
