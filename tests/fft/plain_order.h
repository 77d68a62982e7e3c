// The transforms rebuilt from their passes and permutations in the plain
// order (every pass over the whole array, the permutations as separate
// sweeps), for checking the drivers' fused and cache-blocked order bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fft/fft.h"
#include "fft/passes.h"
#include "fft_reference.h"

namespace vardis::fft_test {

// Transforms long enough to repay it share their work between two threads
// here; the bits are those of one thread (FftThreads), and the thread
// sanitizer build sees the shared loops.
inline constexpr int kTestThreads = 2;

inline constexpr double kStale = std::numeric_limits<double>::quiet_NaN();

// The array the forward transform sees: x in the lower half, NaN above, so
// that any read of the upper half shows in the result.
inline std::vector<double> padded_input(const std::vector<double>& x) {
  std::vector<double> a(2 * x.size(), kStale);
  std::copy(x.begin(), x.end(), a.begin());
  return a;
}

// Runs the forward passes in their plain order up to and including span
// `last_span` (N for the whole transform), without the permutations.
inline void forward_passes_through(int L, std::size_t last_span, double* a) {
  const std::size_t N = length_of(L);
  std::size_t S = 1;
  if (L % 3 == 1) {
    fft_detail::fwd_first_pass2(N / 2, a, kTestThreads);
    S = 2;
  } else if (L % 3 == 2) {
    fft_detail::fwd_first_pass4(N / 4, a, kTestThreads);
    S = 4;
  }
  for (S *= 8; S <= last_span; S *= 8) {
    fft_detail::radix8_fwd_pass(N / S, S, a, kTestThreads);
  }
}

// fft_forward of x (N/2 values) in the plain order.
inline std::vector<double> plain_forward(int L, const std::vector<double>& x) {
  std::vector<double> a = padded_input(x);
  forward_passes_through(L, length_of(L), a.data());
  naive_reverse_octaves(L, a);
  naive_bitrev_pairs(L, a);
  return a;
}

// fft_inverse of a packed spectrum in the plain order.
inline std::vector<double> plain_inverse(int L, std::vector<double> a) {
  const std::size_t N = length_of(L);
  naive_bitrev_pairs(L, a);
  naive_reverse_octaves(L, a);
  for (std::size_t S = N; S >= 8; S /= 8) {
    fft_detail::radix8_inv_pass(N / S, S, a.data(), kTestThreads);
  }
  if (L % 3 == 1) {
    fft_detail::inv_last_pass2(N / 2, a.data(), kTestThreads);
  } else if (L % 3 == 2) {
    fft_detail::inv_last_pass4(N / 4, a.data(), kTestThreads);
  }
  const double scale = 1.0 / static_cast<double>(N);
  for (double& v : a) {
    v *= scale;
  }
  return a;
}

// fft_forward and fft_inverse at length 2^L give the same bits as the plain
// order, on random inputs.
inline void expect_drivers_match_plain_order(int L) {
  const std::size_t N = length_of(L);
  const std::vector<double> x = random_reals(N / 2, 900 + L, -1, 1);
  std::vector<double> a = padded_input(x);
  fft_forward(L, a.data(), kTestThreads);
  EXPECT_EQ(a, plain_forward(L, x)) << "forward";

  const std::vector<double> spectrum = random_reals(N, 950 + L, -1, 1);
  a = spectrum;
  fft_inverse(L, a.data(), kTestThreads);
  EXPECT_EQ(a, plain_inverse(L, spectrum)) << "inverse";
}

// The inverse transform of the pointwise product of the spectra of x and z
// (N/2 values each): their linear convolution, to rounding.
inline std::vector<double> convolution_by_transform(int L, const std::vector<double>& x, const std::vector<double>& z) {
  std::vector<double> fx = padded_input(x);
  std::vector<double> fz = padded_input(z);
  fft_forward(L, fx.data(), kTestThreads);
  fft_forward(L, fz.data(), kTestThreads);
  fx[0] *= fz[0];
  fx[1] *= fz[1];
  for (std::size_t k = 1; k < length_of(L) / 2; ++k) {
    const double re = fx[2 * k] * fz[2 * k] - fx[2 * k + 1] * fz[2 * k + 1];
    const double im = fx[2 * k] * fz[2 * k + 1] + fx[2 * k + 1] * fz[2 * k];
    fx[2 * k] = re;
    fx[2 * k + 1] = im;
  }
  fft_inverse(L, fx.data(), kTestThreads);
  return fx;
}

// A convolution of digit arrays made by transform: every entry lies within
// `safe_distance` of an integer (clearly inside the one half a product check
// accepts), and `samples` entries spread over the whole array round to the
// exact convolution. Sampling keeps the exact sums affordable at large L.
inline void expect_rounds_to_exact_convolution(const std::vector<double>& product, const std::vector<double>& x,
                                               const std::vector<double>& z, std::size_t samples,
                                               double safe_distance) {
  double worst = 0;
  for (double v : product) {
    worst = std::max(worst, std::abs(v - std::nearbyint(v)));
  }
  EXPECT_LT(worst, safe_distance);
  for (std::size_t s = 0; s < samples; ++s) {
    const std::size_t j = s * (product.size() - 1) / (samples - 1);
    EXPECT_EQ(std::nearbyint(product[j]), static_cast<double>(exact_convolution_entry(x, z, j))) << "entry " << j;
  }
}

}  // namespace vardis::fft_test
