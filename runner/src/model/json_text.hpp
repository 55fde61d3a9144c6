// The one way the runner turns JSON into text for a file or a message.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace suite {

// Text that cannot be stored is escaped before it reaches a JSON value (see
// text_escape.hpp); should any invalid UTF-8 slip through, it is replaced
// (U+FFFD) here rather than failing the write, so that a finished run is
// never discarded at its very end.
template <typename Json>
std::string json_text(const Json& value, int indent = -1) {
    return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace suite
