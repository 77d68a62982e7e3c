// The transform drivers: pass schedule, cache blocking, permutations, scaling.
//
// The radix-8 passes nest: after the pass of span S, each later butterfly
// reads values of one unit only, a unit being super-block 0, super-block 1,
// or a twiddle pair (JR, JI) of that pass, whose children at span 8S are the
// super-blocks 8JR .. 8JR+7 and 8JI .. 8JI+7. So the forward driver runs the
// first passes over the whole array, then, from a span whose units fit in
// the cache, carries each unit through all remaining passes before moving on
// (the units shared among the threads); the inverse does the same in
// reverse. Every butterfly sees exactly the inputs of the plain pass order,
// so results are unchanged whatever the order or the thread.
#include "fft/fft.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "fft/passes.h"
#include "fft/rounding.h"
#include "platform/parallel.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis::fft_detail {
inline namespace VARDIS_KERNELS_NS {
namespace {

constexpr std::size_t kRadix = 8;

// A unit at or below this many doubles (512 KiB) is carried through all
// remaining passes at once.
constexpr std::size_t kCacheBlockDoubles = std::size_t{1} << 16;

// Units wanted at the span where the passes go unit by unit, so that the
// threads' shares come out even (units differ in size by a factor of two).
constexpr std::size_t kMinUnits = 32;

// One unit of a pass: its leading super-block, and the partner of a twiddle
// pair (equal to `lead` for the zero-angle super-blocks 0 and 1).
struct Unit {
  std::size_t lead;
  std::size_t partner;
  bool paired() const { return lead != partner; }
};

// The unit led by super-block b (0, 1, or an even index) of any span.
Unit unit_led_by(std::size_t b) {
  if (b < 2) {
    return {b, b};
  }
  return {b, 3 * std::bit_floor(b) - 1 - b};
}

// Runs the pass of span S (stride N/S) on the part of the array that unit u
// of span `unit_span` becomes at span S (S >= unit_span): the super-blocks
// lead*m .. lead*m + m-1 and likewise for the partner, m = S / unit_span.
template <typename Blocks>
void pass_on_unit(Blocks blocks, std::size_t N, std::size_t S, std::size_t unit_span, Unit u, double* a) {
  const std::size_t m = S / unit_span;
  // A unit is a thread's share already: its passes run on that thread.
  constexpr int kOneThread = 1;
  blocks(N / S, S, a, u.lead * m, (u.lead + 1) * m, kOneThread);
  if (u.paired()) {
    blocks(N / S, S, a, u.partner * m, (u.partner + 1) * m, kOneThread);
  }
}

// The forward pass of span `span` on unit u of span S; the last pass (span
// N) also reverses the octaves, the first of the two output permutations.
void forward_pass_on_unit(std::size_t N, std::size_t span, std::size_t S, Unit u, double* a) {
  pass_on_unit(span == N ? radix8_fwd_last_blocks : radix8_fwd_blocks, N, span, S, u, a);
}

// The inverse pass of span `span` on unit u of span S; the first pass (span
// N) starts by undoing the octave reversal.
void inverse_pass_on_unit(std::size_t N, std::size_t span, std::size_t S, Unit u, double* a) {
  pass_on_unit(span == N ? radix8_inv_first_blocks : radix8_inv_blocks, N, span, S, u, a);
}

// Forward passes of spans S, 8S, ..., N on unit u of span S, whose whole
// extent fits in the cache.
void forward_unit(std::size_t N, std::size_t S, Unit u, double* a) {
  for (std::size_t span = S; span <= N; span *= kRadix) {
    forward_pass_on_unit(N, span, S, u, a);
  }
}

// Inverse passes of spans N, N/8, ..., S on unit u of span S.
void inverse_unit(std::size_t N, std::size_t S, Unit u, double* a) {
  for (std::size_t span = N; span >= S; span /= kRadix) {
    inverse_pass_on_unit(N, span, S, u, a);
  }
}

// The span from which the passes go unit by unit: the first whose paired
// units fit in the cache and which has enough units to share among threads;
// the passes of shorter spans run over the whole array (their sweeps share
// the offsets among threads instead). N itself at the latest.
std::size_t unit_span(std::size_t N, std::size_t first_span) {
  std::size_t S = first_span;
  while (S < N && (2 * kRadix * (N / S) > kCacheBlockDoubles || S / (2 * kRadix) < kMinUnits)) {
    S *= kRadix;
  }
  return S;
}

// Calls visit(unit) for every unit of span S, shared among the threads when
// the transform is long enough to repay it. Units are disjoint, so the order
// does not matter.
template <typename Visit>
void for_each_unit_shared(std::size_t N, std::size_t S, int threads, Visit visit) {
  const auto blocks = static_cast<std::int64_t>(S / kRadix);
  for_ranges(threads, worth_sharing(N), blocks, 4, Schedule::Dynamic, [&](std::int64_t from, std::int64_t to) {
    for (auto lead = static_cast<std::size_t>(from); lead < static_cast<std::size_t>(to); ++lead) {
      if (lead < 2 || lead % 2 == 0) {
        visit(unit_led_by(lead));
      }
    }
  });
}

// Which rows of a window are read in: the forward transform's input is the
// lower half only.
enum class Half { Lower, Both };

// Shortest transform whose first passes go window by window. Even where the
// whole array sits in L2 (2^16 .. 2^18), the passes before the unit span read
// rows 4 KiB or more apart, which contend for the same few L1 sets; in the
// window they are J doubles apart. Below 2^16 the copies cost more than they
// save.
constexpr std::size_t kWindowedLength = std::size_t{1} << 16;

// Doubles in a window buffer (128 KiB). Each thread's buffer is on the heap:
// a thread's stack may be much smaller (OMP_STACKSIZE).
constexpr std::size_t kWindowDoubles = std::size_t{1} << 14;

// Doubles in a cache line.
constexpr std::size_t kLineDoubles = 64 / sizeof(double);

// A window buffer, aligned to a cache line.
struct WindowBuffer {
  static constexpr std::align_val_t kAlignment{64};
  struct Free {
    void operator()(double* p) const { ::operator delete[](p, kAlignment); }
  };
  std::unique_ptr<double[], Free> doubles{
      static_cast<double*>(::operator new[](kWindowDoubles * sizeof(double), kAlignment))};
};

// How values leave the transform: multiplied by `scale` (x * 1.0 is x, bit
// for bit) and, for an inverse that gives a product, rounded to the nearest
// integer with the check of how far each lay from it. Rounding them here
// saves a product a separate pass over the whole array.
struct WriteBack {
  double scale = 1.0;
  InverseOutput output;

  // out[j] = in[j] * scale (rounded), j < count; false if a rounded value
  // lay too far from its integer. out may be in.
  bool operator()(double* out, const double* in, std::size_t count) const {
    if (!output.round) {
      for (std::size_t j = 0; j < count; ++j) {
        out[j] = in[j] * scale;
      }
      return true;
    }
    // The check of a whole row at once, without an early exit, so that the
    // loop vectorises; the caller fails the product after the transform.
    int inexact = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const double x = in[j] * scale;
      const double rounded = round_entry(x);
      inexact |= !rounded_exactly(x, rounded, output.tolerance);
      out[j] = rounded;
    }
    return inexact == 0;
  }
};

// The passes before the unit span touch positions s*W + j (s < rows, W =
// N/rows) together for each column j, and the pass of span S on those
// positions is the pass of span S on an array of rows*J doubles holding J
// columns row after row. So instead of one sweep of the whole array per
// pass, each window of J columns is copied into a buffer, passes(buffer,
// rows*J) runs on it in the cache, and it is copied back through
// `write_back`. Windows are disjoint: the threads share them. Returns
// whether every value written back was exact (write_back's verdict).
template <typename Passes>
bool for_each_window(std::size_t N, std::size_t rows, double* a, Passes passes, Half read, WriteBack write_back,
                     int threads) {
  const std::size_t W = N / rows;
  const std::size_t J = std::min(W, kWindowDoubles / rows);
  const std::size_t rows_in = read == Half::Lower ? rows / 2 : rows;
  const auto windows = static_cast<std::int64_t>(W / J);
  std::atomic<bool> exact = true;
  // Static chunking: one range, so one buffer, per thread.
  for_ranges(threads, worth_sharing(N), windows, 1, Schedule::Static, [&](std::int64_t from, std::int64_t to) {
    const WindowBuffer window;
    double* const buffer = window.doubles.get();
    bool range_exact = true;
    for (std::int64_t w = from; w < to; ++w) {
      const std::size_t column = static_cast<std::size_t>(w) * J;
      for (std::size_t s = 0; s < rows_in; ++s) {
        std::memcpy(buffer + s * J, a + s * W + column, J * sizeof(double));
      }
      // Each row of a window lies in a page of its own, too many streams for
      // the processor to foresee: the next window's rows are asked for while
      // this one's passes run.
      if (w + 1 < to) {
        for (std::size_t s = 0; s < rows_in; ++s) {
          const double* next = a + s * W + column + J;
          for (std::size_t line = 0; line < J; line += kLineDoubles) __builtin_prefetch(next + line);
        }
      }
      passes(buffer, rows * J);
      for (std::size_t s = 0; s < rows; ++s) {
        range_exact &= write_back(a + s * W + column, buffer + s * J, J);
      }
    }
    if (!range_exact) exact.store(false, std::memory_order_relaxed);
  });
  return exact.load();
}

// The pass schedule of a transform of 2^L doubles, the same both ways.
struct PassPlan {
  explicit PassPlan(int L)
      : N(std::size_t{1} << L),
        radix_log2(L % 3),
        first_span(kRadix << radix_log2),
        S(first_span <= N ? unit_span(N, first_span) : first_span) {}

  std::size_t N;
  int radix_log2;          // of the first forward (last inverse) pass: 1 radix 2, 2 radix 4, 0 none
  std::size_t first_span;  // of the first radix-8 pass
  std::size_t S;           // the span from which the passes go unit by unit

  bool has_units() const { return first_span <= N; }
  bool windowed() const { return N >= kWindowedLength && first_span < S; }
};

// The forward passes before the unit span, window by window where it pays.
void forward_before_units(const PassPlan& plan, double* a, int threads) {
  // On a window (a thread's share) the passes stay on its thread.
  auto first_passes = [&](double* x, std::size_t length, int pass_threads) {
    if (plan.radix_log2 == 1) {
      fwd_first_pass2(length / 2, x, pass_threads);
    } else if (plan.radix_log2 == 2) {
      fwd_first_pass4(length / 4, x, pass_threads);
    }
    for (std::size_t span = plan.first_span; span < plan.S && span <= length; span *= kRadix) {
      radix8_fwd_blocks(length / span, span, x, 0, span / kRadix, pass_threads);
    }
  };
  if (plan.windowed()) {
    // Only the lower half is input: the first pass reads no other row.
    for_each_window(
        plan.N, plan.S / kRadix, a, [&](double* x, std::size_t length) { first_passes(x, length, 1); }, Half::Lower,
        WriteBack{}, threads);
  } else {
    first_passes(a, plan.N, threads);
  }
}

// The inverse passes after the unit span, window by window where it pays,
// then the 1/N as the values leave (rounded when `output` says so).
bool inverse_after_units(const PassPlan& plan, double* a, int threads, InverseOutput output) {
  auto last_passes = [&](double* x, std::size_t length, int pass_threads) {
    for (std::size_t span = plan.S / kRadix; span >= plan.first_span; span /= kRadix) {
      radix8_inv_blocks(length / span, span, x, 0, span / kRadix, pass_threads);
    }
    if (plan.radix_log2 == 1) {
      inv_last_pass2(length / 2, x, pass_threads);
    } else if (plan.radix_log2 == 2) {
      inv_last_pass4(length / 4, x, pass_threads);
    }
  };
  const WriteBack write_back{1.0 / static_cast<double>(plan.N), output};
  if (plan.windowed()) {
    return for_each_window(
        plan.N, plan.S / kRadix, a, [&](double* x, std::size_t length) { last_passes(x, length, 1); }, Half::Both,
        write_back, threads);
  }
  last_passes(a, plan.N, threads);
  std::atomic<bool> exact = true;
  for_ranges(threads, worth_sharing(plan.N), static_cast<std::int64_t>(plan.N), 1, Schedule::Static,
             [&](std::int64_t from, std::int64_t to) {
               const auto count = static_cast<std::size_t>(to - from);
               if (!write_back(a + from, a + from, count)) exact.store(false, std::memory_order_relaxed);
             });
  return exact.load();
}

// Calls visit(from, to) on the entries that unit u of span S covers: its
// leading super-block's and its partner's.
template <typename Visit>
void for_unit_entries(std::size_t N, std::size_t S, Unit u, Visit visit) {
  const std::size_t extent = N / S * kRadix;
  visit(u.lead * extent, (u.lead + 1) * extent);
  if (u.paired()) visit(u.partner * extent, (u.partner + 1) * extent);
}

}  // namespace

