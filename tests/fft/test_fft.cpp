// Tests of the real FFT: exact small cases, the transform sums evaluated
// directly, the passes one by one, the permutations, the cache-blocked
// drivers against the plain pass order, and products of digit arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fft/fft.h"
#include "fft/passes.h"
#include "fft_reference.h"
#include "plain_order.h"

namespace vardis::fft_test {
namespace {

using fft_detail::bitrev_pairs;
using fft_detail::fwd_first_pass2;
using fft_detail::fwd_first_pass4;
using fft_detail::inv_last_pass2;
using fft_detail::inv_last_pass4;
using fft_detail::radix8_fwd_pass;
using fft_detail::radix8_inv_pass;
using fft_detail::reverse_octaves;
constexpr int kDirectMaxLog2 = 12;     // largest L checked against the O(N^2) sums
constexpr int kRoundTripMaxLog2 = 21;  // larger lengths run in test_fft_slow

// Relative accuracy asked of the transforms against the long-double sums,
// per unit of the largest input magnitude sum.
constexpr double kRelativeTolerance = 1e-14;

double max_abs_difference(const std::vector<double>& u, const std::vector<double>& v) {
  double worst = 0;
  for (std::size_t i = 0; i < u.size(); ++i) {
    worst = std::max(worst, std::abs(u[i] - v[i]));
  }
  return worst;
}

double abs_sum(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) {
    s += std::abs(x);
  }
  return s;
}

std::vector<double> forward(int L, const std::vector<double>& x) {
  std::vector<double> a = padded_input(x);
  fft_forward(L, a.data(), kTestThreads);
  return a;
}

std::vector<double> inverse(int L, std::vector<double> a) {
  fft_inverse(L, a.data(), kTestThreads);
  return a;
}

// --- Exact small cases -----------------------------------------------------

struct SmallCase {
  int L;
  std::vector<double> input;     // lower half
  std::vector<double> spectrum;  // packed
};

TEST(FftSmall, ForwardAndInverseGiveKnownValues) {
  const double r2 = std::sqrt(2.0);
  const std::vector<SmallCase> cases = {
      {1, {3}, {3, 3}},
      {2, {2, 5}, {7, -3, 2, 5}},  // Y_1 = x0 + i*x1: positive exponent
      {3, {1, 2, 3, 4}, {10, -2, 1 - r2, 3 + 3 * r2, -2, -2, 1 + r2, 3 * r2 - 3}},
  };
  for (const SmallCase& c : cases) {
    SCOPED_TRACE(c.L);
    const std::vector<double> spectrum = forward(c.L, c.input);
    for (std::size_t i = 0; i < c.spectrum.size(); ++i) {
      EXPECT_NEAR(spectrum[i], c.spectrum[i], 1e-14) << "entry " << i;
    }
    std::vector<double> back = inverse(c.L, spectrum);
    for (std::size_t i = 0; i < back.size(); ++i) {
      const double expected = i < c.input.size() ? c.input[i] : 0.0;
      EXPECT_NEAR(back[i], expected, 1e-14) << "entry " << i;
    }
  }
}

TEST(FftSmall, InverseOfTwoPointsIsHalfSumAndHalfDifference) {
  const std::vector<double> y = inverse(1, {5, 3});
  EXPECT_EQ(y, (std::vector<double>{4, 1}));
}

// --- Against the transform sums ------------------------------------------------

TEST(FftDirect, ForwardMatchesSumsAndIgnoresUpperHalf) {
  for (int L = kFftMinLog2; L <= kDirectMaxLog2; ++L) {
    SCOPED_TRACE(L);
    const std::vector<double> x = random_reals(length_of(L) / 2, 100 + L, -1, 1);
    const std::vector<double> got = forward(L, x);
    EXPECT_LE(max_abs_difference(got, direct_forward(x, L)), kRelativeTolerance * abs_sum(x));
  }
}

TEST(FftDirect, InverseMatchesSumsForAnySpectrum) {
  for (int L = kFftMinLog2; L <= kDirectMaxLog2; ++L) {
    SCOPED_TRACE(L);
    const std::vector<double> spectrum = random_reals(length_of(L), 200 + L, -1, 1);
    const std::vector<double> got = inverse(L, spectrum);
    const double scale = 2 * abs_sum(spectrum) / static_cast<double>(spectrum.size());
    EXPECT_LE(max_abs_difference(got, direct_inverse(spectrum, L)), kRelativeTolerance * scale);
  }
}

TEST(FftRoundTrip, InverseUndoesForwardWithZerosAbove) {
  for (int L = kFftMinLog2; L <= kRoundTripMaxLog2; ++L) {
    SCOPED_TRACE(L);
    const std::vector<double> x = random_reals(length_of(L) / 2, 300 + L, -1, 1);
    const std::vector<double> back = inverse(L, forward(L, x));
    std::vector<double> expected = x;
    expected.resize(length_of(L), 0.0);
    EXPECT_LE(max_abs_difference(back, expected), 1e-15 * (L + 1));
  }
}

// --- Products ---------------------------------------------------------------

// Squares or multiplies digit arrays through the spectra and returns the
// largest distance of any result entry from the exact linear convolution.
double product_error(int L, const std::vector<double>& x, const std::vector<double>& z) {
  const std::vector<double> fx = convolution_by_transform(L, x, z);
  double worst = 0;
  for (std::size_t j = 0; j < length_of(L); ++j) {
    const double exact = static_cast<double>(exact_convolution_entry(x, z, j));
    worst = std::max(worst, std::abs(fx[j] - exact));
  }
  return worst;
}

TEST(FftProduct, PointwiseProductInvertsToLinearConvolution) {
  constexpr int kMaxDigit = 9999;
  constexpr double kRoundingMargin = 0.01;  // far inside the 0.5 a product may lose
  for (int L : {2, 4, 9, 13}) {
    SCOPED_TRACE(L);
    const std::size_t half = length_of(L) / 2;
    const std::vector<double> x = random_digits(half, 400 + L, kMaxDigit);
    const std::vector<double> z = random_digits(half, 500 + L, kMaxDigit);
    const std::vector<double> nines(half, kMaxDigit);
    EXPECT_LE(product_error(L, x, z), kRoundingMargin);
    EXPECT_LE(product_error(L, x, x), kRoundingMargin);
    EXPECT_LE(product_error(L, nines, nines), kRoundingMargin);
  }
}

// The largest span of this set, where every entry is checked against the
// exact sum only at samples: a twiddle angle wrong only from span 2^21 up
// keeps round trips exact (the inverse undoes the same wrong angle) but not
// products.
TEST(FftProduct, ProductAtSpanTwoToTheTwentyOneRoundsToTheExactConvolution) {
  constexpr int kMaxDigit = 9999;
  constexpr int L = kRoundTripMaxLog2;
  constexpr double kSafeDistance = 0.4;
  constexpr std::size_t kSamples = 64;
  const std::vector<double> x = random_digits(length_of(L) / 2, 1200, kMaxDigit);
  const std::vector<double> z = random_digits(length_of(L) / 2, 1300, kMaxDigit);
  expect_rounds_to_exact_convolution(convolution_by_transform(L, x, z), x, z, kSamples, kSafeDistance);
}

// The rounded inverses write every value of the plain inverse rounded to the
// nearest integer, at every length (the windowed write-back from 2^16 and
// the plain scaling below it), in either pair order and on one thread or
// two; they say whether all lay near their integers: yes for a round trip of
// integers, no for a spectrum of random values.
TEST(FftRounded, RoundsEveryValueOfThePlainInverseAndTellsWhetherAllWereNear) {
  constexpr double kTolerance = 1e-6;  // squared: within 0.001 of an integer
  struct Order {
    void (*forward)(int, double*, int);
    void (*inverse)(int, double*, int);
    bool (*rounded)(int, double*, int, double);
  };
  const Order orders[] = {
      {fft_forward, fft_inverse, fft_inverse_rounded},
      {fft_forward_paired_reversed, fft_inverse_paired_reversed, fft_inverse_paired_reversed_rounded}};
  for (int L = kFftMinLog2; L <= kRoundTripMaxLog2; ++L) {
    const std::size_t N = length_of(L);
    std::vector<double> round_trip = random_digits(N / 2, 700 + L, 9999);
    round_trip.resize(N, 0.0);
    const std::vector<double> integers = round_trip;
    const std::vector<double> random = random_reals(N, 800 + L, -1e3, 1e3);
    for (const Order& order : orders) {
      order.forward(L, round_trip.data(), 1);
      for (int threads : {1, kTestThreads}) {
        SCOPED_TRACE("L " + std::to_string(L) + ", threads " + std::to_string(threads));
        std::vector<double> a = round_trip;
        EXPECT_TRUE(order.rounded(L, a.data(), threads, kTolerance));
        EXPECT_EQ(a, integers);

        std::vector<double> plain = random;
        order.inverse(L, plain.data(), threads);
        for (double& x : plain) x = std::round(x);
        a = random;
        EXPECT_FALSE(order.rounded(L, a.data(), threads, kTolerance));
        EXPECT_TRUE(std::memcmp(a.data(), plain.data(), N * sizeof(double)) == 0);
      }
      round_trip = integers;
    }
  }
}

// An exponent outside 1 .. 29 is refused before the array is touched, in
// every build.
TEST(FftContract, LengthExponentOutsideTheRangeIsRefused) {
  std::vector<double> a(8, 1.0);
  for (int L : {kFftMinLog2 - 1, kFftMaxLog2 + 1, -3}) {
    SCOPED_TRACE(L);
    EXPECT_THROW(fft_forward(L, a.data(), kTestThreads), std::invalid_argument);
    EXPECT_THROW(fft_inverse(L, a.data(), kTestThreads), std::invalid_argument);
    EXPECT_THROW(fft_forward_paired_reversed(L, a.data(), kTestThreads), std::invalid_argument);
    EXPECT_THROW(fft_inverse_paired_reversed(L, a.data(), kTestThreads), std::invalid_argument);
    EXPECT_THROW(fft_inverse_rounded(L, a.data(), kTestThreads, 0.25), std::invalid_argument);
    EXPECT_THROW(fft_inverse_paired_reversed_rounded(L, a.data(), kTestThreads, 0.25), std::invalid_argument);
    EXPECT_EQ(a, std::vector<double>(8, 1.0));
  }
}

// --- The passes one by one --------------------------------------------------

// After the pass of span S, the S values at stride Q = N/S from offset j hold
// the S-point transform of the inputs x_{j + Q n}, in the same intermediate
// layout that the two permutations of length S put in packed order. This
// pins down each pass, its twiddle angles and its reading of only the lower
// half at span 8.
TEST(FftPasses, EachForwardPassCompletesTheStridedSubTransforms) {
  for (int L : {3, 4, 5, 6, 7, 8, 9, 10, 11}) {
    const std::size_t N = length_of(L);
    const std::vector<double> x = random_reals(N / 2, 600 + L, -1, 1);
    for (std::size_t S = 8 << (L % 3); S <= N; S *= 8) {
      SCOPED_TRACE(testing::Message() << "L=" << L << " S=" << S);
      std::vector<double> work = padded_input(x);
      forward_passes_through(L, S, work.data());
      const std::size_t Q = N / S;
      const int span_log2 = L - std::countr_zero(Q);
      for (std::size_t j = 0; j < Q; ++j) {
        std::vector<double> sub(S), sub_input;
        for (std::size_t m = 0; m < S; ++m) {
          sub[m] = work[j + Q * m];
        }
        for (std::size_t n = 0; j + Q * n < N / 2; ++n) {
          sub_input.push_back(x[j + Q * n]);
        }
        reverse_octaves(span_log2, sub.data());
        bitrev_pairs(span_log2, sub.data(), kTestThreads);
        ASSERT_LE(max_abs_difference(sub, direct_forward(sub_input, span_log2)),
                  kRelativeTolerance * abs_sum(sub_input))
            << "offset " << j;
      }
    }
  }
}

TEST(FftPasses, InversePassUndoesForwardPassUpToEight) {
  struct PassCase {
    std::size_t Q, S;
  };
  for (const PassCase c : {PassCase{1, 16}, PassCase{4, 16}, PassCase{1, 32}, PassCase{2, 64}, PassCase{1, 512}}) {
    SCOPED_TRACE(testing::Message() << "Q=" << c.Q << " S=" << c.S);
    const std::vector<double> x = random_reals(c.Q * c.S, 700 + c.S, -1, 1);
    std::vector<double> a = x;
    radix8_fwd_pass(c.Q, c.S, a.data(), kTestThreads);
    radix8_inv_pass(c.Q, c.S, a.data(), kTestThreads);
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_NEAR(a[i], 8 * x[i], 1e-14) << "entry " << i;
    }
  }
}

