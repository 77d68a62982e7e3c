#pragma once
// Rounding of the values an inverse transform gives back for a product: the
// nearest integer, and whether the value lay near enough to it. One
// definition for the fused write-back of the inverse (fft.cpp) and for the
// separate rounding pass of the products (multiply), so both give the same
// bits.

#include <cmath>

#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
// Each kernel level has its own copy (platform/kernel_target.h).
inline namespace VARDIS_KERNELS_NS {

// Nearest integer, halves away from zero: x >= 0 ? floor(x + 0.5) : -floor(0.5 - x),
// without a branch (product entries of balanced digits take either sign at
// random, which a branch would mispredict half the time).
inline double round_entry(double x) { return std::copysign(std::floor(std::abs(x) + 0.5), x); }

// Whether x, rounded to `rounded`, lay at a squared distance below
// `tolerance` from it; a NaN or an infinity never does.
inline bool rounded_exactly(double x, double rounded, double tolerance) {
  const double miss = x - rounded;
  return miss * miss < tolerance;
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
