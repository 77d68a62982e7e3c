// Products that take transforms kept by earlier products, and results written
// over an operand: both must give exactly what a fresh, separate product gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "mul_fixture.h"
#include "multiply/multiply.h"

namespace vardis::testing {
namespace {

constexpr std::int32_t kN = 64;  // size of the last step; the step before runs at kN/2
constexpr std::int32_t kBlock = 4;

// Words first .. n+2 of two results agree.
void expect_same_words(const Words& got, const Words& expected, std::int32_t first, std::int32_t n) {
  for (std::int32_t w = first; w <= n + 2; ++w) ASSERT_EQ(got[w - 1], expected[w - 1]) << "word " << w;
}

// One run with the files of a Newton iteration, sized for kN.
class Chain : public MulFixture {
 public:
  explicit Chain(std::int64_t b) : MulFixture(kBlock, b) {}

  File put(const std::string& name, const Words& words) { return number(name, words, kN); }
  void set(File& file, const Words& words) { store(file, words, kN); }
  Words get(const File& file, std::int32_t n) { return load(file, n + 2); }
};

// The work array sizes: in core throughout (8n), at the thresholds, and out of
// core with 2 to 16 chunks.
class ReuseChains : public ::testing::TestWithParam<std::int64_t> {
 protected:
  std::int64_t b() const { return GetParam(); }
  std::uint64_t seed() const { return static_cast<std::uint64_t>(900 + GetParam()); }
  std::mt19937_64 rng{seed()};
  Words fresh(Mode mode, const Words& p, const Words& q, std::int32_t n) {
    return fresh_product(mode, p, q, n, kBlock, b());
  }
  // A half-precision number at size n that agrees with x in words 1 .. agree.
  Words half_precision_like(const Words& x, std::int32_t agree, std::int32_t n) {
    Words y = cut_from(random_number(rng, kN), n / 2 + 3);
    std::copy(x.begin(), x.begin() + agree, y.begin());
    return y;
  }
  Words residual(std::int32_t n) { return cut_from(zero_through(random_number(rng, kN), n / 2), n + 3); }
};

// Step match count of the step at kN: the new iterate agrees with the old one
// in its first kN/4 + 1 words, which spans at least one chunk out of core.
constexpr std::int32_t kAgree = kN / 4 + 1;

// Square root: per step x^2 (3), a*y -> y (4), x*y -> y (1); at the end
// a*y -> y (6) at the full size; then the next square root's first a*y (4)
// with the match count of the main loop.
TEST_P(ReuseChains, SquareRootSteps) {
  SCOPED_TRACE(::testing::Message() << "b = " << b() << ", seed " << seed());
  Chain c(b());
  const std::int32_t s = kN / 2;
  const Words a = random_number(rng, kN);
  const Words x = cut_from(random_number(rng, kN), s / 2 + 3);
  File fa = c.put("a.dat", a);
  File fx = c.put("x.dat", x);
  File fy = c.put("y.dat", Words(kN + 2, 0));
  File fres = c.put("res.dat", residual(s));

  c.run.first_product_flag = 1;
  c.run.step_match_count = 0;
  multiply(c.ws, fx, fx, fy, s, Mode::HalfSquare);
  expect_same_words(c.get(fy, s), fresh(Mode::HalfSquare, x, x, s), 1, s);
  Words y = c.get(fy, s);
  multiply(c.ws, fa, fy, fy, s, Mode::FullProductKeep);
  expect_same_words(c.get(fy, s), fresh(Mode::FullProduct, a, y, s), 1, s);
  Words res = c.get(fres, s);
  multiply(c.ws, fx, fres, fres, s, Mode::HalfProduct);
  expect_same_words(c.get(fres, s), fresh(Mode::HalfProduct, x, res, s), s / 2 + 1, s);

  const Words x2 = half_precision_like(x, kAgree, kN);
  c.set(fx, x2);
  c.run.step_match_count = kAgree;
  multiply(c.ws, fx, fx, fy, kN, Mode::HalfSquare);
  expect_same_words(c.get(fy, kN), fresh(Mode::HalfSquare, x2, x2, kN), 1, kN);
  y = c.get(fy, kN);
  multiply(c.ws, fa, fy, fy, kN, Mode::FullProductKeep);
  expect_same_words(c.get(fy, kN), fresh(Mode::FullProduct, a, y, kN), 1, kN);
  c.set(fres, residual(kN));
  res = c.get(fres, kN);
  multiply(c.ws, fx, fres, fres, kN, Mode::HalfProduct);
  expect_same_words(c.get(fres, kN), fresh(Mode::HalfProduct, x2, res, kN), kN / 2 + 1, kN);

  y = c.get(fy, kN);
  multiply(c.ws, fa, fy, fy, kN, Mode::FullProductReuse);
  expect_same_words(c.get(fy, kN), fresh(Mode::FullProduct, a, y, kN), 1, kN);

  // The next square root: the radicand agrees with this one in its first
  // match-count words, whose chunk transforms are taken as they are.
  Words a2 = random_number(rng, kN);
  std::copy(a.begin(), a.begin() + kAgree, a2.begin());
  c.set(fa, a2);
  c.run.first_product_flag = 1;
  c.run.match_count = kAgree;
  y = c.get(fy, kN);
  multiply(c.ws, fa, fy, fy, kN, Mode::FullProductKeep);
  expect_same_words(c.get(fy, kN), fresh(Mode::FullProduct, a2, y, kN), 1, kN);
  y = c.get(fy, kN);
  multiply(c.ws, fa, fy, fy, kN, Mode::FullProductReuse);
  expect_same_words(c.get(fy, kN), fresh(Mode::FullProduct, a2, y, kN), 1, kN);
}

// Square root of one half: per step x^2 (3), then x*y -> y (8) on the kept
// transform of x.
TEST_P(ReuseChains, SquareRootOfHalfSteps) {
  SCOPED_TRACE(::testing::Message() << "b = " << b() << ", seed " << seed());
  Chain c(b());
  const std::int32_t s = kN / 2;
  const Words x = cut_from(random_number(rng, kN), s / 2 + 3);
  File fx = c.put("x.dat", x);
  File fy = c.put("y.dat", Words(kN + 2, 0));
  File fres = c.put("res.dat", residual(s));

  c.run.step_match_count = 0;
  multiply(c.ws, fx, fx, fy, s, Mode::HalfSquare);
  expect_same_words(c.get(fy, s), fresh(Mode::HalfSquare, x, x, s), 1, s);
  Words res = c.get(fres, s);
  multiply(c.ws, fx, fres, fres, s, Mode::HalfProductReuse);
  expect_same_words(c.get(fres, s), fresh(Mode::HalfProduct, x, res, s), s / 2 + 1, s);

  const Words x2 = half_precision_like(x, kAgree, kN);
  c.set(fx, x2);
  c.run.step_match_count = kAgree;
  multiply(c.ws, fx, fx, fy, kN, Mode::HalfSquare);
  expect_same_words(c.get(fy, kN), fresh(Mode::HalfSquare, x2, x2, kN), 1, kN);
  c.set(fres, residual(kN));
  res = c.get(fres, kN);
  multiply(c.ws, fx, fres, fres, kN, Mode::HalfProductReuse);
  expect_same_words(c.get(fres, kN), fresh(Mode::HalfProduct, x2, res, kN), kN / 2 + 1, kN);
}

// Reciprocal: per step a*x (5), then x*y -> y (7) on the transforms of x that
// the full product kept.
TEST_P(ReuseChains, ReciprocalSteps) {
  SCOPED_TRACE(::testing::Message() << "b = " << b() << ", seed " << seed());
  Chain c(b());
  const std::int32_t s = kN / 2;
  const Words a = random_number(rng, kN);
  const Words x = cut_from(random_number(rng, kN), s / 2 + 3);
  File fa = c.put("a.dat", a);
  File fx = c.put("x.dat", x);
  File fy = c.put("y.dat", Words(kN + 2, 0));
  File fres = c.put("res.dat", residual(s));

  c.run.first_product_flag = 1;
  c.run.step_match_count = 0;
  multiply(c.ws, fa, fx, fy, s, Mode::InvFullProduct);
  expect_same_words(c.get(fy, s), fresh(Mode::FullProduct, a, x, s), 1, s);
  Words res = c.get(fres, s);
  multiply(c.ws, fx, fres, fres, s, Mode::InvHalfProduct);
  expect_same_words(c.get(fres, s), fresh(Mode::HalfProduct, x, res, s), s / 2 + 1, s);

  const Words x2 = half_precision_like(x, kAgree, kN);
  c.set(fx, x2);
  c.run.step_match_count = kAgree;
  multiply(c.ws, fa, fx, fy, kN, Mode::InvFullProduct);
  expect_same_words(c.get(fy, kN), fresh(Mode::FullProduct, a, x2, kN), 1, kN);
  c.set(fres, residual(kN));
  res = c.get(fres, kN);
  multiply(c.ws, fx, fres, fres, kN, Mode::InvHalfProduct);
  expect_same_words(c.get(fres, kN), fresh(Mode::HalfProduct, x2, res, kN), kN / 2 + 1, kN);
}

// The main loop's products over an operand: B*B -> B, A*A -> A, A*B -> A.
TEST_P(ReuseChains, ResultOverAnOperand) {
  SCOPED_TRACE(::testing::Message() << "b = " << b() << ", seed " << seed());
  Chain c(b());
  const Words a = random_number(rng, kN);
  const Words bb = random_number(rng, kN);
  File fa = c.put("a.dat", a);
  File fb = c.put("b.dat", bb);
  multiply(c.ws, fb, fb, fb, kN, Mode::FullSquare);
  expect_same_words(c.get(fb, kN), fresh(Mode::FullSquare, bb, bb, kN), 1, kN);
  c.set(fb, bb);
  multiply(c.ws, fa, fb, fa, kN, Mode::FullProduct);
  expect_same_words(c.get(fa, kN), fresh(Mode::FullProduct, a, bb, kN), 1, kN);
}

INSTANTIATE_TEST_SUITE_P(WorkArraySizes, ReuseChains,
                         ::testing::Values(8 * kN, 4 * kN, 2 * kN, kN, kN / 2, kN / 4),
                         [](const auto& info) { return std::to_string(info.param) + "b"; });

}  // namespace
}  // namespace vardis::testing