// At Q = 1 a pass takes the twiddle factors of eight consecutive groups at
// once and runs them as one batch in registers; a range of a single block
// takes neither way. At Q > 1 a group takes its octet's factors whatever the
// range, so there the pass must give the bits of the same pass at Q = 1 on
// each offset's values. Each group must come out with the same bits every
// way, for every kind of pass.
TEST(FftPasses, GroupsInBatchesGiveTheBitsOfGroupsOneByOne) {
  using Blocks = void (*)(std::size_t, std::size_t, double*, std::size_t, std::size_t, int);
  struct BlocksCase {
    const char* name;
    Blocks blocks;
  };
  const BlocksCase kinds[] = {{"forward", fft_detail::radix8_fwd_blocks},
                              {"inverse", fft_detail::radix8_inv_blocks},
                              {"forward last", fft_detail::radix8_fwd_last_blocks},
                              {"inverse first", fft_detail::radix8_inv_first_blocks}};
  struct PassCase {
    std::size_t Q, S;
  };
  for (const BlocksCase& kind : kinds) {
    for (const PassCase c : {PassCase{1, 512}, PassCase{1, 4096}, PassCase{8, 512}, PassCase{64, 2048}}) {
      // The octave reversal belongs to the last pass alone (Q = 1).
      if (c.Q > 1 &&
          (kind.blocks == fft_detail::radix8_fwd_last_blocks || kind.blocks == fft_detail::radix8_inv_first_blocks)) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << kind.name << " Q=" << c.Q << " S=" << c.S);
      const std::vector<double> x = random_reals(c.Q * c.S, 750 + c.S + c.Q, -1, 1);
      std::vector<double> batched = x;
      kind.blocks(c.Q, c.S, batched.data(), 0, c.S / 8, 1);
      std::vector<double> one_by_one = x;
      for (std::size_t lead = 0; lead < c.S / 8; ++lead) {
        kind.blocks(c.Q, c.S, one_by_one.data(), lead, lead + 1, 1);
      }
      for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(batched[i], one_by_one[i]) << "entry " << i;
      }
      std::vector<double> offset_values(c.S);
      for (std::size_t j = 0; c.Q > 1 && j < c.Q; ++j) {
        for (std::size_t i = 0; i < c.S; ++i) offset_values[i] = x[i * c.Q + j];
        kind.blocks(1, c.S, offset_values.data(), 0, c.S / 8, 1);
        for (std::size_t i = 0; i < c.S; ++i) {
          ASSERT_EQ(batched[i * c.Q + j], offset_values[i]) << "offset " << j << ", entry " << i;
        }
      }
    }
  }
}

