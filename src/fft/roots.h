// Roots of unity for the twiddle factors, from a two-level table made once
// per process (1.1 MiB): no sine or cosine is taken inside a transform.
#pragma once

#include <cstdint>
#include <vector>

namespace vardis::fft_detail {

// Log2 of the finest circle the table divides: every twiddle angle of every
// span up to 2^kRootCircleLog2 is a whole multiple of 2*pi / 2^kRootCircleLog2.
inline constexpr int kRootCircleLog2 = 29;

// Largest index root() accepts, plus one: the angles below 2*pi*7/16, which
// covers the seventh power of every group angle (all below pi/8).
inline constexpr std::uint32_t kRootIndexLimit = std::uint32_t{1} << 28;

struct Root {
  double c;
  double s;
};

// The table: a coarse root of index hi * 2^kFineBits in double-double, and a
// fine root of index lo < 2^kFineBits as (cos - 1, sin). The fine offsets are
// below 8e-4, so in their product the correction term is off by about 1e-3
// units in the last place and the final addition to the coarse root's
// leading part rounds once.
class RootTable {
 public:
  // The coarse part keeps 4096 entries (128 KiB), as many as the transforms of
  // up to 2^24 doubles have always used: their indices are multiples of 32
  // here, so they read the same coarse roots and every 32nd fine root, and get
  // the same bits as from a table of that circle alone.
  static constexpr int kFineBits = 16;

  // Where fine root lo is kept: the multiples of 32 first, side by side, so
  // that the transforms of up to 2^24 doubles read 32 KiB of fine roots rather
  // than one cache line in every 512 bytes of the whole 1 MiB.
  static constexpr int kSparseBits = 5;
  static constexpr std::uint32_t fine_slot(std::uint32_t lo) {
    constexpr std::uint32_t kSparse = (std::uint32_t{1} << kSparseBits) - 1;
    return ((lo & kSparse) << (kFineBits - kSparseBits)) | (lo >> kSparseBits);
  }

  // cos and sin of 2*pi*i / 2^kRootCircleLog2 for 0 <= i < kRootIndexLimit,
  // each within about half a unit in the last place of the exact value.
  Root operator()(std::uint32_t i) const {
    const Coarse& a = coarse_[i >> kFineBits];
    const Fine& b = fine_[fine_slot(i & ((std::uint32_t{1} << kFineBits) - 1))];
    // (a.c + i a.s)(1 + b.c_minus_1 + i b.s) = a + a * (b.c_minus_1 + i b.s).
    const double dc = a.c_lo + (a.c_hi * b.c_minus_1 - a.s_hi * b.s);
    const double ds = a.s_lo + (a.s_hi * b.c_minus_1 + a.c_hi * b.s);
    return {a.c_hi + dc, a.s_hi + ds};
  }

  // The one table of the process, made on first use (thread-safe).
  static const RootTable& get();

 private:
  RootTable();

  struct Coarse {
    double c_hi, c_lo, s_hi, s_lo;
  };
  struct Fine {
    double c_minus_1, s;
  };
  std::vector<Coarse> coarse_;
  std::vector<Fine> fine_;
};

}  // namespace vardis::fft_detail
