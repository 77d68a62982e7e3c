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