TEST(FftPasses, RadixTwoAndFourPassesUndoEachOtherUpToTwoAndFour) {
  constexpr std::size_t kQ = 8;
  const std::vector<double> x = random_reals(kQ * 4, 800, -1, 1);
  std::vector<double> two = x;
  fwd_first_pass2(kQ, two.data(), kTestThreads);
  inv_last_pass2(kQ, two.data(), kTestThreads);
  std::vector<double> four = x;
  fwd_first_pass4(kQ, four.data(), kTestThreads);
  inv_last_pass4(kQ, four.data(), kTestThreads);
  for (std::size_t j = 0; j < kQ; ++j) {
    EXPECT_EQ(two[j], 2 * x[j]);
    EXPECT_EQ(two[kQ + j], 0.0);
    EXPECT_NEAR(four[j], 4 * x[j], 1e-15);
    EXPECT_NEAR(four[kQ + j], 4 * x[kQ + j], 1e-15);
    EXPECT_NEAR(four[2 * kQ + j], 0.0, 1e-15);
    EXPECT_NEAR(four[3 * kQ + j], 0.0, 1e-15);
  }
}

// --- Permutations -----------------------------------------------------------

TEST(FftPermutations, MatchTheirDefinitionsAndUndoThemselves) {
  for (int L : {1, 2, 3, 4, 5, 8, 11, 14, 17, 20}) {
    SCOPED_TRACE(L);
    std::vector<double> a(length_of(L));
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = static_cast<double>(i);
    }
    const std::vector<double> original = a;
    std::vector<double> expected = a;
    naive_reverse_octaves(L, expected);
    reverse_octaves(L, a.data());
    ASSERT_EQ(a, expected);
    reverse_octaves(L, a.data());
    ASSERT_EQ(a, original);
    expected = original;
    naive_bitrev_pairs(L, expected);
    bitrev_pairs(L, a.data(), kTestThreads);
    ASSERT_EQ(a, expected);
    bitrev_pairs(L, a.data(), kTestThreads);
    ASSERT_EQ(a, original);
  }
}

