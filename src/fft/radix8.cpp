// The radix-8 passes: zero-angle butterflies of super-blocks 0 and 1, and the
// twiddle groups, whose factors are looked up when the group begins.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "fft/bits.h"
#include "fft/passes.h"
#include "fft/roots.h"
#include "platform/parallel.h"
#include "platform/kernel_target.h"

// The butterflies must be inlined into the loops over the offsets j, which
// the compiler then vectorises across j.
#define FFT_INLINE [[gnu::always_inline]] inline

VARDIS_KERNELS_BEGIN

namespace vardis::fft_detail {
inline namespace VARDIS_KERNELS_NS {
namespace {

constexpr double kSqrtHalf = 0.7071067811865476;  // sqrt(1/2)
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kCosPi8 = 0.9238795325112867;  // cos(pi/8)
constexpr double kSinPi8 = 0.3826834323650898;  // sin(pi/8)

constexpr std::size_t kRadix = 8;

// Offsets per range when a sweep is shared among threads (a power of two,
// so that ranges divide Q).
constexpr std::size_t kOffsetRange = 1024;

// Twiddle factors of one group: c[k] + i*s[k] = (c[1] + i*s[1])^k, k = 1..7.
// V is double, or a Row holding the factors of eight groups, one per lane.
template <typename V>
struct TwiddlesOf {
  V c[kRadix];
  V s[kRadix];
};
using Twiddles = TwiddlesOf<double>;

// A group's angle index m (below 2^25) is split as m = u + t * 2^kTurnBits,
// u < 2^kTurnBits, t < 8. Factor k is the table root of k*u turned by the
// root of k*t * 2^kTurnBits. Eight groups 8y .. 8y+7 of the last pass share u
// and have t = rev3(g) for the g-th of them, so their factors need only one
// table root per k, turned by constants: the batched last pass computes them
// that way, every other group by group_twiddles, with the same operations,
// so a factor does not depend on how it was computed.
constexpr int kTurnBits = kRootCircleLog2 - 7;
constexpr std::uint32_t kTurnMask = (std::uint32_t{1} << kTurnBits) - 1;

// With Q = 1 a group is a single butterfly, too short to vectorise along the
// offsets. So groups are gathered kLanes at a time into local rows, lane g
// holding group g, and the butterfly is vectorised across the groups; each
// lane does exactly the arithmetic of its group alone.
constexpr std::size_t kLanes = 8;

// Eight doubles as one vector (a register where AVX-512 exists).
typedef double Row __attribute__((vector_size(kLanes * sizeof(double))));

// Lane g of a whole batch of the last pass holds the group with turn
// t = rev3(g).
constexpr std::size_t kTurnOfLane[kLanes] = {0, 4, 2, 6, 1, 5, 3, 7};

// The turns: root of k*t * 2^kTurnBits for k, t < 8; and the same by lane of
// the batched last pass, lane g holding turn t = rev3(g).
struct Turns {
  double c[kRadix][kRadix];
  double s[kRadix][kRadix];
  Row lane_c[kRadix];
  Row lane_s[kRadix];
};

const Turns& turns() {
  static const Turns table = [] {
    const RootTable& roots = RootTable::get();
    Turns t{};
    for (std::uint32_t k = 0; k < kRadix; ++k) {
      for (std::uint32_t turn = 0; turn < kRadix; ++turn) {
        const Root r = roots((k * turn) << kTurnBits);
        t.c[k][turn] = r.c;
        t.s[k][turn] = r.s;
      }
      for (std::size_t g = 0; g < kLanes; ++g) {
        t.lane_c[k][g] = t.c[k][kTurnOfLane[g]];
        t.lane_s[k][g] = t.s[k][kTurnOfLane[g]];
      }
    }
    return t;
  }();
  return table;
}

// Factor k from its base root b and turn (tc, ts); sine sign Sign. V is
// double, or a Row of the turns of eight groups.
template <int Sign, typename V>
FFT_INLINE void turn_root(const Root& b, V tc, V ts, V& c, V& s) {
  c = b.c * tc - b.s * ts;
  s = static_cast<double>(Sign) * (b.s * tc + b.c * ts);
}

// Factors of angle 2*pi*m / 2^kRootCircleLog2 (below pi/8), sine sign +1
// forward and -1 inverse, within about an ulp of the exact values.
template <int Sign>
FFT_INLINE Twiddles group_twiddles(const RootTable& roots, const Turns& turn, std::uint32_t m) {
  Twiddles w;
  w.c[0] = 1.0;
  w.s[0] = 0.0;
  const std::uint32_t u = m & kTurnMask;
  const std::uint32_t t = m >> kTurnBits;
  for (std::size_t k = 1; k < kRadix; ++k) {
    turn_root<Sign>(roots(static_cast<std::uint32_t>(k) * u), turn.c[k][t], turn.s[k][t], w.c[k], w.s[k]);
  }
  return w;
}

// The factors of the eight groups 8y .. 8y+7 (y >= 1) of any pass, lane g
// holding group 8y+g: they share the low part u = m0 of their angle index
// (that of group 8y, and m & kTurnMask of each) and group 8y+g has turn
// t = rev3(g), so each needs one table root per k, turned lane by lane with
// the arithmetic of group_twiddles.
template <int Sign>
FFT_INLINE TwiddlesOf<Row> octet_twiddles(const RootTable& roots, const Turns& turn, std::uint32_t m0) {
  TwiddlesOf<Row> w;
  w.c[0] = Row{} + 1.0;
  w.s[0] = Row{};
  for (std::size_t k = 1; k < kRadix; ++k) {
    turn_root<Sign>(roots(static_cast<std::uint32_t>(k) * m0), turn.lane_c[k], turn.lane_s[k], w.c[k], w.s[k]);
  }
  return w;
}

// The eight values of one radix-8 butterfly, position k at index k (of eight
// butterflies side by side when V is a Row).
template <typename V>
using EightOf = std::array<V, kRadix>;
using Eight = EightOf<double>;

// The R-block's and the I-block's values of a twiddle pair.
template <typename V>
struct PairOutOf {
  EightOf<V> r, i;
};
using PairOut = PairOutOf<double>;

// Calls sweep(from, to) on ranges that cover the offsets [0, Q) once each:
// shared among the threads when the sweep touches enough of the array (the
// early passes of a long transform, whose few groups each span much of it),
// else one range.
template <typename Sweep>
void for_offset_ranges(std::size_t Q, std::size_t doubles, int threads, Sweep sweep) {
  for_ranges(
      threads, worth_sharing(doubles), static_cast<std::int64_t>(Q), kOffsetRange, Schedule::Static,
      [&](std::int64_t from, std::int64_t to) { sweep(static_cast<std::size_t>(from), static_cast<std::size_t>(to)); });
}

// Applies butterfly(values) -> values to the eight positions of the
// super-block at z (sub-blocks z + k*Q) at every offset j < Q. Only the first
// `Inputs` positions are read; the rest reach the butterfly as zero.
template <std::size_t Inputs, typename Butterfly>
void sweep_block(double* z, std::size_t Q, int threads, Butterfly butterfly) {
  double* row[kRadix];
  for (std::size_t k = 0; k < kRadix; ++k) {
    row[k] = z + k * Q;
  }
  for_offset_ranges(Q, kRadix * Q, threads, [&](std::size_t from, std::size_t to) {
#pragma GCC ivdep
    for (std::size_t j = from; j < to; ++j) {
      Eight in{};
      for (std::size_t k = 0; k < Inputs; ++k) {
        in[k] = row[k][j];
      }
      const Eight out = butterfly(in);
      for (std::size_t k = 0; k < kRadix; ++k) {
        row[k][j] = out[k];
      }
    }
  });
}

// Applies butterfly(r, i) -> {r', i'} to a twiddle pair: the eight positions
// of the R-block at r and of the I-block at im, at every offset j < Q.
template <typename Butterfly>
void sweep_pair(double* r, double* im, std::size_t Q, int threads, Butterfly butterfly) {
  double* rrow[kRadix];
  double* irow[kRadix];
  for (std::size_t k = 0; k < kRadix; ++k) {
    rrow[k] = r + k * Q;
    irow[k] = im + k * Q;
  }
  for_offset_ranges(Q, 2 * kRadix * Q, threads, [&](std::size_t from, std::size_t to) {
    // The shared case hands this lambda, and with it `butterfly`, to other
    // threads: the compiler must then take the stores to the rows as
    // possible stores to the doubles `butterfly` holds (a group's factors)
    // and reload them after every offset, in the loop's latch, and GCC does
    // not vectorise a loop whose latch does work (it happened under
    // -march=native). A copy whose address stays here keeps them in
    // registers.
    const Butterfly local = butterfly;
#pragma GCC ivdep
    for (std::size_t j = from; j < to; ++j) {
      Eight rin, iin;
      for (std::size_t k = 0; k < kRadix; ++k) {
        rin[k] = rrow[k][j];
        iin[k] = irow[k][j];
      }
      const auto [rout, iout] = local(rin, iin);
      for (std::size_t k = 0; k < kRadix; ++k) {
        rrow[k][j] = rout[k];
        irow[k][j] = iout[k];
      }
    }
  });
}

// Transposes the 8 x 8 matrix whose rows are v[0..7], in place: three rounds
// of pairing halves, quarters and eighths.
FFT_INLINE void transpose(Row* v) {
  Row t[kLanes], u[kLanes];
  for (std::size_t p = 0; p < kLanes; p += 2) {
    t[p] = __builtin_shufflevector(v[p], v[p + 1], 0, 8, 2, 10, 4, 12, 6, 14);
    t[p + 1] = __builtin_shufflevector(v[p], v[p + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  for (std::size_t p = 0; p < kLanes; p += 4) {
    u[p] = __builtin_shufflevector(t[p], t[p + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[p + 2] = __builtin_shufflevector(t[p], t[p + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[p + 1] = __builtin_shufflevector(t[p + 1], t[p + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[p + 3] = __builtin_shufflevector(t[p + 1], t[p + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (std::size_t k = 0; k < 4; ++k) {
    v[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    v[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The eight groups 8y .. 8y+7 of a pass with Q = 1, R-block g at
// r_block[g] and I-block g at i_block[g], lane 0's angle index m0, without
// a trip through memory: the same loads, transposes and per-lane arithmetic
// as a batch's general flush, on vectors of eight groups that the compiler
// keeps in registers.
template <int Sign, typename Butterfly>
FFT_INLINE void octet_in_registers(double* const* r_block, double* const* i_block, std::uint32_t m0,
                                   const RootTable& roots, const Turns& turn, Butterfly butterfly) {
  EightOf<Row> rows_r, rows_i;
  for (std::size_t g = 0; g < kLanes; ++g) {
    std::memcpy(&rows_r[g], r_block[g], sizeof(Row));
    std::memcpy(&rows_i[g], i_block[g], sizeof(Row));
  }
  transpose(rows_r.data());
  transpose(rows_i.data());
  PairOutOf<Row> out = butterfly(rows_r, rows_i, octet_twiddles<Sign>(roots, turn, m0));
  transpose(out.r.data());
  transpose(out.i.data());
  for (std::size_t g = 0; g < kLanes; ++g) {
    std::memcpy(r_block[g], &out.r[g], sizeof(Row));
    std::memcpy(i_block[g], &out.i[g], sizeof(Row));
  }
}

struct GroupBatch {
  alignas(64) double r[kRadix][kLanes] = {};
  alignas(64) double i[kRadix][kLanes] = {};
  alignas(64) double c[kRadix][kLanes] = {};
  alignas(64) double s[kRadix][kLanes] = {};
  std::uint32_t root_index[kLanes] = {};
  double* r_block[kLanes] = {};
  double* i_block[kLanes] = {};
  std::size_t first_group = 0;  // JR/2 of lane 0
  std::size_t count = 0;

  void add(double* r_at, double* i_at, std::size_t group, std::uint32_t m) {
    if (count == 0) {
      first_group = group;
    }
    const std::size_t g = count++;
    root_index[g] = m;
    r_block[g] = r_at;
    i_block[g] = i_at;
  }

  // The factors of every lane, group by group.
  template <int Sign>
  void make_twiddles(const RootTable& roots, const Turns& turn) {
    for (std::size_t g = 0; g < count; ++g) {
      const Twiddles w = group_twiddles<Sign>(roots, turn, root_index[g]);
      for (std::size_t k = 0; k < kRadix; ++k) {
        c[k][g] = w.c[k];
        s[k][g] = w.s[k];
      }
    }
  }

  // Runs butterfly(r, i, w) -> {r', i'} on every lane (unused lanes hold
  // zeros whose results are dropped) and stores the groups.
  template <int Sign, typename Butterfly>
  void flush(const RootTable& roots, const Turns& turn, Butterfly butterfly) {
    if (count == 0) {
      return;
    }
    if (count == kLanes && first_group % kLanes == 0) {
      flush_whole<Sign>(roots, turn, butterfly);
      count = 0;
      return;
    }
    make_twiddles<Sign>(roots, turn);
    gather(r_block, r);
    gather(i_block, i);
#pragma GCC ivdep
    for (std::size_t g = 0; g < kLanes; ++g) {
      Eight rin, iin;
      Twiddles w;
      for (std::size_t k = 0; k < kRadix; ++k) {
        rin[k] = r[k][g];
        iin[k] = i[k][g];
        w.c[k] = c[k][g];
        w.s[k] = s[k][g];
      }
      const auto [rout, iout] = butterfly(rin, iin, w);
      for (std::size_t k = 0; k < kRadix; ++k) {
        r[k][g] = rout[k];
        i[k][g] = iout[k];
      }
    }
    scatter(r, r_block);
    scatter(i, i_block);
    count = 0;
  }

  // The eight groups 8y .. 8y+7 in registers (octet_in_registers).
  template <int Sign, typename Butterfly>
  FFT_INLINE void flush_whole(const RootTable& roots, const Turns& turn, Butterfly butterfly) const {
    octet_in_registers<Sign>(r_block, i_block, root_index[0], roots, turn, butterfly);
  }

  // A group's eight positions are eight consecutive doubles (Q = 1): the
  // lanes' blocks are loaded as rows and transposed into the rows of
  // positions (unused lanes read as zero), and back.
  void gather(double* const* blocks, double (*rows)[kLanes]) const {
    Row v[kLanes];
    for (std::size_t g = 0; g < kLanes; ++g) {
      v[g] = Row{};
      if (g < count) {
        std::memcpy(&v[g], blocks[g], sizeof(Row));
      }
    }
    transpose(v);
    for (std::size_t k = 0; k < kRadix; ++k) {
      std::memcpy(rows[k], &v[k], sizeof(Row));
    }
  }

  void scatter(const double (*rows)[kLanes], double* const* blocks) const {
    Row v[kLanes];
    for (std::size_t k = 0; k < kRadix; ++k) {
      std::memcpy(&v[k], rows[k], sizeof(Row));
    }
    transpose(v);
    for (std::size_t g = 0; g < count; ++g) {
      std::memcpy(blocks[g], &v[g], sizeof(Row));
    }
  }
};

// Forward butterfly of super-block 0. Padded (span 8): positions 4..7 are
// taken as zero (t4 = z0, ..., t7 = z3, t0 .. t3 likewise).
template <bool Padded>
FFT_INLINE Eight fwd_block0(const Eight& z) {
  const auto [z0, z1, z2, z3, z4, z5, z6, z7] = z;
  double t0 = z0, t1 = z1, t2 = z2, t3 = z3, t4 = z0, t5 = z1, t6 = z2, t7 = z3;
  if constexpr (!Padded) {
    t0 = z0 + z4, t1 = z1 + z5, t2 = z2 + z6, t3 = z3 + z7;
    t4 = z0 - z4, t5 = z1 - z5, t6 = z2 - z6, t7 = z3 - z7;
  }
  const double x = (t5 - t7) * kSqrtHalf, y = (t5 + t7) * kSqrtHalf;
  return {(t0 + t2) + (t1 + t3), (t0 + t2) - (t1 + t3), t0 - t2, t1 - t3, t4 + x, y - t6, t4 - x, t6 + y};
}

// Forward butterfly of super-block 1.
FFT_INLINE Eight fwd_block1(const Eight& w) {
  const auto [w0, w1, w2, w3, w4, w5, w6, w7] = w;
  const double p = (w2 - w6) * kSqrtHalf, q = (w2 + w6) * kSqrtHalf;
  const double c0 = w0 + p, d0 = w4 + q, c1 = w0 - p, d1 = w4 - q;
  const double e = (w3 - w7) * kSqrtHalf, f = (w3 + w7) * kSqrtHalf;
  const double g0 = w1 + e, h0 = w5 + f, g1 = w1 - e, h1 = w5 - f;
  const double x = g0 * kCosPi8 - h0 * kSinPi8, y = g0 * kSinPi8 + h0 * kCosPi8;
  const double x2 = -g1 * kSinPi8 - h1 * kCosPi8, y2 = g1 * kCosPi8 - h1 * kSinPi8;
  return {c0 + x, y - d0, c1 + x2, y2 - d1, c1 - x2, d1 + y2, c0 - x, d0 + y};
}

// Forward butterfly of a twiddle pair: rotation of position k by w^k, then a
// radix-8 step on the complex values (r_k, i_k).
template <typename V>
FFT_INLINE PairOutOf<V> fwd_pair(const EightOf<V>& r, const EightOf<V>& i, const TwiddlesOf<V>& w) {
  EightOf<V> u, y;
  u[0] = r[0], y[0] = i[0];
  for (std::size_t k = 1; k < kRadix; ++k) {
    u[k] = r[k] * w.c[k] - i[k] * w.s[k];
    y[k] = i[k] * w.c[k] + r[k] * w.s[k];
  }
  // Distance four.
  const V A0 = u[0] + u[4], B0 = y[0] + y[4], A4 = u[0] - u[4], B4 = y[0] - y[4];
  const V A1 = u[1] + u[5], B1 = y[1] + y[5], A5 = u[1] - u[5], B5 = y[1] - y[5];
  const V A2 = u[2] + u[6], B2 = y[2] + y[6], A6 = u[2] - u[6], B6 = y[2] - y[6];
  const V A3 = u[3] + u[7], B3 = y[3] + y[7], A7 = u[3] - u[7], B7 = y[3] - y[7];
  // Distance two.
  const V C0 = A0 + A2, D0 = B0 + B2, C2 = A0 - A2, D2 = B0 - B2;
  const V C1 = A1 + A3, D1 = B1 + B3, C3 = A1 - A3, D3 = B1 - B3;
  const V E0 = A4 - B6, F0 = B4 + A6, E1 = A4 + B6, F1 = B4 - A6;
  const V G0 = A5 - B7, H0 = B5 + A7, G1 = A5 + B7, H1 = B5 - A7;
  // Distance one.
  const V X = (G0 - H0) * kSqrtHalf, Y = (H0 + G0) * kSqrtHalf;
  const V X2 = -kSqrtHalf * (G1 + H1), Y2 = (G1 - H1) * kSqrtHalf;
  return {{C0 + C1, D1 - D0, C2 - D3, C3 - D2, E0 + X, Y - F0, E1 + X2, Y2 - F1},
          {E1 - X2, F1 + Y2, E0 - X, F0 + Y, D3 + C2, D2 + C3, C0 - C1, D0 + D1}};
}

// Inverse butterfly of super-block 0.
FFT_INLINE Eight inv_block0(const Eight& z) {
  const auto [z0, z1, z2, z3, z4, z5, z6, z7] = z;
  const double s0 = z0 + z1, s1 = z0 - z1, s2 = z2 + z2, s3 = z3 + z3;
  const double s4 = z4 + z6, s5 = z7 - z5;
  const double d = z4 - z6, e = z7 + z5;
  const double x = (e + d) * kSqrtHalf, y = (e - d) * kSqrtHalf;
  const double A = s0 + s2, B = s1 + s3, Cc = s0 - s2, D = s1 - s3;
  const double s4d = s4 + s4, xd = x + x, s5d = s5 + s5, yd = y + y;
  return {A + s4d, B + xd, Cc + s5d, D + yd, A - s4d, B - xd, Cc - s5d, D - yd};
}

// Inverse butterfly of super-block 1.
FFT_INLINE Eight inv_block1(const Eight& w) {
  const auto [w0, w1, w2, w3, w4, w5, w6, w7] = w;
  const double f0 = w0 + w6, f1 = w7 - w1, f2 = w0 - w6, f3 = w7 + w1;
  const double P = f3 * kSinPi8 + f2 * kCosPi8, V = f3 * kCosPi8 - f2 * kSinPi8;
  const double g0 = w2 + w4, g1 = w5 - w3, g2 = w2 - w4, g3 = w5 + w3;
  const double R = g3 * kCosPi8 - g2 * kSinPi8, T = -g3 * kSinPi8 - g2 * kCosPi8;
  const double fg0 = f0 + g0, pr = P + R, fg1 = f1 + g1, vt = V + T;
  return {fg0 + fg0, pr + pr, ((f1 - g1) + (f0 - g0)) * kSqrt2, ((V - T) + (P - R)) * kSqrt2,
          fg1 + fg1, vt + vt, ((f1 - g1) - (f0 - g0)) * kSqrt2, ((V - T) - (P - R)) * kSqrt2};
}

// Inverse butterfly of a twiddle pair: a radix-8 step on the complex values
// (r_k, i_k), then rotation of position k by w^k (w with the negative sine).
template <typename V>
FFT_INLINE PairOutOf<V> inv_pair(const EightOf<V>& r, const EightOf<V>& i, const TwiddlesOf<V>& w) {
  const auto [r0, r1, r2, r3, r4, r5, r6, r7] = r;
  const auto [i0, i1, i2, i3, i4, i5, i6, i7] = i;
  // Cross sums.
  const V m1 = i5 - r3, m2 = i5 + r3, m3 = i7 - r1, m4 = i7 + r1;
  const V m5 = r0 + i6, m6 = r0 - i6, m7 = i4 - r2, m8 = r2 + i4;
  const V m9 = r4 + i2, m10 = i3 - r5, m11 = r6 + i0, m12 = i1 - r7;
  const V x1 = ((i3 + r5) + (r4 - i2)) * kSqrtHalf;
  const V y1 = ((i3 + r5) - (r4 - i2)) * kSqrtHalf;
  const V x2 = ((r6 - i0) - (i1 + r7)) * (-kSqrtHalf);
  const V y2 = ((i1 + r7) + (r6 - i0)) * (-kSqrtHalf);
  const V e0 = m5 + m8, e1 = m5 - m8, f0 = m3 + m1, f1 = m3 - m1;
  const V g0 = m6 + m2, g1 = m6 - m2, h0 = m4 + m7, h1 = m4 - m7;
  const V k0 = m9 + m11, k1 = m11 - m9, l0 = m10 + m12, l1 = m10 - m12;
  const V p0 = x1 + x2, p1 = x2 - x1, q0 = y1 + y2, q1 = y1 - y2;
  // Values before rotation.
  const EightOf<V> alpha = {e0 + k0, g0 + p0, e1 + l1, g1 + q1, e0 - k0, g0 - p0, e1 - l1, g1 - q1};
  const EightOf<V> beta = {f0 + l0, h0 + q0, f1 + k1, h1 + p1, f0 - l0, h0 - q0, f1 - k1, h1 - p1};
  PairOutOf<V> out;
  out.r[0] = alpha[0], out.i[0] = beta[0];
  for (std::size_t k = 1; k < kRadix; ++k) {
    out.r[k] = alpha[k] * w.c[k] - beta[k] * w.s[k];
    out.i[k] = alpha[k] * w.s[k] + beta[k] * w.c[k];
  }
  return out;
}

// The angle index m of the twiddle group with R-block JR in a pass of span
// S: the group angle theta = 2*rev(JR/2) * (pi/S) = 2*pi*m / 2^kRootCircleLog2,
// rev reversing the low log2(S/8) - 1 bits.
class GroupAngles {
 public:
  explicit GroupAngles(std::size_t S)
      : group_bits_(std::bit_width(S / kRadix) - 2),
        root_step_(static_cast<std::uint32_t>((std::size_t{1} << kRootCircleLog2) / S)) {}

  std::uint32_t operator()(std::size_t jr) const {
    return reverse_low_bits(static_cast<std::uint32_t>(jr / 2), group_bits_) * root_step_;
  }

 private:
  int group_bits_;  // log2(S/8) - 1
  std::uint32_t root_step_;
};

// Calls visit(JR, JI, m) for every twiddle group of span S whose R-block
// JR lies in [lo, hi): JI = 3*2^q - 1 - JR with 2^q <= JR < 2^(q+1), and m
// the group's angle index (GroupAngles).
template <typename Visit>
void for_each_group(std::size_t S, std::size_t lo, std::size_t hi, Visit visit) {
  const GroupAngles angle(S);
  std::size_t jr = lo < 2 ? 2 : lo + (lo & 1);
  for (; jr < hi; jr += 2) {
    const std::size_t octave = std::bit_floor(jr);
    const std::size_t ji = 3 * octave - 1 - jr;
    visit(jr, ji, angle(jr));
  }
}

// How far ahead of the batch the last pass's blocks are prefetched (each
// block is a cache line, the R- and I-blocks of a group two of them).
constexpr std::size_t kPrefetchBlocks = 4 * kLanes;

// Applies butterfly(r, i, w) to every twiddle group of span S whose R-block
// lies in [lo, hi), with the group's factors w (sine sign Sign).
template <int Sign, typename Butterfly>
void sweep_groups(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads,
                  Butterfly butterfly) {
  const RootTable& roots = RootTable::get();
  const Turns& turn = turns();
  const std::size_t block = kRadix * Q;
  if (Q > 1) {
    // The factors of a whole octet of groups at once, as soon as one of its
    // groups is in the range: the octet's eight cost about as much as one
    // group's alone, and a unit's range holds half an octet of the pass after
    // its first. Groups 1 .. 7 go one by one: their octet holds group 0, no
    // twiddle group, and below span 128 their angles are not split that way.
    std::size_t octet = 0;
    TwiddlesOf<Row> octet_w;
    for_each_group(S, lo, hi, [&](std::size_t jr, std::size_t ji, std::uint32_t m) {
      const std::size_t group = jr / 2;
      const bool in_octet = group >= kLanes;
      if (in_octet && octet != group / kLanes) {
        octet = group / kLanes;
        octet_w = octet_twiddles<Sign>(roots, turn, m & kTurnMask);
      }
      Twiddles w;
      if (in_octet) {
        for (std::size_t k = 0; k < kRadix; ++k) {
          w.c[k] = octet_w.c[k][group % kLanes];
          w.s[k] = octet_w.s[k][group % kLanes];
        }
      } else {
        w = group_twiddles<Sign>(roots, turn, m);
      }
      // The factors by value, so that sweep_pair's own copy holds them.
      sweep_pair(a + block * jr, a + block * ji, Q, threads,
                 [w, butterfly](const Eight& r, const Eight& i) { return butterfly(r, i, w); });
    });
    return;
  }
  // The inverse's first pass meets its unit cold from memory: the blocks of
  // the groups two batches on are asked for before they are needed.
  auto prefetch_ahead = [a, block, hi](std::size_t jr) {
    if (const std::size_t ahead = jr + kPrefetchBlocks; ahead < hi) {
      __builtin_prefetch(a + block * ahead, 1);
      __builtin_prefetch(a + block * (3 * std::bit_floor(ahead) - 1 - ahead), 1);
    }
  };
  // Batches of consecutive groups in [from, to), each starting at a group 8y
  // where it can.
  auto in_batches = [&](std::size_t from, std::size_t to) {
    GroupBatch batch;
    for_each_group(S, from, to, [&](std::size_t jr, std::size_t ji, std::uint32_t m) {
      if (batch.count == kLanes || (batch.count > 0 && jr / 2 % kLanes == 0)) {
        batch.flush<Sign>(roots, turn, butterfly);
      }
      batch.add(a + block * jr, a + block * ji, jr / 2, m);
      prefetch_ahead(jr);
    });
    batch.flush<Sign>(roots, turn, butterfly);
  };
  // The whole octets (from group 8 on: group 0 is no twiddle group) go
  // straight into registers, without a batch's bookkeeping; the groups of
  // the range's ragged ends in batches. An octet's 16 R-blocks lie in one
  // octave, and so do its I-blocks.
  constexpr std::size_t kOctetBlocks = 2 * kLanes;
  const std::size_t whole_lo = std::max(kOctetBlocks, (lo + kOctetBlocks - 1) / kOctetBlocks * kOctetBlocks);
  const std::size_t whole_hi = hi / kOctetBlocks * kOctetBlocks;
  if (whole_lo >= whole_hi) {
    in_batches(lo, hi);
    return;
  }
  in_batches(lo, whole_lo);
  const GroupAngles angle(S);
  for (std::size_t first = whole_lo; first < whole_hi; first += kOctetBlocks) {
    const std::size_t mirror_sum = 3 * std::bit_floor(first) - 1;  // JR + JI within the octave
    double* r_block[kLanes];
    double* i_block[kLanes];
    for (std::size_t g = 0; g < kLanes; ++g) {
      const std::size_t jr = first + 2 * g;
      r_block[g] = a + block * jr;
      i_block[g] = a + block * (mirror_sum - jr);
      prefetch_ahead(jr);
    }
    octet_in_registers<Sign>(r_block, i_block, angle(first), roots, turn, butterfly);
  }
  in_batches(whole_hi, hi);
}

// reverse_octaves restricted to one unit of the last pass (Q = 1, span N),
// where super-block b holds the pairs 4b .. 4b+3: in block 0 the odd entries
// 5 and 7 trade places, in block 1 the odd entries k and 8-k, and a twiddle
// pair's R-block trades its odd entry k with the I-block's entry 8-k. The
// identity unless Reverse.
template <bool Reverse>
FFT_INLINE Eight reorder_block0(Eight v) {
  if constexpr (Reverse) {
    std::swap(v[5], v[7]);
  }
  return v;
}

template <bool Reverse>
FFT_INLINE Eight reorder_block1(Eight v) {
  if constexpr (Reverse) {
    std::swap(v[1], v[7]);
    std::swap(v[3], v[5]);
  }
  return v;
}

template <bool Reverse, typename V>
FFT_INLINE PairOutOf<V> reorder_pair(PairOutOf<V> v) {
  if constexpr (Reverse) {
    for (std::size_t k = 1; k < kRadix; k += 2) {
      std::swap(v.r[k], v.i[kRadix - k]);
    }
  }
  return v;
}

// Forward butterflies of the leading super-blocks in [lo, hi), followed
// (ReverseOctaves, last pass only) by the octave reversal of their pairs.
template <bool ReverseOctaves>
void fwd_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads) {
  const std::size_t block = kRadix * Q;
  if (lo == 0 && hi > 0) {
    if (S == kRadix) {
      sweep_block<kRadix / 2>(a, Q, threads,
                              [](const Eight& z) { return reorder_block0<ReverseOctaves>(fwd_block0<true>(z)); });
    } else {
      sweep_block<kRadix>(a, Q, threads,
                          [](const Eight& z) { return reorder_block0<ReverseOctaves>(fwd_block0<false>(z)); });
    }
  }
  if (lo <= 1 && hi > 1) {
    sweep_block<kRadix>(a + block, Q, threads,
                        [](const Eight& w) { return reorder_block1<ReverseOctaves>(fwd_block1(w)); });
  }
  sweep_groups<+1>(Q, S, a, lo, hi, threads, [](const auto& r, const auto& i, const auto& w) {
    return reorder_pair<ReverseOctaves>(fwd_pair(r, i, w));
  });
}

// Inverse butterflies of the leading super-blocks in [lo, hi), preceded
// (ReverseOctaves, first pass only) by the octave reversal of their pairs.
template <bool ReverseOctaves>
void inv_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads) {
  const std::size_t block = kRadix * Q;
  if (lo == 0 && hi > 0) {
    sweep_block<kRadix>(a, Q, threads, [](const Eight& z) { return inv_block0(reorder_block0<ReverseOctaves>(z)); });
  }
  if (lo <= 1 && hi > 1) {
    sweep_block<kRadix>(a + block, Q, threads,
                        [](const Eight& w) { return inv_block1(reorder_block1<ReverseOctaves>(w)); });
  }
  sweep_groups<-1>(Q, S, a, lo, hi, threads, [](const auto& r, const auto& i, const auto& w) {
    const auto in = reorder_pair<ReverseOctaves>(PairOutOf<std::decay_t<decltype(r[0])>>{r, i});
    return inv_pair(in.r, in.i, w);
  });
}

}  // namespace

void radix8_fwd_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads) {
  fwd_blocks<false>(Q, S, a, lo, hi, threads);
}

void radix8_inv_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads) {
  inv_blocks<false>(Q, S, a, lo, hi, threads);
}

void radix8_fwd_last_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads) {
  fwd_blocks<true>(Q, S, a, lo, hi, threads);
}

void radix8_inv_first_blocks(std::size_t Q, std::size_t S, double* a, std::size_t lo, std::size_t hi, int threads) {
  inv_blocks<true>(Q, S, a, lo, hi, threads);
}

void radix8_fwd_pass(std::size_t Q, std::size_t S, double* a, int threads) {
  radix8_fwd_blocks(Q, S, a, 0, S / kRadix, threads);
}

void radix8_inv_pass(std::size_t Q, std::size_t S, double* a, int threads) {
  radix8_inv_blocks(Q, S, a, 0, S / kRadix, threads);
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis::fft_detail

VARDIS_KERNELS_END
