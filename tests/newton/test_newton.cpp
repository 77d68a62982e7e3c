// The Newton iterations against GMP: reciprocal and square roots at the run's
// sizes, with the work array large enough for in-core products and small
// enough to force them out of core.

#include <gtest/gtest.h>

#include <random>

#include "../disknum/disknum_fixture.h"
#include "big_words.h"
#include "newton/newton.h"

namespace vardis::testing {
namespace {

constexpr unsigned long kRadix = kBigRadix;

// Scale of a number at size n: 10^(8(n+2)).
void scale(Big& out, std::int32_t n) { mpz_ui_pow_ui(out.v, kRadix, static_cast<unsigned long>(n + 2)); }

// Within a hundred units of word n+2: the Newton steps at size n are good to
// well past word n, and the truncated products only touch the guard words.
constexpr std::int64_t kTolerance = 100 * kRadix;
// A few units of word n+2: all that the truncated products and halvings of
// the last square-root step may cost (out of core a carry can fall 1 or 2
// units short).
constexpr std::int64_t kLastStepTolerance = 3;

struct Geometry {
  int k;
  std::int64_t work_per_word;  // b / n
};

void PrintTo(const Geometry& g, std::ostream* out) { *out << "k = " << g.k << ", b = " << g.work_per_word << "n"; }

class NewtonTest : public ::testing::TestWithParam<Geometry> {
 protected:
  NewtonTest()
      : k(GetParam().k),
        n(std::int32_t{1} << (k - 3)),
        fx(std::min(n / 4, kMaxBlockLength)),
        work(static_cast<std::size_t>(GetParam().work_per_word * n) + kSpareEntries),
        ix(fx.make("ix.dat")),
        iy(fx.make("iy.dat")),
        ws(fx.run, work, ix, iy),
        a(fx.make("a")),
        y(fx.make("y")),
        x(fx.make("x")) {
    for (File* f : {&a, &y, &x}) fx.store(*f, Words(n + 2, 0), n);
  }

  // |got - expected| in units of the last word (10^(-8(n+2))).
  void expect_close(const Big& expected, std::int64_t units) {
    Big got, diff;
    to_big(fx.load(y, n + 2), got);
    mpz_sub(diff.v, got.v, expected.v);
    mpz_abs(diff.v, diff.v);
    EXPECT_LE(mpz_cmp_ui(diff.v, static_cast<unsigned long>(units)), 0)
        << "off by " << mpz_get_str(nullptr, 10, diff.v) << " units of word n+2";
  }

  // y within the tolerance of sqrt(radicand).
  void expect_root_of(const Words& radicand) {
    Big at, expected, s;
    to_big(radicand, at);
    scale(s, n);
    mpz_mul(expected.v, at.v, s.v);
    mpz_sqrt(expected.v, expected.v);
    expect_close(expected, kTolerance);
  }

  Words random_number(std::int32_t lead, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> digit(0, kRadix - 1);
    Words w(n + 2);
    for (auto& word : w) word = digit(rng);
    w[0] = lead;
    return w;
  }

