// Prints the SHA-256 digests of the leading digits of pi that the program
// compares its results against, one line per size:
//   pi_digests [--mpfr] [--up-to K] TAIL [DIGITS_FILE]
// TAIL digits at the end of every size are left out; sizes run from 2^14 to
// 2^K digits (K = 30 by default). The digits come from the Chudnovsky series on
// GMP, or with --mpfr from MPFR's mpfr_const_pi: the program itself needs no
// big-number library and never checks itself against its own digits. With
// DIGITS_FILE, the digits after the point are also written there.

#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "chudnovsky.h"
#include "driver/sha256.h"
#include "summary/sizes.h"

namespace {

// The first `count` digits after the point.
std::string mpfr_digits(long count) {
  const long spare = 30;
  mpfr_t pi;
  mpfr_init2(pi, static_cast<mpfr_prec_t>(std::ceil((count + spare) * 3.3219280948873623) + 64));
  mpfr_const_pi(pi, MPFR_RNDN);
  mpfr_exp_t exponent = 0;
  char* text = mpfr_get_str(nullptr, &exponent, 10, static_cast<size_t>(count + spare), pi, MPFR_RNDZ);
  std::string digits(text + 1, static_cast<std::size_t>(count));
  mpfr_free_str(text);
  mpfr_clear(pi);
  return digits;
}

int usage() {
  std::fprintf(stderr, "usage: pi_digests [--mpfr] [--up-to K] TAIL [DIGITS_FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool use_mpfr = false;
  int up_to = vardis::kMaxSizeExponent;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string_view option = argv[i];
    if (option == "--mpfr") {
      use_mpfr = true;
    } else if (option == "--up-to" && i + 1 < argc) {
      up_to = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (i >= argc || up_to < vardis::kMinSizeExponent || up_to > vardis::kMaxSizeExponent) return usage();
  const long tail = std::atol(argv[i]);
  const long count = 1L << up_to;
  const std::string digits = use_mpfr ? mpfr_digits(count) : peers::chudnovsky_pi(count).substr(1);
  if (i + 1 < argc) std::ofstream(argv[i + 1], std::ios::binary) << digits;
  for (int k = vardis::kMinSizeExponent; k <= up_to; ++k) {
    vardis::Sha256 sha;
    sha.update(std::string_view(digits).substr(0, static_cast<std::size_t>((1L << k) - tail)));
    const std::string name(vardis::size_name(k));
    std::printf("    \"%s\",  // %s\n", sha.hex_digest().c_str(), name.c_str());
  }
  return 0;
}
