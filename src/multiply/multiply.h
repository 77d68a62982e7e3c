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
  FullProduct = 0,       // r = p*q
  HalfProduct,           // r = p*q in words n/2+1 .. n+2; p at half precision (words
                         // 1 .. n/2+2), q a residual (words 1 .. n/2 zero, not read);
                         // words 1 .. n/2 of r keep what the file holds
  FullSquare,            // r = p*p (q unused)
  HalfSquare,            // r = p*p, p at half precision
  FullProductKeep,       // as FullProduct, keeping p's transform for FullProductReuse
  InvFullProduct,        // as FullProduct, q at half precision; out of core keeps q's
                         // chunk transforms for InvHalfProduct
  FullProductReuse,      // as FullProduct; p is the p of the last FullProductKeep at this n
  InvHalfProduct,        // as HalfProduct; p is the q of the last InvFullProduct at this n
  HalfProductReuse,      // as HalfProduct; p is the number last squared by HalfSquare at this n
  HalfProductAfterKeep,  // as HalfProduct; p is the number last squared by HalfSquare at
                         // this n, and at most a FullProductKeep at this n came between:
                         // in core, where that left p's transform in place, it is reused
};

// Entries after a transform ending at b that the product corrections write:
// the tail of a product array, words n+1, n+2 and the dropped word n+3. The
// work array has this many doubles after its b.
inline constexpr std::size_t kSpareEntries = 5;

// The out-of-core products cut their operands into this many chunks per work
// array size b: chunks of b/4 words, each transformed at length b. A chunk
// must hold at least one block.
inline constexpr std::int64_t kChunksPerWorkArray = 4;
inline constexpr std::int64_t chunk_length(std::int64_t b) { return b / kChunksPerWorkArray; }

// What the out-of-core products may take from earlier ones: how far the
// chunk transforms stored in ix.dat / iy.dat still hold for the operands at
// hand. The Newton iterations and the main loop record here what they know.
struct ReuseState {
  // Set when a Newton iteration starts; its first FullProductKeep or
  // InvFullProduct transforms more of p than the later ones (which find the
  // chunks of the previous step's half size stored).
  bool first_product_flag = true;
  // Leading words on which the Newton iterate agrees with the previous one.
  std::int32_t step_match_count = 0;
  // Leading words on which A and B agreed after the last step of the main
  // loop; the next square root's radicand agrees with the last one there.
  std::int32_t match_count = 0;
};

// Everything a product works in besides the operand files: the work array of
// b + kSpareEntries doubles (b a power of two), the transform files, the spectrum
// block buffers of the out-of-core passes, the small head arrays of
// their tail estimate and the reuse state. The caller owns the array and the
// files; what the array and the transform files hold survives from one
// product to the next, which is how kept transforms pass between products.
class MulWorkspace {
 public:
  static constexpr std::size_t kHeadLength = 16;  // head transforms: 4 words, 8 digits, padded

  MulWorkspace(RunContext& run, std::span<double> work, File& ix, File& iy);

  RunContext& run() const { return run_; }
  std::span<double> work() const { return work_; }  // all b + kSpareEntries entries
  std::int64_t size() const { return size_; }       // b
  File& ix() const { return ix_; }
  File& iy() const { return iy_; }
  // Two spectrum blocks (X and Y) for each of `readers` threads of a slot
  // pass, side by side; made on first use.
  std::span<double> spectrum_blocks(int readers);
  std::span<double> first_head() { return first_head_; }
  std::span<double> second_head() { return second_head_; }
  std::span<double> head_sum() { return head_sum_; }
  ReuseState& reuse() { return reuse_; }
  // The scratch block of the routines that move words between the files and
  // the work array (multiply/routines.h).
  std::span<std::int32_t> block() { return block_; }

 private:
  RunContext& run_;
  std::span<double> work_;
  std::int64_t size_;
  File& ix_;
  File& iy_;
  std::vector<double> spectrum_blocks_;
  std::array<double, kHeadLength> first_head_{};
  std::array<double, kHeadLength> second_head_{};
  std::array<double, kHeadLength> head_sum_{};
  ReuseState reuse_;
  std::vector<std::int32_t> block_;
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
