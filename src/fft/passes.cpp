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

// A tile's rows and columns are split further as (r + 8k, 4g + j), r, g < 8
// and k, j < 4: block (r, g) holds the 16 pairs of rows r + 8k and columns
// 4g + j. Reversing 5 bits sends r + 8k to rev3(r) * 4 + rev2(k) and 4g + j
// to rev2(j) * 8 + rev3(g), so block (r, g) of tile m lands on block
// (rev3(g), rev3(r)) of tile rev(m), and that block back on it: the two
// trade places, each transposed in registers with its rows and columns
// reversed, without a buffer and touching every cache line once.
constexpr int kBlockBits = 2;
constexpr std::size_t kBlockSide = std::size_t{1} << kBlockBits;  // rows or columns of a block
constexpr int kBlockIndexBits = kTileBits - kBlockBits;
constexpr std::size_t kBlocksPerSide = std::size_t{1} << kBlockIndexBits;  // row step between a block's rows

// Four consecutive pairs (a row of a block) as one vector, a register where
// AVX-512 exists.
typedef double FourPairs __attribute__((vector_size(kBlockSide * 2 * sizeof(double))));

// reverse_low_bits(i, kBlockIndexBits) for every block row or column i.
constexpr auto kReversedBlockIndex = [] {
  std::array<std::uint8_t, kBlocksPerSide> reversed{};
  for (std::size_t i = 0; i < kBlocksPerSide; ++i) {
    reversed[i] = static_cast<std::uint8_t>(reverse_low_bits(static_cast<std::uint32_t>(i), kBlockIndexBits));
  }
  return reversed;
}();

// The rows of block (r, g) of the tile at `tile`: row k at rows[k].
struct BlockRows {
  double* rows[kBlockSide];

  BlockRows(double* tile, std::size_t row_stride, std::size_t r, std::size_t g) {
    for (std::size_t k = 0; k < kBlockSide; ++k) {
      rows[k] = tile + 2 * ((r + kBlocksPerSide * k) * row_stride + kBlockSide * g);
    }
  }

  void load(FourPairs* v) const {
    for (std::size_t k = 0; k < kBlockSide; ++k) std::memcpy(&v[k], rows[k], sizeof(FourPairs));
  }

  void store(const FourPairs* v) const {
    for (std::size_t k = 0; k < kBlockSide; ++k) std::memcpy(rows[k], &v[k], sizeof(FourPairs));
  }
};

