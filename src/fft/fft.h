// In-place real FFT of 2^L doubles, built from radix-8 passes.
//
// The forward transform takes zero-padded real input and returns its packed
// spectrum; the inverse takes a packed spectrum back, scaled by 1/N, so that
// the pointwise product of two spectra inverts to the linear convolution of
// the two inputs with no factor left over.
//
// Every entry point takes `threads`, the most threads (>= 1, the calling
// thread among them) it shares a long transform among; short ones run on the
// calling thread (platform/parallel.h). The bits of the result are the same
// for every count.
#pragma once

#include <cstddef>

#include "platform/parallel.h"

namespace vardis {

// Smallest and largest supported exponent L of the array length N = 2^L.
inline constexpr int kFftMinLog2 = 1;
inline constexpr int kFftMaxLog2 = 29;

// Forward transform, 1 <= L <= 29, a holds N = 2^L doubles. Any other L
// throws std::invalid_argument (in every build) and leaves a untouched.
// Input: x_n = a[n] for n < N/2 and x_n = 0 above; a[N/2 .. N-1] is never
// read, so stale values there do not matter.
// Output, with Y_k = sum_n x_n * exp(+2*pi*i*n*k/N) (positive exponent):
//   a[0] = Y_0, a[1] = Y_{N/2}, a[2k] = Re Y_k, a[2k+1] = Im Y_k, 1 <= k < N/2.
// Harmonics above N/2 are the conjugates of those below and are not stored.
void fft_forward(int L, double* a, int threads);

// Inverse transform, 1 <= L <= 29, a holds a packed spectrum (any values) of
// N = 2^L doubles; any other L throws std::invalid_argument, as forward.
// Replaces it by
//   y_j = (1/N) * (a[0] + (-1)^j a[1]
//                  + 2 sum_{k=1}^{N/2-1} (a[2k] cos(2 pi j k/N) + a[2k+1] sin(2 pi j k/N))),
// j = 0 .. N-1, so that fft_inverse(fft_forward(x)) returns x (to rounding)
// with zeros in the upper half.
void fft_inverse(int L, double* a, int threads);

// The same transforms without the final (initial) exchange of pairs: the
// spectrum's pair k (entries 2k, 2k+1) lies at pair rev(k), rev reversing
// the low L-1 bits (pair 0, a[0] and a[1], stays). A pointwise product of
// two such spectra is the same values in the same places, so products whose
// spectra never leave memory skip two passes over the array:
//   fft_forward_paired_reversed = bitrev_pairs after fft_forward undone,
//   fft_inverse_paired_reversed(fft_forward_paired_reversed(x)) gives the
//   bits of fft_inverse(fft_forward(x)).
// A bad L throws std::invalid_argument here too.
void fft_forward_paired_reversed(int L, double* a, int threads);
void fft_inverse_paired_reversed(int L, double* a, int threads);

// The inverses for a product, whose y_j should be integers: each y_j is
// rounded to the nearest integer, halves away from zero, as it is written
// (saving a pass over the array), giving the bits of a separate rounding
// after fft_inverse / fft_inverse_paired_reversed. Returns false if some y_j
// lay at a squared distance of `tolerance` or more from its integer, or was
// not a finite number; every entry is rounded all the same. A bad L throws
// std::invalid_argument.
bool fft_inverse_rounded(int L, double* a, int threads, double tolerance);
bool fft_inverse_paired_reversed_rounded(int L, double* a, int threads, double tolerance);

// combine(from, to) makes entries [from, to) of a product spectrum from the
// same entries of spectra in memory.
using Combine = FunctionRef<void(std::size_t from, std::size_t to)>;

// A product without a pass over the whole spectrum of its own: the bits of
//   fft_forward_paired_reversed(L, a); combine(0, N);
//   return fft_inverse_paired_reversed_rounded(L, c, threads, tolerance);
// but each stretch of the spectrum is combined as soon as the forward
// transform has completed it, and goes on into the inverse while it is in
// the cache. combine may read entries [from, to) of a, of c and of any other
// complete spectrum and write those of c (which may be a); it is called on
// stretches that cover the N entries once, in any order, from several threads
// at once when `threads` > 1. A bad L throws std::invalid_argument.
bool fft_convolve_paired_reversed_rounded(int L, double* a, double* c, int threads, double tolerance, Combine combine);

}  // namespace vardis
