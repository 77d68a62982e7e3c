// Making the two-level root table, in extended precision.
#include "fft/roots.h"

#include <cmath>
#include <numbers>

namespace vardis::fft_detail {
namespace {

using Ext = long double;

constexpr std::uint32_t kFineCount = std::uint32_t{1} << RootTable::kFineBits;
constexpr std::uint32_t kCoarseCount = kRootIndexLimit / kFineCount;

// The angle of index i in extended precision (64-bit mantissa: the table's
// values are good to about 2^-63, well past the 2^-53 they are rounded to).
Ext angle_of(Ext i) {
  return i * (2 * std::numbers::pi_v<Ext> / static_cast<Ext>(std::uint32_t{1} << kRootCircleLog2));
}

}  // namespace

RootTable::RootTable() {
  coarse_.reserve(kCoarseCount);
  for (std::uint32_t hi = 0; hi < kCoarseCount; ++hi) {
    const Ext x = angle_of(static_cast<Ext>(hi) * kFineCount);
    const Ext c = std::cos(x), s = std::sin(x);
    const double c_hi = static_cast<double>(c), s_hi = static_cast<double>(s);
    coarse_.push_back({c_hi, static_cast<double>(c - c_hi), s_hi, static_cast<double>(s - s_hi)});
  }
  fine_.resize(kFineCount);
  for (std::uint32_t lo = 0; lo < kFineCount; ++lo) {
    const Ext x = angle_of(lo);
    const Ext half_sine = std::sin(x / 2);
    // cos x - 1 = -2 sin^2(x/2), without the cancellation of cos x - 1.
    fine_[fine_slot(lo)] = {static_cast<double>(-2 * half_sine * half_sine), static_cast<double>(std::sin(x))};
  }
}

const RootTable& RootTable::get() {
  static const RootTable table;
  return table;
}

}  // namespace vardis::fft_detail