// Turns the rows v[k] of a block into the rows of its image: pair j of row k
// goes to pair rev2(k) of row rev2(j). Fed in the order v0, v2, v1, v3, the
// two rounds of a 4 x 4 transpose of pairs give the image's rows in the
// order 0, 2, 1, 3.
void reverse_block(FourPairs* v) {
  const FourPairs u0 = __builtin_shufflevector(v[0], v[2], 0, 1, 8, 9, 4, 5, 12, 13);
  const FourPairs u1 = __builtin_shufflevector(v[0], v[2], 2, 3, 10, 11, 6, 7, 14, 15);
  const FourPairs u2 = __builtin_shufflevector(v[1], v[3], 0, 1, 8, 9, 4, 5, 12, 13);
  const FourPairs u3 = __builtin_shufflevector(v[1], v[3], 2, 3, 10, 11, 6, 7, 14, 15);
  v[0] = __builtin_shufflevector(u0, u2, 0, 1, 2, 3, 8, 9, 10, 11);
  v[1] = __builtin_shufflevector(u0, u2, 4, 5, 6, 7, 12, 13, 14, 15);
  v[2] = __builtin_shufflevector(u1, u3, 0, 1, 2, 3, 8, 9, 10, 11);
  v[3] = __builtin_shufflevector(u1, u3, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Exchanges tile m with tile `mirror` (m <= mirror), or reverses tile m in
// itself when they are one: each pair of blocks once.
void exchange_tiles(double* a, std::size_t m, std::size_t mirror, std::size_t row_stride) {
  double* const tile = a + 2 * m * kTileSide;
  double* const mirror_tile = a + 2 * mirror * kTileSide;
  // From 2^14 doubles on rows lie a multiple of 4 KiB apart, so a block whose
  // columns match a recent store's waits on that store (4K aliasing; a third
  // slower at 2^17 taken row by row): consecutive blocks take other columns
  // on both sides, as r ^ d and rev3(r) both change with r.
  for (std::size_t d = 0; d < kBlocksPerSide; ++d) {
    for (std::size_t r = 0; r < kBlocksPerSide; ++r) {
      const std::size_t g = r ^ d;
      const std::size_t image_r = kReversedBlockIndex[g];
      const std::size_t image_g = kReversedBlockIndex[r];
      if (m == mirror && r * kBlocksPerSide + g > image_r * kBlocksPerSide + image_g) continue;
      const BlockRows block(tile, row_stride, r, g);
      const BlockRows image(mirror_tile, row_stride, image_r, image_g);
      FourPairs v[kBlockSide], w[kBlockSide];
      block.load(v);
      image.load(w);
      reverse_block(v);
      reverse_block(w);
      image.store(v);
      block.store(w);
    }
  }
}

// reverse_low_bits(i, kTileBits) for every row or column index i of a tile.
constexpr auto kReversedTileIndex = [] {
  std::array<std::uint8_t, kTileSide> reversed{};
  for (std::size_t i = 0; i < kTileSide; ++i) {
    reversed[i] = static_cast<std::uint8_t>(reverse_low_bits(static_cast<std::uint32_t>(i), kTileBits));
  }
  return reversed;
}();

// Pairs in a tile.
constexpr std::size_t kTilePairs = kTileSide * kTileSide;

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

// Asks for tiles m and `mirror` while the tiles before them are exchanged.
// Into L2 only: the 32 rows of a tile fall into the same few L1 sets, and
// beyond the L2 the blocks' scattered lines would each wait on memory.
void prefetch_tiles(const double* a, std::size_t m, std::size_t mirror, std::size_t row_stride) {
  constexpr int kWrite = 1;
  constexpr int kIntoL2 = 2;
  constexpr std::size_t kLineDoubles = 64 / sizeof(double);
  for (std::size_t row = 0; row < kTileSide; ++row) {
    const double* tile_row = a + 2 * (m * kTileSide + row * row_stride);
    const double* mirror_row = a + 2 * (mirror * kTileSide + row * row_stride);
    for (std::size_t line = 0; line < 2 * kTileSide; line += kLineDoubles) {
      __builtin_prefetch(tile_row + line, kWrite, kIntoL2);
      __builtin_prefetch(mirror_row + line, kWrite, kIntoL2);
    }
  }
}

}  // namespace

// Arrays up to this many doubles (8 MiB) exchange their tiles block by block
// in registers. Beyond, where the lines come from memory, the blocks'
// scattered lines each wait on it (a third slower at 2^21 and 2^24), and
// the tiles go through two buffers a whole row at a time, which the
// processor streams.
constexpr std::size_t kRegisterExchangeDoubles = std::size_t{1} << 20;

// Small arrays swap pair by pair; larger ones exchange whole tiles, so that
// the scattered partners are touched once per cache line instead of once per
// pair.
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
               if (2 * pair_count > kRegisterExchangeDoubles) {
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
                 return;
               }
               for (auto m = static_cast<std::size_t>(from); m < static_cast<std::size_t>(to); ++m) {
                 const std::size_t mirror = reverse_low_bits(static_cast<std::uint32_t>(m), middle_bits);
                 if (m > mirror) continue;
                 if (m + 1 < static_cast<std::size_t>(to)) {
                   const std::size_t next_mirror = reverse_low_bits(static_cast<std::uint32_t>(m + 1), middle_bits);
                   if (m + 1 <= next_mirror) prefetch_tiles(a, m + 1, next_mirror, row_stride);
                 }
                 exchange_tiles(a, m, mirror, row_stride);
               }
             });
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis::fft_detail

VARDIS_KERNELS_END