// --- The drivers against the plain pass order ---------------------------------

// The drivers fold the octave reversal into the last forward (first inverse)
// pass, run the first passes over the whole array and the rest unit by unit
// from a span whose units fit in the cache (from L = 18 on the two orders
// differ; L = 24 in test_fft_slow). Either way they must give the very same
// bits as the passes and permutations in their plain order.
TEST(FftDrivers, FusedAndCacheBlockedOrderGivesIdenticalBits) {
  for (int L : {3, 4, 5, 6, 12, 17, 18, 19, 20, 21}) {
    SCOPED_TRACE(L);
    expect_drivers_match_plain_order(L);
  }
}

// The in-core products skip the exchange of pairs: the forward transform
// without it is fft_forward with its pairs at bit-reversed places, and a
// pointwise square inverted without it gives the bits of the ordered one.
TEST(FftPairedReversed, SameSpectrumUnorderedAndSameProduct) {
  for (int L : {1, 2, 3, 4, 9, 12, 15, 18}) {
    SCOPED_TRACE(L);
    const std::size_t N = std::size_t{1} << L;
    std::vector<double> input(N, 0.0);
    std::mt19937_64 gen(static_cast<unsigned>(L) + 100);
    std::uniform_int_distribution<int> digit(-5000, 4999);
    for (std::size_t i = 0; i < N / 2; ++i) {
      input[i] = digit(gen);
    }
    std::vector<double> ordered = input, reversed = input;
    fft_forward(L, ordered.data(), kTestThreads);
    fft_forward_paired_reversed(L, reversed.data(), kTestThreads);
    fft_detail::bitrev_pairs(L, reversed.data(), kTestThreads);
    EXPECT_TRUE(std::memcmp(ordered.data(), reversed.data(), N * sizeof(double)) == 0);

    auto square = [N](std::vector<double>& a) {
      a[0] *= a[0];
      a[1] *= a[1];
      for (std::size_t k = 2; k < N; k += 2) {
        const double re = a[k] * a[k] - a[k + 1] * a[k + 1];
        a[k + 1] = 2 * a[k] * a[k + 1];
        a[k] = re;
      }
    };
    ordered = input;
    reversed = input;
    fft_forward(L, ordered.data(), kTestThreads);
    square(ordered);
    fft_inverse(L, ordered.data(), kTestThreads);
    fft_forward_paired_reversed(L, reversed.data(), kTestThreads);
    square(reversed);
    fft_inverse_paired_reversed(L, reversed.data(), kTestThreads);
    EXPECT_TRUE(std::memcmp(ordered.data(), reversed.data(), N * sizeof(double)) == 0);
  }
}

// Threads share the units, the offsets of the long early passes and the
// permutation's tiles; each value must still come out bit for bit as on one
// thread, forward and inverse, around every size where the split changes.
TEST(FftThreads, TwoThreadsGiveTheBitsOfOne) {
  for (int L : {14, 15, 16, 17, 18, 21}) {
    SCOPED_TRACE(L);
    const std::size_t N = std::size_t{1} << L;
    std::vector<double> input(N);
    std::mt19937_64 gen(static_cast<unsigned>(L));
    std::uniform_real_distribution<double> value(-5000.0, 5000.0);
    for (double& v : input) {
      v = value(gen);
    }
    std::vector<std::vector<double>> forward, inverse;
    for (int threads : {1, 2}) {
      std::vector<double> a = input;
      fft_forward(L, a.data(), threads);
      forward.push_back(a);
      a = input;
      fft_inverse(L, a.data(), threads);
      inverse.push_back(a);
    }
    EXPECT_TRUE(std::memcmp(forward[0].data(), forward[1].data(), N * sizeof(double)) == 0);
    EXPECT_TRUE(std::memcmp(inverse[0].data(), inverse[1].data(), N * sizeof(double)) == 0);
  }
}

}  // namespace
}  // namespace vardis::fft_test
