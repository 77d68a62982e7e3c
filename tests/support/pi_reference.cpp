#include "pi_reference.h"

#include <mpfr.h>

#include <cmath>

namespace vardis::testing {

std::string pi_digits(std::int64_t count) {
  constexpr std::int64_t kSpare = 20;  // digits beyond those returned, so rounding cannot reach them
  const auto bits = static_cast<mpfr_prec_t>(std::ceil((count + kSpare) * 3.3219280948873623) + 64);
  mpfr_t pi;
  mpfr_init2(pi, bits);
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<size_t>(count + kSpare + 1), pi, MPFR_RNDZ);
  std::string digits(text + 1, static_cast<std::size_t>(count));  // after the leading 3
  mpfr_free_str(text);
  mpfr_clear(pi);
  return digits;
}

}  // namespace vardis::testing
