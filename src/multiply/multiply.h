#pragma once
// Products and squares of DiskNumbers by floating-point FFT over radix-10^4
// digits: in core when the transform fits the work array, out of core (chunk
// transforms kept in ix.dat / iy.dat) when it does not.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "disknum/run_context.h"
#include "platform/file.h"

namespace vardis {

// What a product computes and what it assumes of its operands. n is the size:
// words 1 .. n+2 of every operand and of the result.
enum class Mode : int {
  FullProduct = 0,   // r = p*q
  HalfProduct,       // r = p*q in words n/2+1 .. n+2; p at half precision (words
                     // 1 .. n/2+2), q a residual (words 1 .. n/2 zero, not read);
                     // words 1 .. n/2 of r keep what the file holds
  FullSquare,        // r = p*p (q unused)
  HalfSquare,        // r = p*p, p at half precision
  FullProductKeep,   // as FullProduct, keeping p's transform for FullProductReuse
  InvFullProduct,    // as FullProduct, q at half precision; out of core keeps q's
                     // chunk transforms for InvHalfProduct
  FullProductReuse,  // as FullProduct; p is the p of the last FullProductKeep at this n
  InvHalfProduct,    // as HalfProduct; p is the q of the last InvFullProduct at this n
  HalfProductReuse,  // as HalfProduct; p is the number last squared by HalfSquare at this n
};

// Everything a product works in besides the operand files: the work array of
// b + 5 doubles (b a power of two; the five spare entries take the corrections
// that land just past a transform ending at b), the transform files, the two
// spectrum block buffers of the out-of-core passes and the small head arrays
// of their tail estimate. The caller owns the array and the files; what the
// array and the transform files hold survives from one product to the next,
// which is how kept transforms pass between products.
class MulWorkspace {
 public:
  static constexpr std::size_t kSpareEntries = 5;
  static constexpr std::size_t kHeadLength = 16;  // head transforms: 4 words, 8 digits, padded

  MulWorkspace(RunContext& run, std::span<double> work, File& ix, File& iy);

  RunContext& run() const { return run_; }
  std::span<double> work() const { return work_; }  // all b + 5 entries
  std::int64_t size() const { return size_; }       // b
  File& ix() const { return ix_; }
  File& iy() const { return iy_; }
  std::span<double> first_spectrum_block() { return first_spectrum_; }
  std::span<double> second_spectrum_block() { return second_spectrum_; }
  std::span<double> first_head() { return first_head_; }
  std::span<double> second_head() { return second_head_; }
  std::span<double> head_sum() { return head_sum_; }

 private:
  RunContext& run_;
  std::span<double> work_;
  std::int64_t size_;
  File& ix_;
  File& iy_;
  std::vector<double> first_spectrum_;
  std::vector<double> second_spectrum_;
  std::array<double, kHeadLength> first_head_{};
  std::array<double, kHeadLength> second_head_{};
  std::array<double, kHeadLength> head_sum_{};
};

// r = p*q (or p*p) at size n as `mode` says, truncated after word n+2: every
// partial product of lower weight than word n+3 is left out and word n+3 only
// passes its carry, so word n+2 may fall a few units short of the exact
// product cut there. r may be the same file as p or q where the Newton
// iterations and the main loop need it (B*B -> B, A*A -> A, A*B -> A,
// x*y -> y, a*y -> y). A rounding check that fails shows "NOT EXACT IN ROUND"
// and throws RunFailed.
void multiply(MulWorkspace& ws, const File& p, const File& q, File& r, std::int32_t n, Mode mode);

}  // namespace vardis
