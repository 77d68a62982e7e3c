// The twiddle factors' table against cos and sin taken in extended precision.

#include "fft/roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vardis::fft_detail {
namespace {

struct ExactRoot {
  long double c, s;
};

// cos and sin of 2 pi i / 2^kRootCircleLog2, for i up to half the circle.
// The index is brought into the first octant in whole numbers first, so that
// the angle whose cos and sin are taken is below pi/4 and the extended
// precision's rounding of it is relative to a small angle (near pi/2 a
// rounded angle would cost the cosine most of its bits).
ExactRoot exact_root(std::uint32_t i) {
  constexpr std::uint32_t kCircle = std::uint32_t{1} << kRootCircleLog2;
  const auto first_octant = [](std::uint32_t m) {
    const long double angle = 2 * std::numbers::pi_v<long double> * m / kCircle;
    return ExactRoot{std::cos(angle), std::sin(angle)};
  };
  if (i <= kCircle / 8) return first_octant(i);
  if (i <= kCircle / 4) {
    const ExactRoot r = first_octant(kCircle / 4 - i);
    return {r.s, r.c};
  }
  if (i <= 3 * (kCircle / 8)) {
    const ExactRoot r = first_octant(i - kCircle / 4);
    return {-r.s, r.c};
  }
  const ExactRoot r = first_octant(kCircle / 2 - i);
  return {-r.c, r.s};
}

// Each entry is the root rounded once: within half a unit in the last place
// of the root's larger part (the transforms add the twiddled terms at the
// scale of the root's modulus, 1), plus the correction's rounding of about a
// thousandth. A table whose coarse roots lost their low parts is off by up to
// a whole unit; one built from rounded angles by much more.
// Every coarse root is checked with the smallest and largest fine offsets,
// every fine root with the first and last coarse ones, and an odd stride
// through the whole table mixes the two.
TEST(RootTable, EntriesWithinHalfAUnitInTheLastPlace) {
  constexpr long double kBound = 0.5L + 1.0L / 64;
  constexpr std::uint32_t kFineCount = std::uint32_t{1} << RootTable::kFineBits;
  constexpr std::uint32_t kStride = 61;
  const RootTable& roots = RootTable::get();
  long double worst = 0;
  std::uint32_t worst_index = 0;
  auto check = [&](std::uint32_t i) {
    const Root root = roots(i);
    const ExactRoot exact = exact_root(i);
    const long double larger = std::max(std::fabs(exact.c), std::fabs(exact.s));
    const long double unit = std::ldexp(1.0L, std::ilogb(static_cast<double>(larger)) - 52);
    const long double error = std::max(std::fabs(root.c - exact.c), std::fabs(root.s - exact.s)) / unit;
    if (error > worst) {
      worst = error;
      worst_index = i;
    }
  };
  for (std::uint32_t hi = 0; hi < kRootIndexLimit; hi += kFineCount) {
    check(hi);
    check(hi + kFineCount - 1);
  }
  for (std::uint32_t lo = 0; lo < kFineCount; ++lo) {
    check(lo);
    check(kRootIndexLimit - kFineCount + lo);
  }
  for (std::uint32_t i = 0; i < kRootIndexLimit; i += kStride) check(i);
  EXPECT_LE(worst, kBound) << "at index " << worst_index;
}

}  // namespace
}  // namespace vardis::fft_detail
