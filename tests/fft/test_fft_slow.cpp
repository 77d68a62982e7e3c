// The largest transforms: round trips at L = 22 .. 24 and a full-size product
// of digit arrays, the size of the program's largest multiplication.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fft/fft.h"
#include "fft_reference.h"
#include "plain_order.h"

namespace vardis::fft_test {
namespace {

constexpr int kSlowMinLog2 = 22;

TEST(FftLarge, RoundTripsUpToTheLargestLength) {
  for (int L = kSlowMinLog2; L <= kFftMaxLog2; ++L) {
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

// At 2^24 the drivers split the passes on three levels of units.
TEST(FftLarge, CacheBlockedOrderGivesIdenticalBitsAtTheLargestLength) { expect_drivers_match_plain_order(kFftMaxLog2); }

// Squares 2^23 random digits below 10^4 at L = 24: every entry must lie
// clearly inside the distance the product check accepts (just below one
// half), and sampled entries must round to the exact convolution.
TEST(FftLarge, LargestSquareRoundsToTheExactConvolution) {
  constexpr int kMaxDigit = 9999;
  constexpr double kSafeDistance = 0.4;  // measured: 0.25
  constexpr std::size_t kSamples = 64;
  const int L = kFftMaxLog2;
  const std::vector<double> x = random_digits(length_of(L) / 2, 1100, kMaxDigit);
  expect_rounds_to_exact_convolution(convolution_by_transform(L, x, x), x, x, kSamples, kSafeDistance);
}

}  // namespace
}  // namespace vardis::fft_test
