// Reference for the peer benchmark: pi to DIGITS decimals with MPFR's
// mpfr_const_pi, written to FILE as plain decimal text.
//   mpfr_pi DIGITS FILE

#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mpfr_pi DIGITS FILE\n");
    return 2;
  }
  const long digits = std::atol(argv[1]);
  mpfr_t pi;
  mpfr_init2(pi, static_cast<mpfr_prec_t>(std::ceil((digits + 10) * 3.3219280948873623)));
  mpfr_const_pi(pi, MPFR_RNDN);
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  mpfr_out_str(out, 10, static_cast<size_t>(digits + 1), pi, MPFR_RNDZ);
  const bool ok = std::fclose(out) == 0;
  mpfr_clear(pi);
  return ok ? 0 : 1;
}
