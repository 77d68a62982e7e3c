#pragma once
// A run with a work array of b + 5 doubles and the two transform files, and
// exact reference products in GMP integers.

#include <gmp.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "disknum_fixture.h"
#include "multiply/multiply.h"
#include "multiply/routines.h"

namespace vardis::testing {

class MulFixture : public DiskFixture {
 public:
  MulFixture(std::int32_t block_length, std::int64_t b)
      : DiskFixture(block_length),
        ix(make("ix.dat")),
        iy(make("iy.dat")),
        work(static_cast<std::size_t>(b) + kSpareEntries, 0.0),
        ws(run, work, ix, iy) {}

  // A DiskNumber file at size n holding `words` (words 1 .. n+2).
  File number(const std::string& name, const Words& words, std::int32_t n) {
    File file = make(name);
    store(file, words, n);
    return file;
  }

  File ix;
  File iy;
  std::vector<double> work;
  MulWorkspace ws;
};

// Words 1 .. n+2 of multiply(p, q, r, n, mode) in a fresh run (nothing kept
// from earlier products) on `threads` threads, r a separate file that held zeros.
// With `mapped`, the numbers are mapped files (as a run in core has them).
inline Words fresh_product(Mode mode, const Words& p, const Words& q, std::int32_t n, std::int32_t L, std::int64_t b,
                           int threads = 1, bool mapped = false) {
  MulFixture fx(L, b);
  fx.run.threads = threads;
  const auto words = [n](const Words& x) { return Words(x.begin(), x.begin() + n + 2); };
  File fp = fx.number("p.dat", words(p), n);
  File fq = fx.number("q.dat", words(q), n);
  File fr = fx.number("r.dat", Words(static_cast<std::size_t>(n) + 2, 0), n);
  if (mapped) {
    for (File* x : {&fp, &fq, &fr}) EXPECT_TRUE(x->map(static_cast<std::uint64_t>(n / L + 1) * L * 4));
  }
  multiply(fx.ws, fp, fq, fr, n, mode);
  return fx.load(fr, n + 2);
}

class Big {
 public:
  Big() { mpz_init(v); }
  Big(Big&& other) noexcept {
    mpz_init(v);
    mpz_swap(v, other.v);
  }
  Big& operator=(Big&& other) noexcept {
    mpz_swap(v, other.v);
    return *this;
  }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  ~Big() { mpz_clear(v); }
  mpz_t v;
};

inline constexpr std::int32_t kWordBase = 100000000;

// 10^(8 * words): the weight of `words` words.
inline Big word_power(std::int64_t words) {
  Big out;
  mpz_ui_pow_ui(out.v, 10, static_cast<unsigned long>(8 * words));
  return out;
}

// Words first .. last (from 1) as one integer in units of word `last`. The
// first word may be any size; a later word of 10^8 or more (an unreduced
// last word) counts with its full value.
inline Big from_words(const Words& words, std::int64_t first, std::int64_t last) {
  std::string digits = std::to_string(words[first - 1]);
  char piece[16];
  for (std::int64_t w = first + 1; w <= last; ++w) {
    std::snprintf(piece, sizeof piece, "%08d", words[w - 1] % kWordBase);
    digits += piece;
  }
  Big out;
  mpz_set_str(out.v, digits.c_str(), 10);
  for (std::int64_t w = first + 1; w <= last; ++w) {
    if (words[w - 1] >= kWordBase) {
      const Big weight = word_power(last - w + 1);
      mpz_addmul_ui(out.v, weight.v, static_cast<unsigned long>(words[w - 1] / kWordBase));
    }
  }
  return out;
}

// p*q over words 1 .. n+2 of each, cut after word n+2: an integer in units of word n+2.
inline Big exact_product(const Words& p, const Words& q, std::int32_t n) {
  const Big a = from_words(p, 1, n + 2);
  const Big b = from_words(q, 1, n + 2);
  const Big unit = word_power(n + 2);
  Big out;
  mpz_mul(out.v, a.v, b.v);
  mpz_fdiv_q(out.v, out.v, unit.v);
  return out;
}

// x - (words first .. last of y), reduced modulo 10^(8 * modulo_words) to
// the residue nearest zero when that is positive; saturated to the range of
// long.
inline long difference(const Big& x, const Words& y, std::int64_t first, std::int64_t last,
                       std::int64_t modulo_words = 0) {
  const Big value = from_words(y, first, last);
  Big d;
  mpz_sub(d.v, x.v, value.v);
  if (modulo_words > 0) {
    const Big modulus = word_power(modulo_words);
    mpz_fdiv_r(d.v, d.v, modulus.v);
    Big half;
    mpz_fdiv_q_2exp(half.v, modulus.v, 1);
    if (mpz_cmp(d.v, half.v) > 0) mpz_sub(d.v, d.v, modulus.v);
  }
  if (mpz_fits_slong_p(d.v)) return mpz_get_si(d.v);
  return mpz_sgn(d.v) > 0 ? std::numeric_limits<long>::max() : std::numeric_limits<long>::min();
}

// Largest shortfall of a product against the exact one cut after word n+2,
// either way: two partial products of word n+3 left out (under 2 units of
// word n+2, never negative), the transform entries from word n+3 down that are
// dropped (about (2n+4) digit products of weight 10^-12 units: positive or
// negative, as the balanced digits' products have either sign), and the
// rounding down of the rest (under 1).
inline long shortfall_bound(std::int32_t n) { return 3 + (2L * n + 4) * 10002 / 100000000; }

// Out of core the carry out of word n+3 is released in two parts, each
// rounded down; and the chunks' balanced digits differ from those of the
// whole operand in the few digits where a chunk's borrow stops, which moves
// the dropped entries by a small fraction of a unit.
inline constexpr long kSplitCarryShortfall = 2;

// Operands: words 1 .. n+2, word 1 with an integer part below `integer_limit`,
// the rest random words mixed with runs of 0, of 99999999, and of the words
// whose balanced digits are the largest of either sign: 49994999 (4999, 4999)
// and 50005000 (-4999, -4999 once the borrow from below ripples through).
inline Words random_number(std::mt19937_64& rng, std::int32_t n, std::int32_t integer_limit = 4) {
  Words words(static_cast<std::size_t>(n) + 2);
  std::uniform_int_distribution<std::int32_t> any_word(0, kWordBase - 1);
  std::uniform_int_distribution<int> kind(0, 5);
  const std::int32_t run_words[] = {0, kWordBase - 1, 49994999, 50005000};
  std::uniform_int_distribution<std::size_t> run_length(1, static_cast<std::size_t>(n / 4 + 1));
  for (std::size_t w = 1; w < words.size();) {
    const int k = kind(rng);
    const std::size_t end = std::min(words.size(), w + run_length(rng));
    for (; w < end; ++w) words[w] = k < 4 ? run_words[k] : any_word(rng);
  }
  words[0] = std::uniform_int_distribution<std::int32_t>(0, integer_limit * kWordBase - 1)(rng);
  return words;
}

// Zero from word `from` on.
inline Words cut_from(Words words, std::int64_t from) {
  for (std::size_t w = static_cast<std::size_t>(from); w <= words.size(); ++w) words[w - 1] = 0;
  return words;
}

// Zero in words 1 .. through.
inline Words zero_through(Words words, std::int64_t through) {
  for (std::int64_t w = 1; w <= through; ++w) words[w - 1] = 0;
  return words;
}

}  // namespace vardis::testing
