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

// The work array sizes: in core throughout (16n, where the square root's
// correction reuses the kept half square at the last size too, and 8n), at
// the thresholds, and out of core with 2 to 16 chunks.
class ReuseChains : public ::testing::TestWithParam<std::int64_t> {
 protected:
  std::int64_t b() const { return GetParam(); }
  std::uint64_t seed() const { return static_cast<std::uint64_t>(900 + GetParam()); }
  std::mt19937_64 rng{seed()};
  // multiply(p, q, r, n, mode) in the chain c; r must then hold what a fresh
  // product `plain` of the same operands gives (words n/2+1 .. of a half product).
  void expect_as_fresh(Chain& c, const File& p, const File& q, File& r, std::int32_t n, Mode mode, Mode plain) {
    const Words p_words = c.get(p, n);
    const Words q_words = c.get(q, n);
    multiply(c.ws, p, q, r, n, mode);
    const bool half = plain == Mode::HalfProduct;
    expect_same_words(c.get(r, n), fresh_product(plain, p_words, q_words, n, kBlock, b()), half ? n / 2 + 1 : 1, n);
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

// Square root: per step x^2 (3), a*y -> y (4), x*y -> y (10, on the kept
// transform of x where the work array still holds it); at the end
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

  c.ws.reuse().first_product_flag = true;
  c.ws.reuse().step_match_count = 0;
  expect_as_fresh(c, fx, fx, fy, s, Mode::HalfSquare, Mode::HalfSquare);
  expect_as_fresh(c, fa, fy, fy, s, Mode::FullProductKeep, Mode::FullProduct);
  expect_as_fresh(c, fx, fres, fres, s, Mode::HalfProductAfterKeep, Mode::HalfProduct);

  const Words x2 = half_precision_like(x, kAgree, kN);
  c.set(fx, x2);
  c.ws.reuse().step_match_count = kAgree;
  expect_as_fresh(c, fx, fx, fy, kN, Mode::HalfSquare, Mode::HalfSquare);
  expect_as_fresh(c, fa, fy, fy, kN, Mode::FullProductKeep, Mode::FullProduct);
  c.set(fres, residual(kN));
  expect_as_fresh(c, fx, fres, fres, kN, Mode::HalfProductAfterKeep, Mode::HalfProduct);

  expect_as_fresh(c, fa, fy, fy, kN, Mode::FullProductReuse, Mode::FullProduct);

  // The next square root: the radicand agrees with this one in its first
  // match-count words, whose chunk transforms are taken as they are.
  Words a2 = random_number(rng, kN);
  std::copy(a.begin(), a.begin() + kAgree, a2.begin());
  c.set(fa, a2);
  c.ws.reuse().first_product_flag = true;
  c.ws.reuse().match_count = kAgree;
  expect_as_fresh(c, fa, fy, fy, kN, Mode::FullProductKeep, Mode::FullProduct);
  expect_as_fresh(c, fa, fy, fy, kN, Mode::FullProductReuse, Mode::FullProduct);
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

  c.ws.reuse().step_match_count = 0;
  expect_as_fresh(c, fx, fx, fy, s, Mode::HalfSquare, Mode::HalfSquare);
  expect_as_fresh(c, fx, fres, fres, s, Mode::HalfProductReuse, Mode::HalfProduct);

  const Words x2 = half_precision_like(x, kAgree, kN);
  c.set(fx, x2);
  c.ws.reuse().step_match_count = kAgree;
  expect_as_fresh(c, fx, fx, fy, kN, Mode::HalfSquare, Mode::HalfSquare);
  c.set(fres, residual(kN));
  expect_as_fresh(c, fx, fres, fres, kN, Mode::HalfProductReuse, Mode::HalfProduct);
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

  c.ws.reuse().first_product_flag = true;
  c.ws.reuse().step_match_count = 0;
  expect_as_fresh(c, fa, fx, fy, s, Mode::InvFullProduct, Mode::FullProduct);
  expect_as_fresh(c, fx, fres, fres, s, Mode::InvHalfProduct, Mode::HalfProduct);

  const Words x2 = half_precision_like(x, kAgree, kN);
  c.set(fx, x2);
  c.ws.reuse().step_match_count = kAgree;
  expect_as_fresh(c, fa, fx, fy, kN, Mode::InvFullProduct, Mode::FullProduct);
  c.set(fres, residual(kN));
  expect_as_fresh(c, fx, fres, fres, kN, Mode::InvHalfProduct, Mode::HalfProduct);
}

// The main loop's products over an operand: B*B -> B, A*A -> A, A*B -> A.
TEST_P(ReuseChains, ResultOverAnOperand) {
  SCOPED_TRACE(::testing::Message() << "b = " << b() << ", seed " << seed());
  Chain c(b());
  const Words a = random_number(rng, kN);
  const Words bb = random_number(rng, kN);
  File fa = c.put("a.dat", a);
  File fb = c.put("b.dat", bb);
  expect_as_fresh(c, fb, fb, fb, kN, Mode::FullSquare, Mode::FullSquare);
  c.set(fb, bb);
  expect_as_fresh(c, fa, fb, fa, kN, Mode::FullProduct, Mode::FullProduct);
}

INSTANTIATE_TEST_SUITE_P(WorkArraySizes, ReuseChains,
                         ::testing::Values(16 * kN, 8 * kN, 4 * kN, 2 * kN, kN, kN / 2, kN / 4),
                         [](const auto& info) { return std::to_string(info.param) + "b"; });

}  // namespace
}  // namespace vardis::testing
