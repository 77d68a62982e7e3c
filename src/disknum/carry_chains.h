#pragma once
// Carry chains reduced side by side: each word of a chain waits for the carry
// of the word below it (its integer division), so a single chain runs at the
// latency of that step; independent chains fill the gaps. Shared by the
// element-wise operations and the products' carry release.

#include <array>
#include <cstdint>

namespace vardis {

inline constexpr std::int64_t kCarryChains = 4;

// Shortest stretch per chain worth cutting the words into chains.
inline constexpr std::int64_t kChainWords = 64;

// Reduces words bottom .. top-1, from top-1 down, `carry` coming in at top-1;
// returns the carry out of word `bottom`. reduce(w, carry) reduces word w
// with the carry from above it and leaves its own carry in `carry`;
// add(w, carry) does the same for a carry added into a reduced word. The
// words are cut into kCarryChains chains reduced at once as if nothing came
// from below; then each chain's carry is added into the chain above it, where
// it dies out within a word or two unless they are all 99999999 (or 0 for a
// borrow). A reduced word and its carry are fixed by the value alone, so the
// words are those of one chain.
template <typename Reduce, typename Add>
std::int64_t reduce_in_chains(std::int64_t bottom, std::int64_t top, std::int64_t carry, Reduce reduce, Add add) {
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
  std::int64_t out = carries[kCarryChains - 1];
  for (std::int64_t k = kCarryChains - 1; k-- > 0;) {
    for (std::int64_t w = chain_bottom[k + 1] - 1; out != 0 && w >= chain_bottom[k]; --w) add(w, out);
    out += carries[k];
  }
  return out;
}

}  // namespace vardis
