#pragma once
// Carry chains cut into pieces: each word of a chain waits for the carry of
// the word below it (its integer division), so a single chain runs at the
// latency of that step. Pieces reduced side by side, on one thread or on
// several, fill the gaps; each is reduced as if nothing came from below, and
// then each piece's carry is added into the piece above it, where it dies out
// within a word or two unless they are all 99999999 (or 0 for a borrow). A
// reduced word and its carry are fixed by the value alone, so the words are
// those of one chain. Shared by the element-wise operations and the
// products' carry release.

#include <array>
#include <cstdint>

#include "platform/parallel.h"

namespace vardis {

inline constexpr std::int64_t kCarryChains = 4;

// The routines below are inlined wherever they are called, so that a kernel
// compiled for a wider instruction set (platform/kernel_target.h) inlines its
// own per-word steps into them: a template instantiated from this header
// keeps the baseline instruction set, and GCC never inlines a wider
// function into a narrower one, which would leave a call on every word.
#define VARDIS_CARRY_INLINE [[gnu::always_inline]] inline

// Shortest stretch per chain worth cutting the words into chains.
inline constexpr std::int64_t kChainWords = 64;

// Joins `count` pieces of a chain: piece k holds words start(k) ..
// start(k+1)-1, reduced as if nothing came from below, with carries[k] out
// of its word start(k). Adds each piece's carry into the piece above it with
// add(w, carry), which adds `carry` into reduced word w and leaves what goes
// on in `carry`; returns the carry out of word start(0).
template <typename Start, typename Add>
VARDIS_CARRY_INLINE std::int64_t join_pieces(int count, Start start, const std::int64_t* carries, Add add) {
  std::int64_t out = carries[count - 1];
  for (int k = count - 1; k-- > 0;) {
    for (std::int64_t w = start(k + 1) - 1; out != 0 && w >= start(k); --w) add(w, out);
    out += carries[k];
  }
  return out;
}

// Reduces words bottom .. top-1, from top-1 down, `carry` coming in at top-1;
// returns the carry out of word `bottom`. reduce(w, carry) reduces word w
// with the carry out of word w+1 and leaves its own carry in `carry`; add as
// for join_pieces. The words are cut into kCarryChains chains reduced at once
// on this thread.
template <typename Reduce, typename Add>
VARDIS_CARRY_INLINE std::int64_t reduce_in_chains(std::int64_t bottom, std::int64_t top, std::int64_t carry,
                                                  Reduce reduce, Add add) {
  const std::int64_t per_chain = (top - bottom) / kCarryChains;
  if (per_chain < kChainWords) {
    for (std::int64_t w = top - 1; w >= bottom; --w) reduce(w, carry);
    return carry;
  }
  // Chain k starts at chain_bottom[k]; the last also takes the words left
  // over, reduced first with the carry in.
  std::array<std::int64_t, kCarryChains + 1> chain_bottom{};
  for (std::int64_t k = 0; k < kCarryChains; ++k) chain_bottom[k] = bottom + k * per_chain;
  chain_bottom[kCarryChains] = top;
  std::array<std::int64_t, kCarryChains> carries{};
  carries[kCarryChains - 1] = carry;
  for (std::int64_t w = top - 1; w >= chain_bottom[kCarryChains - 1] + per_chain; --w) {
    reduce(w, carries[kCarryChains - 1]);
  }
  for (std::int64_t i = per_chain; i-- > 0;) {
    for (std::int64_t k = 0; k < kCarryChains; ++k) reduce(chain_bottom[k] + i, carries[k]);
  }
  return join_pieces(
      kCarryChains, [&](std::int64_t k) { return chain_bottom[k]; }, carries.data(), add);
}

// Reduces words bottom .. bottom+pieces' links-1 as reduce_in_chains does,
// one piece of `pieces` per thread: reduce_piece(lo, hi, carry) reduces
// words lo .. hi-1 with `carry` coming in at hi-1 and returns the carry out
// of word lo; add as for join_pieces.
template <typename ReducePiece, typename Add>
VARDIS_CARRY_INLINE std::int64_t reduce_in_pieces(const ChainPieces& pieces, std::int64_t bottom, std::int64_t carry,
                                                  ReducePiece reduce_piece, Add add) {
  const int last = pieces.count() - 1;
  const auto start = [&](int p) { return bottom + pieces.begin(p); };
  std::int64_t carries[ChainPieces::kMaxChainPieces];
  pieces.for_each([&](int p) { carries[p] = reduce_piece(start(p), start(p + 1), p == last ? carry : 0); });
  return join_pieces(pieces.count(), start, carries, add);
}

}  // namespace vardis
