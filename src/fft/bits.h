// Small bit helpers shared by the passes and the permutations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardis::fft_detail {

// The lowest `bits` bits of v in reverse order (0 <= bits <= 32); higher bits
// of v are ignored.
constexpr std::uint32_t reverse_low_bits(std::uint32_t v, int bits) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  v = (v >> 16) | (v << 16);
  return bits == 0 ? 0 : v >> (32 - bits);
}

// Exchanges a[i] and a[k].
inline void swap_entries(double* a, std::size_t i, std::size_t k) {
  const double t = a[i];
  a[i] = a[k];
  a[k] = t;
}

}  // namespace vardis::fft_detail