void forward_paired_reversed(int L, double* a, int threads) {
  check_length_exponent(L);
  const PassPlan plan(L);
  forward_before_units(plan, a, threads);
  if (plan.has_units()) {
    for_each_unit_shared(plan.N, plan.S, threads, [&](Unit u) { forward_unit(plan.N, plan.S, u, a); });
  }
  // reverse_octaves is done by the last radix-8 pass (for L <= 2 it does
  // nothing).
}

bool inverse_paired_reversed(int L, double* a, int threads, InverseOutput output) {
  check_length_exponent(L);
  const PassPlan plan(L);
  // reverse_octaves is undone by the first radix-8 pass.
  if (plan.has_units()) {
    for_each_unit_shared(plan.N, plan.S, threads, [&](Unit u) { inverse_unit(plan.N, plan.S, u, a); });
  }
  return inverse_after_units(plan, a, threads, output);
}

// Each unit goes from its last forward pass through the combination to its
// first inverse pass while it is in the cache: the spectrum is never swept
// on its own.
bool convolve_paired_reversed(int L, double* a, double* c, int threads, InverseOutput output, Combine combine) {
  check_length_exponent(L);
  const PassPlan plan(L);
  forward_before_units(plan, a, threads);
  if (plan.has_units()) {
    for_each_unit_shared(plan.N, plan.S, threads, [&](Unit u) {
      forward_unit(plan.N, plan.S, u, a);
      for_unit_entries(plan.N, plan.S, u, combine);
      inverse_unit(plan.N, plan.S, u, c);
    });
  } else {
    combine(0, plan.N);
  }
  return inverse_after_units(plan, c, threads, output);
}

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis::fft_detail

VARDIS_KERNELS_END
