// Building the text in a std::string by repeated append.
#pragma once

#include <string>

namespace ropeknit {

// Appends the payload `copies` times to text, by pointer and count so that no
// append scans for a terminating zero. Capacity is left to the string's own
// growth: nothing is reserved in advance.
void knit_string(std::string& text);

}  // namespace ropeknit
