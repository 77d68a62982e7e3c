// The transforms of fft.h through the kernels of the process's level.
#include "fft/fft.h"

#include "fft/passes.h"
#include "platform/kernel_level.h"

namespace vardis::fft_detail {

#if defined(__x86_64__)
// Every level's copy of the entry points (the same sources, built per level).
#define VARDIS_FFT_LEVEL(ns)                                                                                      \
  namespace ns {                                                                                                  \
  void forward_paired_reversed(int L, double* a, int threads);                                                    \
  bool inverse_paired_reversed(int L, double* a, int threads, InverseOutput output);                              \
  bool convolve_paired_reversed(int L, double* a, double* c, int threads, InverseOutput output, Combine combine); \
  void bitrev_pairs(int L, double* a, int threads);                                                               \
  }
// Declarations only, so that kernels_for can name each level's copies; the definitions come from
// the transform sources built once per level.
VARDIS_FFT_LEVEL(x86_64_v2)
VARDIS_FFT_LEVEL(x86_64_v3)
VARDIS_FFT_LEVEL(x86_64_v4)
#undef VARDIS_FFT_LEVEL
#endif

namespace {

// Maps a level to its table of the four entry points. The Baseline case, and every build that is
// not x86-64, falls through to the baseline copies.
Kernels kernels_for(KernelLevel level) {
#if defined(__x86_64__)
  switch (level) {
    case KernelLevel::V2:
      return {x86_64_v2::forward_paired_reversed, x86_64_v2::inverse_paired_reversed,
              x86_64_v2::convolve_paired_reversed, x86_64_v2::bitrev_pairs};
    case KernelLevel::V3:
      return {x86_64_v3::forward_paired_reversed, x86_64_v3::inverse_paired_reversed,
              x86_64_v3::convolve_paired_reversed, x86_64_v3::bitrev_pairs};
    case KernelLevel::V4:
      return {x86_64_v4::forward_paired_reversed, x86_64_v4::inverse_paired_reversed,
              x86_64_v4::convolve_paired_reversed, x86_64_v4::bitrev_pairs};
    case KernelLevel::Baseline:
      break;
  }
#else
  (void)level;
#endif
  return {baseline::forward_paired_reversed, baseline::inverse_paired_reversed, baseline::convolve_paired_reversed,
          baseline::bitrev_pairs};
}

}  // namespace

const Kernels& kernels() {
  // A function-local static, so kernel_level() is asked once, on the first call, and every later
  // transform in the process uses the same table.
  static const Kernels chosen = kernels_for(kernel_level());
  return chosen;
}

}  // namespace vardis::fft_detail

namespace vardis {

void fft_forward_paired_reversed(int L, double* a, int threads) {
  // The length is checked before any kernel runs, so a bad L throws with a untouched.
  fft_detail::check_length_exponent(L);
  fft_detail::kernels().forward_paired_reversed(L, a, threads);
}

void fft_inverse_paired_reversed(int L, double* a, int threads) {
  fft_detail::check_length_exponent(L);
  // An empty InverseOutput means no rounding: the values only leave scaled by 1/N, and the
  // kernel's exactness verdict is ignored.
  fft_detail::kernels().inverse_paired_reversed(L, a, threads, {});
}

bool fft_inverse_paired_reversed_rounded(int L, double* a, int threads, double tolerance) {
  fft_detail::check_length_exponent(L);
  // Asks the kernel to round each entry as it is written and to report whether every one lay
  // within tolerance of its integer.
  return fft_detail::kernels().inverse_paired_reversed(L, a, threads, {true, tolerance});
}

bool fft_convolve_paired_reversed_rounded(int L, double* a, double* c, int threads, double tolerance, Combine combine) {
  fft_detail::check_length_exponent(L);
  return fft_detail::kernels().convolve_paired_reversed(L, a, c, threads, {true, tolerance}, combine);
}

void fft_forward(int L, double* a, int threads) {
  // Needs no check of its own: fft_forward_paired_reversed throws on a bad L before bitrev_pairs
  // is reached.
  fft_forward_paired_reversed(L, a, threads);
  fft_detail::kernels().bitrev_pairs(L, a, threads);
}

void fft_inverse(int L, double* a, int threads) {
  fft_detail::check_length_exponent(L);
  // The pairs are exchanged first, because the inverse kernel expects the paired-reversed order;
  // the check above keeps a bad L from this exchange.
  fft_detail::kernels().bitrev_pairs(L, a, threads);
  fft_detail::kernels().inverse_paired_reversed(L, a, threads, {});
}

bool fft_inverse_rounded(int L, double* a, int threads, double tolerance) {
  fft_detail::check_length_exponent(L);
  fft_detail::kernels().bitrev_pairs(L, a, threads);
  return fft_detail::kernels().inverse_paired_reversed(L, a, threads, {true, tolerance});
}

}  // namespace vardis
