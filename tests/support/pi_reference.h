#pragma once
#include <cstdint>
#include <string>

namespace vardis::testing {

// The first `count` decimal digits of pi after the point, from MPFR.
std::string pi_digits(std::int64_t count);

}  // namespace vardis::testing
