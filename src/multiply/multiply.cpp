// Which variant computes a product, from
// its mode and from n compared with the work array size b.

#include "multiply/multiply.h"

#include <stdexcept>
#include <string>

#include "multiply/routines.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
inline namespace VARDIS_KERNELS_NS {

namespace {

// Size columns: n against b/4, b/2 and b, strictly.
enum class Column { BelowQuarter, BelowHalf, BelowWhole, Whole };

Column column_of(std::int64_t n, std::int64_t b) {
  if (n < b / 4) return Column::BelowQuarter;
  if (n < b / 2) return Column::BelowHalf;
  if (n < b) return Column::BelowWhole;
  return Column::Whole;
}

// Whether a FullProductKeep at size n fits below b/2, where a HalfSquare at
// the same n keeps its transform: both factors' slices (4n entries each,
// from 0 and b/4) end at b/2, and nothing is written past them but the one
// entry after a transform of 8 doubles (n = 2).
bool keep_leaves_half_square(std::int64_t n, std::int64_t b) { return n > 2 && 16 * n <= b; }

}  // namespace

void multiply_at_level(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n, Mode mode) {
  const std::int64_t b = ws.size();
  const std::int64_t quarter = b / 4;
  const std::int64_t half = b / 2;
  const std::int64_t three_quarters = 3 * quarter;
  const Column column = column_of(n, b);
  const bool small = column == Column::BelowQuarter;

  switch (mode) {
    case Mode::FullProduct:
      if (small) return mul_full(ws, p, q, r, 0, half, n);
      return ooc_mul_full(ws, p, q, r, n);
    case Mode::HalfProduct:
      if (small) return mul_half(ws, p, q, r, half, three_quarters, n);
      if (column == Column::BelowHalf) return mul_half(ws, p, q, r, 0, half, n);
      return ooc_mul_half(ws, p, q, r, n);
    case Mode::FullSquare:
      if (small) return sqr_full(ws, p, r, half, n);
      if (column == Column::BelowHalf) return sqr_full(ws, p, r, 0, n);
      return ooc_sqr_full(ws, p, r, n);
    case Mode::HalfSquare:
      if (small) return sqr_half_keep(ws, p, r, half, three_quarters, n);
      if (column == Column::BelowHalf) return sqr_half(ws, p, r, half, n);
      if (column == Column::BelowWhole) return sqr_half(ws, p, r, 0, n);
      return ooc_sqr_half(ws, p, r, n);
    case Mode::FullProductKeep:
      if (small) return mul_full(ws, p, q, r, 0, keep_leaves_half_square(n, b) ? quarter : half, n);
      return ooc_mul_full_keep(ws, p, q, r, n);
    case Mode::InvFullProduct:
      if (small) return mul_full(ws, p, q, r, 0, half, n);
      return ooc_mul_full_inv(ws, p, q, r, n);
    case Mode::FullProductReuse:
      if (small) return mul_full_kept(ws, p, q, r, 0, half, n);
      return ooc_mul_full_kept(ws, p, q, r, n);
    case Mode::InvHalfProduct:
      if (small) return mul_half(ws, p, q, r, half, three_quarters, n);
      if (column == Column::BelowHalf) return mul_half(ws, p, q, r, 0, half, n);
      return ooc_mul_half_kept(ws, p, q, r, n);
    case Mode::HalfProductReuse:
      if (small) return mul_half_kept(ws, p, q, r, half, three_quarters, n);
      if (column == Column::BelowHalf) return mul_half(ws, p, q, r, 0, half, n);
      if (column == Column::BelowWhole) return ooc_mul_half(ws, p, q, r, n);
      return ooc_mul_half_kept(ws, p, q, r, n);
    case Mode::HalfProductAfterKeep:
      if (small && keep_leaves_half_square(n, b)) return mul_half_kept(ws, p, q, r, half, three_quarters, n);
      return multiply_at_level(ws, p, q, r, n, Mode::HalfProduct);
  }
  // Every mode returns above (the compiler names one that is not handled);
  // a value outside the enumeration is a caller's fault.
  throw std::invalid_argument("multiply: mode " + std::to_string(static_cast<int>(mode)) + " does not exist");
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
