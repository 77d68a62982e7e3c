#include "newton/newton.h"

#include <cmath>

#include "disknum/disknum.h"

namespace vardis {

namespace {

enum class Halving { None, Halve };

// x <- x + x(1 - y) (or x - x(y - 1)), the residual's sign taken by the branch
// so that every number stays non-negative; halved for the square roots.
// On entry y holds the value whose distance from 1 is corrected.
void correction_step(MulWorkspace& ws, const File& x, File& y, std::int32_t s, Mode half_mode, Halving halving) {
  RunContext& run = ws.run();
  const bool below_one = dn_word(run, y, 1) < kOne;
  if (below_one) {
    dn_small_minus(run, 1, y, y, s);
  } else {
    dn_add_to_word(run, y, 1, -kOne);
  }
  multiply(ws, x, y, y, s, half_mode);
  if (halving == Halving::Halve) dn_halve(run, y, s);
  if (below_one)
    dn_add(run, x, y, y, s);
  else
    dn_sub(run, x, y, y, s);
}

// Records the words on which the new approximation y agrees with x; true once
// they reach the convergence count for the word count n.
bool converged(MulWorkspace& ws, const File& y, const File& x, std::int32_t s, std::int32_t n) {
  ReuseState& reuse = ws.reuse();
  reuse.step_match_count = dn_match(ws.run(), y, x, s, reuse.step_match_count);
  return reuse.step_match_count >= convergence_count(n);
}

// A new iteration: no word of its iterates is known to agree yet, and its
// first keeping product transforms p anew.
void start_iteration(MulWorkspace& ws) {
  ws.reuse().step_match_count = 0;
  ws.reuse().first_product_flag = true;
}

int last_step(int k) { return k - 3; }

// Units of word h+2 taken off the half-size root u = a x before it is
// squared: far more than its error (a few units there after a step at size
// h), so that a - u^2 is never negative and the correction never has to be
// taken off u; the root it costs, bias^2 / (2 sqrt a), lies far below word 2h+2.
constexpr std::int32_t kRootBias = 1000000;

// u -= kRootBias units of word h+2, borrowing from word h+1 if need be; false
// (u left as it is) when word h+1 has nothing to lend. A function of u alone,
// so the same u always comes out.
bool lower_half_root(RunContext& run, File& u, std::int32_t h) {
  const std::int32_t low = dn_word(run, u, h + 2);
  if (low >= kRootBias) {
    dn_set_word(run, u, h + 2, low - kRootBias);
    return true;
  }
  const std::int32_t high = dn_word(run, u, h + 1);
  if (high == 0) return false;
  dn_set_word(run, u, h + 1, high - 1);
  dn_set_word(run, u, h + 2, low + (kOne - kRootBias));
  return true;
}

// Whether u^2 (in `square`) is at most a and agrees with it in words
// 1 .. n/2: then a - u^2 has those words zero, as the half product needs.
bool square_below(RunContext& run, const File& a, const File& square, std::int32_t n) {
  const std::int32_t m = dn_match(run, a, square, n, 0);
  if (m >= n + 2) return true;
  return m >= n / 2 && dn_word(run, square, m + 1) < dn_word(run, a, m + 1);
}

// The last step in the Karp-Markstein form, from x good to about n/2 words:
// u = a x at half size, then sqrt(a) = u + x (a - u^2) / 2, a half square and
// a half product where a full step and the final a * x take two full
// products. y ends as the root, x as the warm start (its first n/4 + 2
// words). Without room for u's bias or with too large a residual it returns
// false, x unchanged, and the full step is taken instead.
bool karp_markstein_step(MulWorkspace& ws, const File& a, File& y, File& x, std::int32_t n) {
  RunContext& run = ws.run();
  const std::int32_t h = n / 2;
  multiply(ws, a, x, y, h, Mode::FullProductReuse);
  if (!lower_half_root(run, y, h)) return false;
  // Out of core the half square reads u's words past h+2, which must be
  // zero, and no chunk of iy.dat holds u.
  dn_zero_from(run, y, h + 3, n);
  ws.reuse().step_match_count = 0;
  multiply(ws, y, y, y, n, Mode::HalfSquare);
  if (!square_below(run, a, y, n)) return false;
  dn_sub(run, a, y, y, n);
  // Below one unit of word h+1, about what the full step asks of x when it
  // wants two iterates to agree in h+1 words.
  if (dn_word(run, y, h + 1) != 0) return false;
  multiply(ws, x, y, y, n, Mode::HalfProduct);
  dn_halve(run, y, n);
  // Only two files for u, the correction c and the warm start w: c lies in
  // words h+1 .., w in words 1 .. n/4+2, so y holds w + c while x gives way
  // to u, computed again (the same product of the same numbers, the same
  // bits) and lowered as before; then the sums and differences sort them.
  dn_copy(run, x, y, n / 4);
  multiply(ws, a, x, x, h, Mode::FullProduct);
  lower_half_root(run, x, h);
  dn_add(run, y, x, y, n);             // w + c + u
  dn_sub(run, y, x, x, n);             // w + c
  dn_zero_from(run, x, n / 4 + 3, n);  // w
  dn_sub(run, y, x, y, n);             // u + c
  return true;
}

}  // namespace

void INV(MulWorkspace& ws, const File& a, File& y, File& x, std::int32_t n, int k) {
  RunContext& run = ws.run();
  dn_zero(run, x, n);
  dn_set_lead(run, 1.0 / dn_lead_value(run, a), x);
  start_iteration(ws);
  for (std::int32_t i = 1, s = 2; i <= last_step(k); ++i, s *= 2) {
    multiply(ws, a, x, y, s, Mode::InvFullProduct);
    correction_step(ws, x, y, s, Mode::InvHalfProduct, Halving::None);
    if (converged(ws, y, x, s, n)) return;
    dn_copy(run, y, x, s);
  }
  fail_run(run, "NOT CONVERGENT IN INV");
}

void SQR05(MulWorkspace& ws, File& y, File& x, std::int32_t n, int k) {
  RunContext& run = ws.run();
  dn_zero(run, x, n);
  dn_set_lead(run, 1.0 / std::sqrt(2.0), x);
  ws.reuse().step_match_count = 0;
  for (std::int32_t i = 1, s = 2; i <= last_step(k); ++i, s *= 2) {
    multiply(ws, x, x, y, s, Mode::HalfSquare);
    dn_mul_small(run, y, 2, y, s);
    correction_step(ws, x, y, s, Mode::HalfProductReuse, Halving::Halve);
    if (converged(ws, y, x, s, n)) return;
    dn_copy(run, y, x, s);
  }
  fail_run(run, "NOT CONVERGENT IN SQR05");
}

void SQR(MulWorkspace& ws, const File& a, File& y, File& x, std::int32_t n, int k, int K, std::int32_t M) {
  RunContext& run = ws.run();
  std::int32_t i = 1;
  std::int32_t s = 2;
  if (K < 4) {
    dn_zero(run, x, n);
    dn_set_lead(run, 1.0 / std::sqrt(dn_lead_value(run, a)), x);
  } else {
    // x is still good to about M words for the new a: resume at the size just above.
    std::int32_t t = M - 1;
    if (t < 2) t = 1;
    i = ilog2(t) + 1;
    s = std::int32_t{1} << i;
    dn_zero_from(run, x, s / 2 + 3, n);
  }
  start_iteration(ws);
  for (; i <= last_step(k); ++i, s *= 2) {
    if (s == n && n >= 8 && karp_markstein_step(ws, a, y, x, n)) return;
    multiply(ws, x, x, y, s, Mode::HalfSquare);
    multiply(ws, a, y, y, s, Mode::FullProductKeep);
    correction_step(ws, x, y, s, Mode::HalfProductAfterKeep, Halving::Halve);
    if (converged(ws, y, x, s, n)) {
      if (K > 2) dn_copy(run, y, x, n / 4);  // the warm start of the next round
      multiply(ws, a, y, y, n, Mode::FullProductReuse);
      return;
    }
    dn_copy(run, y, x, s);
  }
  fail_run(run, "NOT CONVERGENT IN SQR");
}

}  // namespace vardis
