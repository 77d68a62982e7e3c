// Prints the SHA-256 digests of the leading digits of pi that the program
// compares its results against, one line per size:
//   pi_digests TAIL [DIGITS_FILE]
// TAIL digits at the end of every size are left out. With DIGITS_FILE, the
// digits after the point (as many as the largest size needs) are also
// written there. Uses MPFR; the program itself needs no big-number library.

#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "driver/sha256.h"
#include "summary/sizes.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pi_digests TAIL [DIGITS_FILE]\n");
    return 2;
  }
  const long tail = std::atol(argv[1]);
  const long count = 1L << vardis::kMaxSizeExponent;
  const long spare = 30;
  mpfr_t pi;
  mpfr_init2(pi, static_cast<mpfr_prec_t>(std::ceil((count + spare) * 3.3219280948873623) + 64));
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<size_t>(count + spare), pi, MPFR_RNDZ);
  const std::string digits(text + 1, static_cast<std::size_t>(count));
  mpfr_free_str(text);
  mpfr_clear(pi);
  if (argc > 2) std::ofstream(argv[2], std::ios::binary) << digits;
  for (int k = vardis::kMinSizeExponent; k <= vardis::kMaxSizeExponent; ++k) {
    vardis::Sha256 sha;
    sha.update(std::string_view(digits).substr(0, static_cast<std::size_t>((1L << k) - tail)));
    std::printf("    \"%s\",  // %s\n", sha.hex_digest().c_str(), std::string(vardis::size_name(k)).c_str());
  }
  return 0;
}
