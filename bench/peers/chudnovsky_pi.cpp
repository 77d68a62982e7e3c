// Reference for the peer benchmark: pi to DIGITS decimals by the Chudnovsky
// series with binary splitting on GMP, one thread, written to FILE as
// "3.14159...".
//   chudnovsky_pi DIGITS FILE

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "chudnovsky.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: chudnovsky_pi DIGITS FILE\n");
    return 2;
  }
  try {
    const std::string digits = peers::chudnovsky_pi(std::atol(argv[1]));
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 1;
    const bool written = std::fprintf(out, "3.%s\n", digits.c_str() + 1) > 0;
    return std::fclose(out) == 0 && written ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chudnovsky_pi: %s\n", e.what());
    return 1;
  }
}
