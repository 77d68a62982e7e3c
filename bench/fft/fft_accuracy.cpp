// Accuracy of FFT products: for L = 10 .. 29 (or the range given as
// arguments: fft_accuracy [first_L [last_L]]), squares and multiplies arrays
// of N/2 radix-10^4 digits through fft_forward, the pointwise product of
// spectra and fft_inverse, and prints the largest distance of any result
// entry from its exact integer. The digits are loaded as the products load
// them, balanced into [-5000, 5000): uniformly random digits, all 9999, and
// the worst case of balanced digits, all -5000 (every product term of one
// sign and the largest size).
//
// Exact values: the whole linear convolution in 64-bit integers for
// L <= kFullCheckMaxLog2; above, a sample of entries computed exactly, while
// every other entry is measured against its nearest integer (the same value
// as long as the error stays below one half, which the sample confirms).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fft/fft.h"
#include "multiply/digits.h"

namespace {

constexpr int kMinLog2 = 10;
constexpr int kFullCheckMaxLog2 = 16;
constexpr int kMaxDigit = 9999;
constexpr std::size_t kSampledEntries = 512;
constexpr std::uint64_t kSeed = 20240611;

using Digits = std::vector<double>;

Digits random_digits(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<int> dist(0, kMaxDigit);
  Digits d(n);
  for (double& v : d) {
    v = dist(gen);
  }
  vardis::balance_digits(d, 1);
  return d;
}

// Entry j of the linear convolution of x and z, exactly (below 2^63 in
// magnitude for digits of magnitude up to 10^4 and up to 2^28 terms).
std::int64_t exact_entry(const Digits& x, const Digits& z, std::size_t j) {
  std::int64_t sum = 0;
  const std::size_t first = j >= z.size() ? j - z.size() + 1 : 0;
  const std::size_t last = std::min(j, x.size() - 1);
  for (std::size_t i = first; i <= last; ++i) {
    sum += static_cast<std::int64_t>(x[i]) * static_cast<std::int64_t>(z[j - i]);
  }
  return sum;
}

// The product of x and z (z == nullptr: the square of x) through the
// transforms of length 2^L, in a caller-owned array of 2^L doubles.
void fft_product(int L, const Digits& x, const Digits* z, std::vector<double>& out, std::vector<double>& scratch) {
  const std::size_t N = std::size_t{1} << L;
  std::copy(x.begin(), x.end(), out.begin());
  vardis::fft_forward(L, out.data(), 1);
  const double* fz = out.data();
  if (z != nullptr) {
    std::copy(z->begin(), z->end(), scratch.begin());
    vardis::fft_forward(L, scratch.data(), 1);
    fz = scratch.data();
  }
  out[0] *= fz[0];
  out[1] *= fz[1];
  for (std::size_t k = 1; k < N / 2; ++k) {
    const double re = out[2 * k] * fz[2 * k] - out[2 * k + 1] * fz[2 * k + 1];
    const double im = out[2 * k] * fz[2 * k + 1] + out[2 * k + 1] * fz[2 * k];
    out[2 * k] = re;
    out[2 * k + 1] = im;
  }
  vardis::fft_inverse(L, out.data(), 1);
}

// Largest distance of the product entries from the exact convolution, and
// whether every exactly computed entry rounded to its exact value.
struct Error {
  double max_distance;
  bool exact_rounding;
};

Error measure(int L, const Digits& x, const Digits& z, bool square, std::vector<double>& out,
              std::vector<double>& scratch) {
  fft_product(L, x, square ? nullptr : &z, out, scratch);
  const Digits& other = square ? x : z;
  const std::size_t N = out.size();
  Error e{0, true};
  auto check_exact = [&](std::size_t j) {
    const double exact = static_cast<double>(exact_entry(x, other, j));
    e.max_distance = std::max(e.max_distance, std::abs(out[j] - exact));
    e.exact_rounding = e.exact_rounding && std::nearbyint(out[j]) == exact;
  };
  if (L <= kFullCheckMaxLog2) {
    for (std::size_t j = 0; j < N; ++j) {
      check_exact(j);
    }
    return e;
  }
  for (double v : out) {
    e.max_distance = std::max(e.max_distance, std::abs(v - std::nearbyint(v)));
  }
  std::mt19937_64 gen(kSeed + L);
  std::uniform_int_distribution<std::size_t> pick(0, N - 1);
  check_exact(N / 2 - 1);  // the largest entry
  // Each exact entry costs up to N/2 terms: fewer samples at the longest lengths.
  const std::size_t samples = L <= 24 ? kSampledEntries : kSampledEntries >> (L - 24);
  for (std::size_t s = 0; s < samples; ++s) {
    check_exact(pick(gen));
  }
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  const int first = argc > 1 ? std::clamp(std::atoi(argv[1]), vardis::kFftMinLog2, vardis::kFftMaxLog2) : kMinLog2;
  const int last = argc > 2 ? std::clamp(std::atoi(argv[2]), first, vardis::kFftMaxLog2) : vardis::kFftMaxLog2;
  std::printf("Largest distance of a product entry from its exact integer\n");
  std::printf("(balanced radix-10^4 digits, N/2 digits per factor; '!' marks a wrong rounding)\n\n");
  std::printf("%3s %10s  %14s %14s %14s %14s\n", "L", "N", "random square", "random product", "9999 square",
              "-5000 square");
  for (int L = first; L <= last; ++L) {
    const std::size_t N = std::size_t{1} << L;
    std::vector<double> out(N), scratch(N);
    std::printf("%3d %10zu ", L, N);
    // One pattern at a time: at L = 29 each factor takes 2 GiB.
    const auto report = [](const Error& e) {
      std::printf(" %13.6f%c", e.max_distance, e.exact_rounding ? ' ' : '!');
      std::fflush(stdout);
    };
    {
      const Digits x = random_digits(N / 2, kSeed + 2 * L);
      report(measure(L, x, x, true, out, scratch));
      const Digits z = random_digits(N / 2, kSeed + 2 * L + 1);
      report(measure(L, x, z, false, out, scratch));
    }
    {
      Digits nines(N / 2, kMaxDigit);
      vardis::balance_digits(nines, 1);
      report(measure(L, nines, nines, true, out, scratch));
    }
    {
      const Digits extreme(N / 2, -vardis::kHalfDigitRadix);
      report(measure(L, extreme, extreme, true, out, scratch));
    }
    std::printf("\n");
  }
  return 0;
}
