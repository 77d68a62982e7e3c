#pragma once
// DiskNumber words as GMP integers: words 1 .. m (index 0 is word 1) stand for
// the integer sum of word i * 10^(8(m-i)), the value scaled by 10^(8m).

#include <gmp.h>

#include <cstdint>
#include <vector>

namespace vardis::testing {

inline constexpr unsigned long kBigRadix = 100000000;

struct Big {
  Big() { mpz_init(v); }
  ~Big() { mpz_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  mpz_t v;
};

inline void to_big(const std::vector<std::int32_t>& words, Big& out) {
  mpz_set_ui(out.v, 0);
  for (std::int32_t word : words) {
    mpz_mul_ui(out.v, out.v, kBigRadix);
    mpz_add_ui(out.v, out.v, static_cast<unsigned long>(word));
  }
}

// The reduced words of `in`; word 1 takes whatever is left above.
inline std::vector<std::int32_t> from_big(const Big& in, std::size_t count) {
  Big rest;
  mpz_set(rest.v, in.v);
  std::vector<std::int32_t> words(count);
  for (std::size_t i = count; i-- > 1;) words[i] = static_cast<std::int32_t>(mpz_fdiv_q_ui(rest.v, rest.v, kBigRadix));
  words[0] = static_cast<std::int32_t>(mpz_get_si(rest.v));
  return words;
}

}  // namespace vardis::testing
