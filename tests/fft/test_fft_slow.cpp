// The largest transforms: round trips at L = 22 .. 27, the cache-blocked
// drivers against the plain pass order, and products of digit arrays of the
// sizes the longest runs multiply, checked against exact sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fft/fft.h"
#include "fft_reference.h"
#include "multiply/digits.h"
#include "plain_order.h"

namespace vardis::fft_test {
namespace {

constexpr int kSlowMinLog2 = 22;
// Longer transforms take 2 GiB and more per array: fft_accuracy measures them.
constexpr int kSlowMaxLog2 = 27;

TEST(FftLarge, RoundTripsUpToTheLargestTestedLength) {
  for (int L = kSlowMinLog2; L <= kSlowMaxLog2; ++L) {
    SCOPED_TRACE(L);
    const std::size_t N = length_of(L);
    const std::vector<double> x = random_reals(N / 2, 1000 + L, -1, 1);
    std::vector<double> a = padded_input(x);
    fft_forward(L, a.data(), kTestThreads);
    fft_inverse(L, a.data(), kTestThreads);
    double worst = 0;
    for (std::size_t i = 0; i < N; ++i) {
      worst = std::max(worst, std::abs(a[i] - (i < N / 2 ? x[i] : 0.0)));
    }
    EXPECT_LE(worst, 1e-15 * (L + 1));
  }
}

// At 2^24 the drivers split the passes on three levels of units, at 2^27 on
// four, with the root indices of the longest circle.
TEST(FftLarge, CacheBlockedOrderGivesIdenticalBitsAtLongLengths) {
  for (int L : {24, 27}) {
    SCOPED_TRACE(L);
    expect_drivers_match_plain_order(L);
  }
}

// Squares 2^23 random digits below 10^4 at L = 24 (not balanced: the largest
// sums): every entry must lie clearly inside the distance the product check
// accepts (just below one half), and sampled entries must round to the exact
// convolution.
TEST(FftLarge, LargestUnbalancedSquareRoundsToTheExactConvolution) {
  constexpr int kMaxDigit = 9999;
  constexpr double kSafeDistance = 0.4;  // measured: 0.25
  constexpr std::size_t kSamples = 64;
  constexpr int L = 24;
  const std::vector<double> x = random_digits(length_of(L) / 2, 1100, kMaxDigit);
  expect_rounds_to_exact_convolution(convolution_by_transform(L, x, x), x, x, kSamples, kSafeDistance);
}

// The products of the runs beyond 32M digits: digits below 10^4 balanced as
// the products load them, squares and products at L = 25 .. 27, every entry
// near an integer and sampled entries equal to the exact sums.
TEST(FftLarge, BalancedProductsOfTheLongRunsRoundToTheExactConvolution) {
  constexpr int kMaxDigit = 9999;
  constexpr double kSafeDistance = 0.1;  // measured by fft_accuracy: below 0.01
  constexpr std::size_t kSamples = 16;
  for (int L = 25; L <= kSlowMaxLog2; ++L) {
    SCOPED_TRACE(L);
    std::vector<double> x = random_digits(length_of(L) / 2, 1400 + L, kMaxDigit);
    balance_digits(x, kTestThreads);
    if (L % 2 == 1) {
      expect_rounds_to_exact_convolution(convolution_by_transform(L, x, x), x, x, kSamples, kSafeDistance);
    } else {
      std::vector<double> z = random_digits(length_of(L) / 2, 1500 + L, kMaxDigit);
      balance_digits(z, kTestThreads);
      expect_rounds_to_exact_convolution(convolution_by_transform(L, x, z), x, z, kSamples, kSafeDistance);
    }
  }
}

}  // namespace
}  // namespace vardis::fft_test
