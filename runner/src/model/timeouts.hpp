// The bounds of a run's timeout, shared by the case tables, the command line
// and the launcher (which uses the C library only: this header needs nothing).
#pragma once

namespace suite {

// The longest timeout a run may have: a week. Every deadline stays a finite,
// exactly representable number of nanoseconds far from any overflow.
constexpr double max_timeout_s = 7 * 24 * 3600.0;

inline bool valid_timeout(double seconds) { return seconds > 0 && seconds <= max_timeout_s; }

}  // namespace suite
