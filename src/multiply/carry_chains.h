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

// Adds `carry` into the reduced words top-1, top-2, ... down to `bottom` as
// far as it goes; returns what leaves word `bottom`. A carry into reduced
// words dies out within a word or two unless they are all 99999999 (or 0
// for a borrow).
inline std::int64_t ripple(ProductWords words, std::int64_t bottom, std::int64_t top, std::int64_t carry) {
  WordCarry ripple(carry);
  for (std::int64_t w = top - 1; ripple.carry() != 0 && w >= bottom; --w) {
    words.kept(w) = ripple.add(static_cast<std::int32_t>(words.kept(w)));
  }
  return ripple.carry();
}

// Reduces words bottom .. top-1 of a product array, `carry` coming in at
// word top-1, in interleaved chains (reduce_in_chains); returns the carry
// out of word `bottom`.
inline std::int64_t reduce_words(ProductWords words, std::int64_t bottom, std::int64_t top, std::int64_t carry) {
  return reduce_in_chains(
      bottom, top, carry,
      [words](std::int64_t w, std::int64_t& c) {
        WordCarry chain(c);
        words.kept(w) = chain.reduce(words.high(w), words.low(w));
        c = chain.carry();
      },
      [words](std::int64_t w, std::int64_t& c) {
        WordCarry chain(c);
        words.kept(w) = chain.add(static_cast<std::int32_t>(words.kept(w)));
        c = chain.carry();
      });
}

// reduce_words shared among `threads` where the words are many: one piece
// per thread, each reduced as if no carry came from below, then each piece's
// carry rippled into the piece above. A reduced word and its carry are fixed
// by the value alone, so the words are those of one chain.
inline std::int64_t reduce_words_shared(ProductWords words, std::int64_t bottom, std::int64_t top, std::int64_t carry,
                                        int threads) {
  // Two entries a word.
  const ChainPieces pieces(top - bottom, 2 * static_cast<std::size_t>(top - bottom), threads);
  const int last_piece = pieces.count() - 1;
  const auto piece_bottom = [&](int p) { return bottom + pieces.begin(p); };
  std::int64_t carry_out[ChainPieces::kMaxChainPieces];
  pieces.for_each([&](int p) {
    carry_out[p] = reduce_words(words, piece_bottom(p), piece_bottom(p + 1), p == last_piece ? carry : 0);
  });
  std::int64_t out = carry_out[last_piece];
  for (int p = last_piece - 1; p >= 0; --p) {
    out = carry_out[p] + ripple(words, piece_bottom(p), piece_bottom(p + 1), out);
  }
  return out;
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
