#pragma once
// Pi by the Chudnovsky series, summed by binary splitting on GMP integers:
// the peer the benchmarks measure against, and the source of the digests the
// program checks its results against. It shares no code with the program.

#include <string>

namespace peers {

// "3" followed by the first `digits` decimals of pi, truncated.
std::string chudnovsky_pi(long digits);

}  // namespace peers
