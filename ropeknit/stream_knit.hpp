// Building the text in an output string stream by repeated insertion.
#pragma once

#include <sstream>

namespace ropeknit {

// Inserts the payload `copies` times into out through the formatted-output
// operator for character strings. The field width is never set, so each
// insertion writes exactly the five characters.
void knit_stream(std::ostringstream& out);

}  // namespace ropeknit
