// First and last passes of radix 2 and 4, and the two output permutations.
#include <algorithm>
#include <array>
#include <cstring>

#include "fft/bits.h"
#include "fft/passes.h"
#include "platform/parallel.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis::fft_detail {
inline namespace VARDIS_KERNELS_NS {

namespace {

// Calls step(j) for every offset j < Q of a pass over `doubles` entries, the
// offsets shared among the threads when the pass is long enough.
template <typename Step>
void for_each_offset(std::size_t Q, std::size_t doubles, int threads, Step step) {
  for_ranges(threads, worth_sharing(doubles), static_cast<std::int64_t>(Q), 1, Schedule::Static,
             [&](std::int64_t from, std::int64_t to) {
               for (auto j = static_cast<std::size_t>(from); j < static_cast<std::size_t>(to); ++j) step(j);
             });
}

}  // namespace

void fwd_first_pass2(std::size_t Q, double* a, int threads) {
  for_each_offset(Q, 2 * Q, threads, [a, Q](std::size_t j) { a[Q + j] = a[j]; });
}

void fwd_first_pass4(std::size_t Q, double* a, int threads) {
  for_each_offset(Q, 4 * Q, threads, [a, Q](std::size_t j) {
    const double u0 = a[j];
    const double u1 = a[Q + j];
    a[2 * Q + j] = u0;
    a[3 * Q + j] = u1;
    a[j] = u0 + u1;
    a[Q + j] = u0 - u1;
  });
}

void inv_last_pass2(std::size_t Q, double* a, int threads) {
  for_each_offset(Q, 2 * Q, threads, [a, Q](std::size_t j) {
    const double u = a[j];
    const double v = a[Q + j];
    a[j] = u + v;
    a[Q + j] = u - v;
  });
}

void inv_last_pass4(std::size_t Q, double* a, int threads) {
  for_each_offset(Q, 4 * Q, threads, [a, Q](std::size_t j) {
    const double t0 = a[j] + a[Q + j];
    const double t1 = a[j] - a[Q + j];
    const double t2 = a[2 * Q + j] + a[2 * Q + j];
    const double t3 = a[3 * Q + j] + a[3 * Q + j];
    a[j] = t0 + t2;
    a[2 * Q + j] = t0 - t2;
    a[Q + j] = t1 + t3;
    a[3 * Q + j] = t1 - t3;
  });
}

void reverse_octaves(int L, double* a) {
  for (int j = 1; j <= L - 2; ++j) {
    const std::size_t first = std::size_t{1} << j;
    const std::size_t mirror_sum = 3 * first - 1;  // k + k' within the octave
    for (std::size_t k = first; k < first + first / 2; ++k) {
      swap_entries(a, 2 * k + 1, 2 * (mirror_sum - k) + 1);
    }
  }
}

namespace {

// Pair indices are split as p = (high, middle, low) with kTileBits bits at
// each end; reversing p maps tile `middle` onto tile rev(middle), transposing
// it with its rows and columns reversed. A tile is 2^kTileBits rows of
// 2^kTileBits consecutive pairs (512 bytes), a whole tile 16 KiB.
constexpr int kTileBits = 5;
constexpr std::size_t kTileSide = std::size_t{1} << kTileBits;
constexpr std::size_t kTilePairs = kTileSide * kTileSide;

// reverse_low_bits(i, kTileBits) for every row or column index i of a tile.
constexpr auto kReversedTileIndex = [] {
  std::array<std::uint8_t, kTileSide> reversed{};
  for (std::size_t i = 0; i < kTileSide; ++i) {
    reversed[i] = static_cast<std::uint8_t>(reverse_low_bits(static_cast<std::uint32_t>(i), kTileBits));
  }
  return reversed;
}();

// Copies tile `middle` (rows `row_stride` pairs apart) into buffer, pair
// (row, column) at buffer[2 * (row * kTileSide + column)].
void load_tile(const double* a, std::size_t middle, std::size_t row_stride, double* buffer) {
  const double* tile = a + 2 * middle * kTileSide;
  for (std::size_t row = 0; row < kTileSide; ++row) {
    const double* source = tile + 2 * row * row_stride;
    std::copy(source, source + 2 * kTileSide, buffer + 2 * row * kTileSide);
  }
}

// Writes tile `middle` from a buffered tile whose pair (row, column) belongs
// at (rev column, rev row).
void store_tile_reversed(double* a, std::size_t middle, std::size_t row_stride, const double* buffer) {
  double* tile = a + 2 * middle * kTileSide;
  for (std::size_t row = 0; row < kTileSide; ++row) {
    const double* source_column = buffer + 2 * kReversedTileIndex[row];
    double* target = tile + 2 * row * row_stride;
    for (std::size_t column = 0; column < kTileSide; ++column) {
      // A pair moves as one 16-byte value.
      std::memcpy(target + 2 * column, source_column + 2 * kTileSide * kReversedTileIndex[column], 2 * sizeof(double));
    }
  }
}

}  // namespace

// Small arrays swap pair by pair; larger ones exchange whole tiles through
// two stack buffers, so that the scattered partners are touched once per
// cache line instead of once per pair.
void bitrev_pairs(int L, double* a, int threads) {
  const int index_bits = L - 1;
  const std::size_t pair_count = std::size_t{1} << index_bits;
  if (index_bits < 2 * kTileBits + 1) {
    for (std::size_t p = 0; p < pair_count; ++p) {
      const std::size_t r = reverse_low_bits(static_cast<std::uint32_t>(p), index_bits);
      if (p < r) {
        swap_entries(a, 2 * p, 2 * r);
        swap_entries(a, 2 * p + 1, 2 * r + 1);
      }
    }
    return;
  }
  const int middle_bits = index_bits - 2 * kTileBits;
  const std::size_t row_stride = std::size_t{1} << (index_bits - kTileBits);
  // Tile pairs are disjoint, so the threads share them in any order.
  const auto tiles = static_cast<std::int64_t>(std::size_t{1} << middle_bits);
  for_ranges(threads, worth_sharing(2 * pair_count), tiles, 16, Schedule::Dynamic,
             [&](std::int64_t from, std::int64_t to) {
               double first[2 * kTilePairs];
               double second[2 * kTilePairs];
               for (auto m = static_cast<std::size_t>(from); m < static_cast<std::size_t>(to); ++m) {
                 const std::size_t mirror = reverse_low_bits(static_cast<std::uint32_t>(m), middle_bits);
                 if (m > mirror) continue;
                 load_tile(a, m, row_stride, first);
                 if (m == mirror) {
                   store_tile_reversed(a, m, row_stride, first);
                 } else {
                   load_tile(a, mirror, row_stride, second);
                   store_tile_reversed(a, m, row_stride, second);
                   store_tile_reversed(a, mirror, row_stride, first);
                 }
               }
             });
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis::fft_detail

VARDIS_KERNELS_END
