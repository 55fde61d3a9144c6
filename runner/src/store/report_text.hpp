// The text of a result file and of a merged file, exactly as the whole
// document's dump(2) would be, but built one sample at a time: a file of a
// million runs never exists as a JSON document in memory, only as the
// model and the text.
#pragma once

#include <string>
#include <vector>

#include "store/result_files.hpp"

namespace suite {

std::string report_text(const RunReport& report);
std::string merged_text(const std::vector<LoadedRun>& runs);

}  // namespace suite
