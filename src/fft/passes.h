// Internal passes and permutations of the real FFT (see fft.h for the
// transform they build). Exposed for the tests; callers outside the engine
// use fft_forward and fft_inverse only. `threads` is the most threads a call
// shares its work among (see platform/parallel.h for when it does).
//
// Terms: N = 2^L doubles; a pass of span S completes sub-transforms of S
// points taken at stride Q = N / S. The array is cut into S/8 super-blocks of
// 8Q doubles; position k (0..7) of super-block b at offset j (0 <= j < Q) is
// a[8Qb + kQ + j], and one radix-8 butterfly takes the eight positions at
// one offset. Super-blocks 0 and 1 are the zero-angle blocks; every even
// super-block JR >= 2 is paired with JI = 3*2^q - 1 - JR (2^q <= JR < 2^(q+1))
// and the pair shares one twiddle angle.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "fft/fft.h"
#include "platform/kernel_target.h"

namespace vardis::fft_detail {

// What the inverse does with its values besides the 1/N: nothing, or round
// each to the nearest integer, checking its squared distance from it
// against `tolerance` (fft_inverse_paired_reversed_rounded).
struct InverseOutput {
  bool round = false;
  double tolerance = 0.0;
};

// Each kernel level has its own copy (platform/kernel_target.h); files that
// are not kernels see the baseline one.
inline namespace VARDIS_KERNELS_NS {

// fft_forward_paired_reversed and fft_inverse_paired_reversed of fft.h, the
// drivers, at this level (fft_detail::kernels() picks the level's). The
// inverse rounds its values as they leave when `output` says so and returns
// whether each was exact (fft_inverse_paired_reversed_rounded); else true.
void forward_paired_reversed(int L, double* a, int threads);
bool inverse_paired_reversed(int L, double* a, int threads, InverseOutput output);

// fft_convolve_paired_reversed_rounded of fft.h at this level, the inverse's
// output as above.
bool convolve_paired_reversed(int L, double* a, double* c, int threads, InverseOutput output, Combine combine);

// Radix-2 first forward pass of span 2, Q = N/2: a[Q+j] = a[j], j < Q
// (the butterfly (u, v) -> (u+v, u-v) with v = 0). Reads a[0 .. Q-1] only.
void fwd_first_pass2(std::size_t Q, double* a, int threads);

// Radix-4 first forward pass of span 4, Q = N/4: for j < Q, with u0 = a[j],
// u1 = a[Q+j]: a[j] = u0+u1, a[Q+j] = u0-u1, a[2Q+j] = u0, a[3Q+j] = u1.
// Reads a[0 .. 2Q-1] only.
void fwd_first_pass4(std::size_t Q, double* a, int threads);

// Radix-2 last inverse pass, Q = N/2: (a[j], a[Q+j]) <- (a[j]+a[Q+j], a[j]-a[Q+j]).
void inv_last_pass2(std::size_t Q, double* a, int threads);

// Radix-4 last inverse pass, Q = N/4: with t0 = a[j]+a[Q+j], t1 = a[j]-a[Q+j],
// t2 = 2 a[2Q+j], t3 = 2 a[3Q+j]: a[j] = t0+t2, a[Q+j] = t1+t3,
// a[2Q+j] = t0-t2, a[3Q+j] = t1-t3. Unscaled: the transform's 1/N comes last.
void inv_last_pass4(std::size_t Q, double* a, int threads);

// For each octave 2^j <= k < 2^(j+1) of pair indices, 1 <= j <= L-2, reverses
// the order of the odd entries a[2k+1] (a[2k+1] <-> a[2k'+1],
// k' = 3*2^j - 1 - k). Even entries and a[0..3] stay. Its own inverse.
// The drivers fold it into radix8_fwd_last_blocks / radix8_inv_first_blocks.
void reverse_octaves(int L, double* a);

// Exchanges pair p = (a[2p], a[2p+1]) with pair p', p' = p with its L-1 low
// bits reversed, for 0 <= p < N/2. Its own inverse.
void bitrev_pairs(int L, double* a, int threads);

// Forward radix-8 pass of span S (8 <= S <= N, Q = N/S). With S = 8 the
// upper half a[N/2 .. N-1] is taken as zero and not read.
void radix8_fwd_pass(std::size_t Q, std::size_t S, double* a, int threads);

// Inverse radix-8 pass of span S: undoes radix8_fwd_pass up to a factor 8
// (for S > 8; the doublings of the inverse butterflies carry that factor).
void radix8_inv_pass(std::size_t Q, std::size_t S, double* a, int threads);

// The butterflies of one pass whose leading super-block lies in [lo, hi):
// the zero-angle block 0 and 1 when in range, and the pair of every even
// JR >= 2 in range, with its partner wherever that lies. A full pass is the
// range [0, S/8).
void radix8_fwd_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads);
void radix8_inv_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads);

// The last forward pass (Q = 1, S = N) on the blocks in [lo, hi), then
// reverse_octaves on their pairs; over [0, N/8) the same as
// radix8_fwd_pass(1, N, a) followed by reverse_octaves(L, a).
void radix8_fwd_last_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads);

// reverse_octaves on the pairs of the blocks in [lo, hi), then the first
// inverse pass (Q = 1, S = N) on them: the inverse of the above.
void radix8_inv_first_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads);

}  // namespace VARDIS_KERNELS_NS

// An exponent outside the supported range would index past the root table
// and the array: refused in every build, not only where asserts are on.
inline void check_length_exponent(int L) {
  if (L < kFftMinLog2 || L > kFftMaxLog2) {
    throw std::invalid_argument("fft: length exponent " + std::to_string(L) + " outside " +
                                std::to_string(kFftMinLog2) + " .. " + std::to_string(kFftMaxLog2));
  }
}

// The entry points of the level the process runs (platform/kernel_level.h).
struct Kernels {
  void (*forward_paired_reversed)(int L, double* a, int threads);
  bool (*inverse_paired_reversed)(int L, double* a, int threads, InverseOutput output);
  bool (*convolve_paired_reversed)(int L, double* a, double* c, int threads, InverseOutput output, Combine combine);
  void (*bitrev_pairs)(int L, double* a, int threads);
};
const Kernels& kernels();

}  // namespace vardis::fft_detail
