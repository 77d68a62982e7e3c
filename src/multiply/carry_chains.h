#pragma once
// Carry chains over the words of a product array, several at once: a single
// chain waits on the integer division of each word before the next, so it
// runs at that latency; independent chains fill the gaps. Used by the
// in-core release (operands.cpp) and the out-of-core chunk release.

#include <array>
#include <cstdint>

#include "multiply/digits.h"
#include "platform/kernel_target.h"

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

// Carry chains reduced side by side in one loop: each word waits for the
// integer division of the word below, so a single chain runs at the latency
// of that division; independent chains fill the gaps.
constexpr std::int64_t kChainLanes = 4;

// Shortest stretch worth cutting into lanes.
constexpr std::int64_t kLaneWords = 64;

// Reduces words bottom .. top-1 of a product array, `carry` coming in at
// word top-1; returns the carry out of word `bottom`. The words are cut into
// kChainLanes lanes, reduced at once as if nothing came from below, then
// each lane's carry is added into the lane above it: the words and the carry
// are those of one chain (a reduced word and its carry are fixed by the
// value alone).
inline std::int64_t reduce_words(ProductWords words, std::int64_t bottom, std::int64_t top, std::int64_t carry) {
  const std::int64_t per_lane = (top - bottom) / kChainLanes;
  if (per_lane < kLaneWords) {
    WordCarry chain(carry);
    for (std::int64_t w = top - 1; w >= bottom; --w) words.kept(w) = chain.reduce(words.high(w), words.low(w));
    return chain.carry();
  }
  // Lane j covers words bottom + j*per_lane up to the next lane's; the last
  // lane also takes the words left over, reduced first with the carry in.
  std::array<std::int64_t, kChainLanes + 1> lane_bottom{};
  for (std::int64_t j = 0; j < kChainLanes; ++j) lane_bottom[j] = bottom + j * per_lane;
  lane_bottom[kChainLanes] = top;
  WordCarry last(carry);
  for (std::int64_t w = top - 1; w >= lane_bottom[kChainLanes - 1] + per_lane; --w) {
    words.kept(w) = last.reduce(words.high(w), words.low(w));
  }
  std::array<WordCarry, kChainLanes> lanes{WordCarry(std::int64_t{0}), WordCarry(std::int64_t{0}),
                                           WordCarry(std::int64_t{0}), last};
  static_assert(kChainLanes == 4, "one WordCarry per lane above");
  for (std::int64_t i = per_lane; i-- > 0;) {
    for (std::int64_t j = 0; j < kChainLanes; ++j) {
      const std::int64_t w = lane_bottom[j] + i;
      words.kept(w) = lanes[j].reduce(words.high(w), words.low(w));
    }
  }
  std::int64_t out = lanes[kChainLanes - 1].carry();
  for (std::int64_t j = kChainLanes - 1; j-- > 0;) {
    out = lanes[j].carry() + ripple(words, lane_bottom[j], lane_bottom[j + 1], out);
  }
  return out;
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
