// The gate's findings as text, for `suite run --fail-on` and `suite bisect`.
#pragma once

#include <string>

#include "analysis/gate.hpp"

namespace suite {

// "spectral/order_100 [slow]: slower, 1.0500 [1.0400, 1.0600]", ready for a
// terminal (the names are escaped); without figures when it has none.
std::string gate_finding_text(const GateFinding& finding);

// "slower" with the scope: "slower (cases)".
std::string gate_rule_text(const GateRule& rule);

}  // namespace suite
