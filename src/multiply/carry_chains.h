#pragma once
// Carry chains over the words of a product array, used by the in-core
// release (operands.cpp) and the out-of-core chunk release.

#include <cstdint>

#include "disknum/carry_chains.h"

#include "multiply/digits.h"
#include "platform/kernel_target.h"
#include "platform/parallel.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
inline namespace VARDIS_KERNELS_NS {

// The words of a product array: word w takes entries 2w-3-shift (high) and
// 2w-2-shift (low), and once reduced is kept in its low entry.
struct ProductWords {
  double* a;
  std::int64_t shift;

  double high(std::int64_t w) const { return a[2 * w - 3 - shift]; }
  double low(std::int64_t w) const { return a[2 * w - 2 - shift]; }
  double& kept(std::int64_t w) const { return a[2 * w - 2 - shift]; }
};

// Word w reduced with the carry `c` out of word w+1, leaving its own in `c`.
inline void reduce_word(ProductWords words, std::int64_t w, std::int64_t& c) {
  WordCarry chain(c);
  words.kept(w) = chain.reduce(words.high(w), words.low(w));
  c = chain.carry();
}

// Carry `c` added into reduced word w, leaving what goes on in `c`.
inline void add_to_word(ProductWords words, std::int64_t w, std::int64_t& c) {
  WordCarry chain(c);
  words.kept(w) = chain.add(static_cast<std::int32_t>(words.kept(w)));
  c = chain.carry();
}

// Reduces words bottom .. top-1 of a product array, `carry` coming in at
// word top-1, in interleaved chains (reduce_in_chains); returns the carry
// out of word `bottom`.
inline std::int64_t reduce_words(ProductWords words, std::int64_t bottom, std::int64_t top, std::int64_t carry) {
  return reduce_in_chains(
      bottom, top, carry, [words](std::int64_t w, std::int64_t& c) { reduce_word(words, w, c); },
      [words](std::int64_t w, std::int64_t& c) { add_to_word(words, w, c); });
}

// reduce_words shared among `threads` where the words are many, one piece
// per thread (reduce_in_pieces).
inline std::int64_t reduce_words_shared(ProductWords words, std::int64_t bottom, std::int64_t top, std::int64_t carry,
                                        int threads) {
  // Two entries a word.
  const ChainPieces pieces(top - bottom, 2 * static_cast<std::size_t>(top - bottom), threads);
  return reduce_in_pieces(
      pieces, bottom, carry,
      [words](std::int64_t lo, std::int64_t hi, std::int64_t c) { return reduce_words(words, lo, hi, c); },
      [words](std::int64_t w, std::int64_t& c) { add_to_word(words, w, c); });
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