  int k;
  std::int32_t n;
  DiskFixture fx;
  std::vector<double> work;
  File ix, iy;
  MulWorkspace ws;
  File a, y, x;
};

TEST_P(NewtonTest, InverseSquareRootOfOneHalf) {
  SQR05(ws, y, x, n, k);
  Big expected;
  scale(expected, n);
  mpz_mul(expected.v, expected.v, expected.v);
  mpz_fdiv_q_2exp(expected.v, expected.v, 1);
  mpz_sqrt(expected.v, expected.v);  // sqrt(1/2) * 10^(8(n+2))
  expect_close(expected, kTolerance);
  EXPECT_EQ(fx.word_at(y, 1), 70710678);
  EXPECT_EQ(fx.word_at(y, 2), 11865475);
  EXPECT_EQ(fx.word_at(y, 3), 24400844);
}

TEST_P(NewtonTest, Reciprocal) {
  const Words t = random_number(22847221, 7u + static_cast<unsigned>(k));  // about 0.2285, like t
  fx.store(a, t, n);
  INV(ws, a, y, x, n, k);
  Big at, expected;
  to_big(t, at);
  scale(expected, n);
  mpz_mul(expected.v, expected.v, expected.v);
  mpz_fdiv_q(expected.v, expected.v, at.v);
  expect_close(expected, kTolerance);
}

TEST_P(NewtonTest, SquareRootCold) {
  const Words radicand = random_number(72134752, 11u + static_cast<unsigned>(k));  // about 0.72
  fx.store(a, radicand, n);
  SQR(ws, a, y, x, n, k, 1, 0);
  expect_root_of(radicand);
}

// Round K >= 4 of the main loop starts warm: x still holds the inverse
// square root that round K - 1 left (good to n/4 words) and the new radicand
// agrees with the old one in its first M words, so the iteration resumes at
// the size just above M. The root must be as good as a cold one.
TEST_P(NewtonTest, SquareRootWarmStartFromThePreviousRound) {
  const Words previous = random_number(72134752, 13u + static_cast<unsigned>(k));
  fx.store(a, previous, n);
  SQR(ws, a, y, x, n, k, 3, 0);  // round 3 leaves x for round 4
  const std::int32_t M = n / 8 + 1;
  Words radicand = random_number(72134752, 17u + static_cast<unsigned>(k));
  std::copy(previous.begin(), previous.begin() + M, radicand.begin());
  fx.store(a, radicand, n);
  ws.reuse().match_count = M;  // as the main loop records it
  SQR(ws, a, y, x, n, k, 4, M);
  expect_root_of(radicand);
  EXPECT_TRUE(fx.host.boxes.empty());
}

// The last step of the square root takes u = a x at half size and lowers it
// by a bias in word n/2+2, borrowing from word n/2+1 when word n/2+2 is too
// small, and falls back to the full Newton step when word n/2+1 has nothing
// to lend. Roots whose words n/2+1, n/2+2 lead u into each case: the root
// must come out within a few units of word n+2, and x must hold the warm
// start of the next round (the inverse square root in words 1 .. n/4+2).
TEST_P(NewtonTest, SquareRootWhateverTheLastWordsOfTheHalfRoot) {
  struct Case {
    const char* what;
    std::int32_t word_after_half;  // word n/2+1 of the root
    std::int32_t last_word;        // word n/2+2
  };
  const Case cases[] = {
      {"room for the bias", 12345678, 98765432}, {"the bias borrows", 7, 300000}, {"no room for the bias", 0, 500000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Words root = random_number(84721309, 19u + static_cast<unsigned>(k));
    root[static_cast<std::size_t>(n / 2)] = c.word_after_half;
    root[static_cast<std::size_t>(n / 2 + 1)] = c.last_word;
    Big big_root, s, square;
    to_big(root, big_root);
    scale(s, n);
    mpz_mul(square.v, big_root.v, big_root.v);
    mpz_fdiv_q(square.v, square.v, s.v);
    const Words radicand = from_big(square, static_cast<std::size_t>(n + 2));
    fx.store(a, radicand, n);
    SQR(ws, a, y, x, n, k, 3, 0);  // round 3 leaves x for round 4
    Big expected;
    mpz_mul(expected.v, square.v, s.v);
    mpz_sqrt(expected.v, expected.v);
    expect_close(expected, kLastStepTolerance);

    // 1/sqrt(a) * 10^(8m) = sqrt(10^(16m) * 10^(8(n+2)) / (a * 10^(8(n+2)))).
    const std::int32_t m = n / 4 + 2;
    Big inverse, warm, diff;
    mpz_ui_pow_ui(inverse.v, kRadix, static_cast<unsigned long>(2 * m));
    mpz_mul(inverse.v, inverse.v, s.v);
    mpz_fdiv_q(inverse.v, inverse.v, square.v);
    mpz_sqrt(inverse.v, inverse.v);
    to_big(fx.load(x, m), warm);
    mpz_sub(diff.v, warm.v, inverse.v);
    mpz_abs(diff.v, diff.v);
    EXPECT_LE(mpz_cmp_ui(diff.v, 1), 0) << "warm start off by " << mpz_get_str(nullptr, 10, diff.v)
                                        << " units of word n/4+2";
  }
}

TEST_P(NewtonTest, NoConvergenceWithoutStepsFailsAtOnce) {
  SCOPED_TRACE("k - 3 < 1");
  EXPECT_THROW(SQR05(ws, y, x, n, 3), RunFailed);
  ASSERT_EQ(fx.host.boxes.size(), 1u);
  EXPECT_EQ(fx.host.boxes[0], (std::pair<std::string, std::string>{"NOT CONVERGENT IN SQR05", "ERROR"}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, NewtonTest,
                         ::testing::Values(Geometry{14, 8}, Geometry{14, 1}, Geometry{16, 8}, Geometry{16, 4},
                                           Geometry{16, 2}, Geometry{16, 1}),
                         [](const auto& info) {
                           return "k" + std::to_string(info.param.k) + "_b" + std::to_string(info.param.work_per_word) +
                                  "n";
                         });

}  // namespace
}  // namespace vardis::testing
