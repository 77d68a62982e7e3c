// Loading words as digits, spectrum products, the rounding check, the
// corrections for words outside the transformed span, and carry release.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "disknum/block_io.h"
#include "disknum/checks.h"
#include "fft/fft.h"
#include "fft/rounding.h"
#include "multiply/carry_chains.h"
#include "multiply/digits.h"
#include "multiply/routines.h"
#include "multiply/pointwise.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
inline namespace VARDIS_KERNELS_NS {

namespace {

// Words w and w+1 of `file`, from the block that holds word w (both must lie in it).
std::array<double, 2> read_word_pair(RunContext& run, const File& file, std::span<std::int32_t> buffer,
                                     std::int64_t w) {
  const std::int64_t L = run.block_length;
  const std::int32_t* const words = block_source(run, file, (w - 1) / L + 1, buffer.data());
  const std::int64_t position = (w - 1) % L;
  return {static_cast<double>(words[position]), static_cast<double>(words[position + 1])};
}

// Four words as eight digits, high digit first.
std::array<double, 8> to_digits(std::array<double, 2> first, std::array<double, 2> second) {
  const std::array<double, 4> words{first[0], first[1], second[0], second[1]};
  std::array<double, 8> digits{};
  for (int k = 3; k >= 0; --k) {
    const Digits d = split_word(words[k]);
    digits[2 * k] = d.high;
    digits[2 * k + 1] = d.low;
  }
  return digits;
}

// x holds digits 1..4 of one factor and, at 5..8, the four digits that start at
// some digit position P; y likewise for the other factor. Adds at entries
// h .. h+4 every product y_j * x_(i-j+5) + y_(i-j+5) * x_j whose digit
// positions sum to P+1 .. P+5 (the two higher sums are not formed).
void add_cross_terms(const std::array<double, 8>& x, const std::array<double, 8>& y, std::span<double> array,
                     std::int64_t h) {
  for (int i = 5; i >= 1; --i) {
    for (int j = std::max(1, i - 3); j <= std::min(i, 4); ++j) {
      array[h + i - 1] += y[j - 1] * x[i - j + 4] + y[i - j + 4] * x[j - 1];
    }
  }
}

// Carries a product array into words first_word .. n+2 of r. Word w takes
// entries 2w-3-shift (high) and 2w-2-shift (low) with shift = 2(first_word-1);
// word first_word takes entry 0 alone and is not reduced. A block that also
// holds words outside that range is read first so that they keep their values.
// The array is used up: each reduced word is kept in its low entry until its
// block is written.
//
// The carry chain runs on whole words in 64-bit integers (one rounded-down
// division per word). Long arrays are reduced in one piece per thread, each
// as if no carry came from below; then, from the least significant piece up,
// each piece's carry is added into the next, where it dies out within a few
// words. A reduced word and its carry are fixed by the value alone, so the
// words are those of one chain.
void release_words(RunContext& run, std::span<double> array, File& r, std::int32_t n, std::int64_t first_word,
                   std::span<std::int32_t> buffer) {
  VARDIS_EXPECT(usable_block_scratch(run, buffer, array));
  const std::int64_t L = run.block_length;
  const std::int64_t shift = 2 * (first_word - 1);
  const std::int64_t last_word = static_cast<std::int64_t>(n) + 2;
  double* const a = array.data();
  const ProductWords words{a, shift};

  const std::int64_t dropped_carry = WordCarry(a[2 * last_word - 1 - shift], a[2 * last_word - shift]).carry();
  const std::int64_t carry = reduce_words_shared(words, first_word + 1, last_word + 1, dropped_carry, run.threads);
  const std::int32_t top_word = WordCarry(carry).top_word(a[0]);

  const std::int64_t first_block = (first_word - 1) / L + 1;
  const std::int64_t last_block = (last_word - 1) / L + 1;
  // The words of a block in `out`, which holds the block as it was.
  const auto put_block = [&](std::int64_t block, std::int32_t* out) {
    const std::int64_t block_first = (block - 1) * L + 1;
    const std::int64_t lowest = std::max(block_first, first_word + 1);
    for (std::int64_t w = std::min(block * L, last_word); w >= lowest; --w) {
      out[w - block_first] = static_cast<std::int32_t>(words.kept(w));
    }
    if (first_word >= block_first) out[first_word - block_first] = top_word;
  };
  const auto partial = [&](std::int64_t block) { return (block - 1) * L + 1 < first_word || block * L > last_word; };
  const std::size_t entries = 2 * static_cast<std::size_t>(last_word - first_word);
  if (run.threads > 1 && worth_sharing(entries) && mapped_blocks(run, r, first_block, last_block)) {
    // In place in a mapping the blocks need no transfer: the threads share
    // them, and the host's events are handled after, once per block read
    // or written.
    for_ranges(run.threads, true, last_block - first_block + 1, 1, Schedule::Static,
               [&](std::int64_t from, std::int64_t to) {
                 for (std::int64_t block = first_block + from; block < first_block + to; ++block) {
                   put_block(block, mapped_block(run, r, block));
                 }
               });
    for (std::int64_t block = first_block; block <= last_block; ++block) {
      block_done(run);
      if (partial(block)) block_done(run);
    }
    return;
  }
  for (std::int64_t block = last_block; block >= first_block; --block) {
    std::int32_t* const out = block_target(run, r, block, buffer.data());
    if (partial(block)) block_source(run, r, block, out);
    put_block(block, out);
    block_finish(run, r, block, out);
  }
}

}  // namespace

void load_operand(RunContext& run, const File& file, std::span<double> array, std::int32_t s, std::int32_t c,
                  std::span<std::int32_t> buffer) {
  const std::int32_t L = run.block_length;
  VARDIS_EXPECT(s >= 1 && c >= 1 && array.size() >= 2 * static_cast<std::size_t>(c));
  VARDIS_EXPECT(c < L && (s - 1) % L != 0 ? s + c - 1 <= L : (c < L || c % L == 0) && (s - 1) % L == 0);
  VARDIS_EXPECT(usable_block_scratch(run, buffer, array));
  auto put = [&](std::int64_t j, std::int32_t word) {
    const Digits d = split_word(word);
    array[2 * j - 2] = d.high;
    array[2 * j - 1] = d.low;
  };

  const std::span<double> digits = array.first(2 * static_cast<std::size_t>(c));
  if (c < L && (s - 1) % L != 0) {
    const std::int32_t* const words = block_source(run, file, 1, buffer.data());
    for (std::int64_t j = 1; j <= c; ++j) put(j, words[s + j - 2]);
    balance_digits(digits, run.threads);
    return;
  }
  const std::int64_t blocks = c < L ? 1 : c / L;
  const std::int64_t per_block = std::min(c, L);
  const std::int64_t first_block = (static_cast<std::int64_t>(s) - 1) / L + 1;
  // On one thread each block's digits are balanced as they are written,
  // while they are still in the cache, instead of in a second sweep over
  // the array; where threads share the balancing, it comes after.
  const std::size_t entries = digits.size() - 1;
  const bool shared = ChainPieces(static_cast<std::int64_t>(entries), entries, run.threads).count() > 1;
  if (shared) {
    // The threads share the blocks, and the host's events are handled after,
    // once per block. A mapped block is read in place; any other is read
    // into the front of its own digits' entries (a word takes a quarter of
    // the room of its two digits) and spread from its last word down, so
    // that no word is overwritten before it is split.
    const bool mapped = mapped_blocks(run, file, first_block, first_block + blocks - 1);
    FirstFailure failure;
    for_ranges(run.threads, true, blocks, 1, Schedule::Static, [&](std::int64_t from, std::int64_t to) {
      failure.run([&] {
        for (std::int64_t e = from + 1; e <= to; ++e) {
          const std::int64_t block = first_block + e - 1;
          const std::int64_t before = (e - 1) * per_block;
          if (mapped) {
            const std::int32_t* const words = mapped_block(run, file, block);
            for (std::int64_t i = 1; i <= per_block; ++i) put(before + i, words[i - 1]);
            continue;
          }
          auto* const bytes = reinterpret_cast<std::byte*>(digits.data() + 2 * before);
          file.read_at(static_cast<std::uint64_t>(block - 1) * run.block_bytes(), bytes, run.block_bytes());
          for (std::int64_t i = per_block; i >= 1; --i) {
            std::int32_t word;
            std::memcpy(&word, bytes + 4 * (i - 1), sizeof word);
            put(before + i, word);
          }
        }
      });
    });
    failure.rethrow();
    for (std::int64_t e = 1; e <= blocks; ++e) block_done(run);
    balance_digits(digits, run.threads);
    return;
  }
  PieceBalance balance(digits.data());
  for (std::int64_t e = 1; e <= blocks; ++e) {
    const std::int32_t* const words = block_source(run, file, first_block + e - 1, buffer.data());
    for (std::int64_t i = 1; i <= per_block; ++i) put((e - 1) * per_block + i, words[i - 1]);
    balance.add(static_cast<std::size_t>(2 * e * per_block));
  }
  balance.join();
}

void pointwise_mul(std::span<const double> a, std::span<const double> b, std::span<double> c, std::int64_t N,
                   int threads) {
  combine_spectra<Form::Product, false>(a.data(), b.data(), c.data(), N, threads);
}

void pointwise_sqr(std::span<const double> a, std::span<double> c, std::int64_t N, int threads) {
  combine_spectra<Form::Square, false>(a.data(), a.data(), c.data(), N, threads);
}

namespace {

// Entries checked at a time: the worst miss of a stretch is found first, in a
// loop the compiler vectorises, and the stretch rounded only if it passes.
constexpr std::int64_t kRoundStretch = 512;

}  // namespace

namespace {

// Checks the stretch of entries from `begin` and rounds it if every entry
// is exact; returns false (leaving it as it was) if not.
bool round_stretch(double* a, std::int64_t begin, std::int64_t end) {
  int inexact = 0;
  for (std::int64_t i = begin; i < end; ++i) {
    inexact |= !rounded_exactly(a[i], round_entry(a[i]), kRoundingTolerance);  // a NaN entry is inexact too
  }
  if (inexact != 0) return false;
  for (std::int64_t i = begin; i < end; ++i) a[i] = round_entry(a[i]);
  return true;
}

}  // namespace

namespace {

[[noreturn]] void fail_inexact(RunContext& run) { fail_run(run, "NOT EXACT IN ROUND", "ERROR"); }

}  // namespace

void ROUND(RunContext& run, std::span<double> array, std::int64_t N) {
  double* const a = array.data();
  const std::int64_t stretches = (N + kRoundStretch - 1) / kRoundStretch;
  // The threads share the stretches; the first inexact one (if any) is
  // found, then rounded on this thread up to its first inexact entry, where
  // the run stops. Stretches after it may have been rounded: nothing reads
  // them once the run is abandoned.
  std::atomic<std::int64_t> first_inexact = stretches;
  for_ranges(run.threads, worth_sharing(static_cast<std::size_t>(N)), stretches, 1, Schedule::Static,
             [&](std::int64_t from, std::int64_t to) {
               for (std::int64_t s = from; s < to; ++s) {
                 const std::int64_t begin = s * kRoundStretch;
                 if (!round_stretch(a, begin, std::min(N, begin + kRoundStretch))) {
                   // The first in this range; an earlier range may hold an earlier one.
                   std::int64_t seen = first_inexact.load(std::memory_order_relaxed);
                   while (s < seen && !first_inexact.compare_exchange_weak(seen, s, std::memory_order_relaxed)) {
                   }
                   return;
                 }
               }
             });
  const std::int64_t first_failed = first_inexact.load();
  if (first_failed == stretches) return;
  for (std::int64_t i = first_failed * kRoundStretch; i < N; ++i) {
    const double x = a[i];
    const double rounded = round_entry(x);
    a[i] = rounded;
    if (!rounded_exactly(x, rounded, kRoundingTolerance)) fail_inexact(run);
  }
}

void transform_product_and_round(RunContext& run, int L, std::span<double> a, Form form, std::span<const double> x,
                                 std::span<const double> y, std::span<double> c) {
  VARDIS_EXPECT(form != Form::DoubledProduct);
  [[maybe_unused]] const std::size_t N = std::size_t{1} << L;
  VARDIS_EXPECT(a.size() >= N && x.size() >= N && y.size() >= N && c.size() >= N);
  bool exact = false;
  with_form(form, false, [&]<Form chosen, bool add>() {
    const auto combine = [&](std::size_t from, std::size_t to) {
      combine_entries<chosen, add>(x.data(), y.data(), c.data(), static_cast<std::int64_t>(from),
                                   static_cast<std::int64_t>(to));
    };
    exact = fft_convolve_paired_reversed_rounded(L, a.data(), c.data(), run.threads, kRoundingTolerance, combine);
  });
  if (!exact) fail_inexact(run);
}

void inverse_and_round(RunContext& run, int L, std::span<double> array, SpectrumOrder order) {
  VARDIS_EXPECT(array.size() >= std::size_t{1} << L);
  const bool exact = order == SpectrumOrder::PairedReversed
                         ? fft_inverse_paired_reversed_rounded(L, array.data(), run.threads, kRoundingTolerance)
                         : fft_inverse_rounded(L, array.data(), run.threads, kRoundingTolerance);
  if (!exact) fail_inexact(run);
}

void correct_full(RunContext& run, const File& p, const File& q, std::span<double> array, std::int32_t n,
                  std::int64_t N, std::span<std::int32_t> block) {
  VARDIS_EXPECT(usable_block_scratch(run, block, array));
  const std::int64_t beyond = static_cast<std::int64_t>(n) + 1;
  const auto x = to_digits(read_word_pair(run, p, block, 1), read_word_pair(run, p, block, beyond));
  const auto y = to_digits(read_word_pair(run, q, block, 1), read_word_pair(run, q, block, beyond));
  add_cross_terms(x, y, array, N / 2);
}

void correct_half(RunContext& run, const File& p, const File& q, std::span<double> array, std::int32_t n,
                  std::int64_t N, std::span<std::int32_t> block) {
  VARDIS_EXPECT(usable_block_scratch(run, block, array));
  const std::int64_t middle = static_cast<std::int64_t>(n) / 2 + 1;
  const std::int64_t beyond = static_cast<std::int64_t>(n) + 1;
  const auto x = to_digits(read_word_pair(run, p, block, 1), read_word_pair(run, p, block, middle));
  auto y = to_digits(read_word_pair(run, q, block, middle), read_word_pair(run, q, block, beyond));
  const std::int64_t h = N / 2;
  if (n == 2) {
    // Word n/2+2 is word n+1 here: count it once, and clear the entries past
    // the four of the transform.
    y[2] = 0.0;
    y[3] = 0.0;
    for (std::int64_t e = h + 2; e <= h + 4; ++e) array[e] = 0.0;
  }
  add_cross_terms(x, y, array, h);
}

void correct_half_square(RunContext& run, const File& p, std::span<double> array, std::int32_t n,
                         std::span<std::int32_t> buffer) {
  VARDIS_EXPECT(usable_block_scratch(run, buffer, array));
  const std::int64_t L = run.block_length;
  const std::int64_t half = n / 2;
  const std::int64_t end = 2 * static_cast<std::int64_t>(n);
  const auto pair = read_word_pair(run, p, buffer, half + 1);
  const Digits b12 = split_word(pair[0]);
  const Digits b34 = split_word(pair[1]);
  const std::array<double, 4> b{b12.high, b12.low, b34.high, b34.low};

  for (std::int64_t e = end; e <= end + 4; ++e) array[e] = 0.0;

  // 2AB, word by word of A.
  const std::int64_t blocks = std::max<std::int64_t>(1, half / L);
  const std::int64_t per_block = std::min(half, L);
  for (std::int64_t block = 1; block <= blocks; ++block) {
    const std::int32_t* const words = block_source(run, p, block, buffer.data());
    for (std::int64_t i = 1; i <= per_block; ++i) {
      const Digits d = split_word(words[i - 1]);
      const double H = kDoubled * d.high;
      const double D = kDoubled * d.low;
      const std::int64_t v = (block - 1) * per_block + i + half;
      array[2 * v - 2] += b[0] * H;
      array[2 * v - 1] += b[0] * D + b[1] * H;
      array[2 * v] += b[1] * D + b[2] * H;
      array[2 * v + 1] += b[3] * H + b[2] * D;
      array[2 * v + 2] += b[3] * D;
    }
  }

  // B^2, as far as word n+3.
  for (int i = 5; i >= 1; --i) {
    for (int j = std::max(1, i - 3); j <= std::min(i, 4); ++j) array[end + i - 1] += b[i - j] * b[j - 1];
  }
}

void release_full(RunContext& run, std::span<double> array, File& r, std::int32_t n, std::span<std::int32_t> block) {
  release_words(run, array, r, n, 1, block);
}

void release_half(RunContext& run, std::span<double> array, File& r, std::int32_t n, std::span<std::int32_t> block) {
  release_words(run, array, r, n, n / 2 + 1, block);
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
