// Slow, independent references for the FFT tests: the transform sums
// evaluated directly, the two permutations by their definitions, exact
// integer convolutions, and reproducible random inputs.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace vardis::fft_test {

inline std::size_t length_of(int L) { return std::size_t{1} << L; }

// n values drawn uniformly from [lo, hi] by a generator seeded with `seed`.
inline std::vector<double> random_reals(std::size_t n, std::uint64_t seed, double lo, double hi) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> v(n);
  for (double& x : v) {
    x = dist(gen);
  }
  return v;
}

// n integers drawn uniformly from [0, max_digit], as doubles.
inline std::vector<double> random_digits(std::size_t n, std::uint64_t seed, int max_digit) {
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<int> dist(0, max_digit);
  std::vector<double> v(n);
  for (double& x : v) {
    x = dist(gen);
  }
  return v;
}

// cos and sin of 2*pi*m/N, m = 0 .. N-1, in long double.
struct UnitCircle {
  std::vector<long double> cos, sin;
  explicit UnitCircle(std::size_t N) : cos(N), sin(N) {
    for (std::size_t m = 0; m < N; ++m) {
      const long double angle = 2 * std::numbers::pi_v<long double> * m / N;
      cos[m] = std::cos(angle);
      sin[m] = std::sin(angle);
    }
  }
};

// Packed spectrum of x (x.size() <= N, zero above) with the positive exponent:
// a[0] = Y_0, a[1] = Y_{N/2}, a[2k], a[2k+1] = Re, Im Y_k.
inline std::vector<double> direct_forward(const std::vector<double>& x, int L) {
  const std::size_t N = length_of(L);
  const UnitCircle w(N);
  std::vector<double> out(N);
  for (std::size_t k = 0; k < N / 2; ++k) {
    long double re = 0, im = 0, nyquist = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
      re += x[n] * w.cos[n * k % N];
      im += x[n] * w.sin[n * k % N];
      nyquist += (n % 2 == 0 ? x[n] : -x[n]);
    }
    if (k == 0) {
      out[0] = static_cast<double>(re);
      out[1] = static_cast<double>(nyquist);
    } else {
      out[2 * k] = static_cast<double>(re);
      out[2 * k + 1] = static_cast<double>(im);
    }
  }
  return out;
}

// y_j = (1/N)(a[0] + (-1)^j a[1] + 2 sum_k (a[2k] cos + a[2k+1] sin)(2 pi j k/N)).
inline std::vector<double> direct_inverse(const std::vector<double>& a, int L) {
  const std::size_t N = length_of(L);
  const UnitCircle w(N);
  std::vector<double> y(N);
  for (std::size_t j = 0; j < N; ++j) {
    long double sum = 0;
    for (std::size_t k = 1; k < N / 2; ++k) {
      sum += a[2 * k] * w.cos[j * k % N] + a[2 * k + 1] * w.sin[j * k % N];
    }
    const long double total = a[0] + (j % 2 == 0 ? a[1] : -a[1]) + 2 * sum;
    y[j] = static_cast<double>(total / N);
  }
  return y;
}

// The odd entries of each octave of pairs 2^j <= k < 2^(j+1), 1 <= j <= L-2,
// reversed.
inline void naive_reverse_octaves(int L, std::vector<double>& a) {
  for (int j = 1; j <= L - 2; ++j) {
    const std::size_t first = length_of(j);
    for (std::size_t k = first; k < 2 * first; ++k) {
      const std::size_t mirror = 3 * first - 1 - k;
      if (k < mirror) {
        std::swap(a[2 * k + 1], a[2 * mirror + 1]);
      }
    }
  }
}

// Pair p exchanged with pair p', p' = p with its L-1 low bits reversed.
inline void naive_bitrev_pairs(int L, std::vector<double>& a) {
  const std::size_t pairs = length_of(L - 1);
  for (std::size_t p = 0; p < pairs; ++p) {
    std::size_t r = 0;
    for (int bit = 0; bit < L - 1; ++bit) {
      r |= ((p >> bit) & 1) << (L - 2 - bit);
    }
    if (p < r) {
      std::swap(a[2 * p], a[2 * r]);
      std::swap(a[2 * p + 1], a[2 * r + 1]);
    }
  }
}

// Entry j of the linear convolution of x and z (integers below 2^31 each,
// sums below 2^63), exactly.
inline std::int64_t exact_convolution_entry(const std::vector<double>& x, const std::vector<double>& z, std::size_t j) {
  std::int64_t sum = 0;
  const std::size_t first = j >= z.size() ? j - z.size() + 1 : 0;
  for (std::size_t i = first; i <= j && i < x.size(); ++i) {
    sum += static_cast<std::int64_t>(x[i]) * static_cast<std::int64_t>(z[j - i]);
  }
  return sum;
}

}  // namespace vardis::fft_test
