// An output made part by part, so that a large one (an export of a million
// runs) is never held whole besides the results it is made of: the writer
// hands each part to the sink it is given, in order.
#pragma once

#include <functional>
#include <string>

namespace suite {

using TextSink = std::function<void(const std::string& part)>;
using TextWriter = std::function<void(const TextSink& sink)>;

}  // namespace suite
