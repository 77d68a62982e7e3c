// multiply() in every mode and every size column, against exact products.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mul_fixture.h"
#include "multiply/multiply.h"

namespace vardis::testing {
namespace {

constexpr std::array kAllModes{Mode::FullProduct,         Mode::HalfProduct,     Mode::FullSquare,
                               Mode::HalfSquare,          Mode::FullProductKeep, Mode::InvFullProduct,
                               Mode::FullProductReuse,    Mode::InvHalfProduct,  Mode::HalfProductReuse,
                               Mode::HalfProductAfterKeep};

std::string name_of(Mode mode) {
  constexpr std::array names{"FullProduct",      "HalfProduct",         "FullSquare",       "HalfSquare",
                             "FullProductKeep",  "InvFullProduct",      "FullProductReuse", "InvHalfProduct",
                             "HalfProductReuse", "HalfProductAfterKeep"};
  return names[static_cast<std::size_t>(mode)];
}

bool is_half_product(Mode mode) {
  return mode == Mode::HalfProduct || mode == Mode::InvHalfProduct || mode == Mode::HalfProductReuse ||
         mode == Mode::HalfProductAfterKeep;
}

// Whether the dispatcher keeps `mode` at size n in core with a work array of b.
bool runs_in_core(Mode mode, std::int64_t n, std::int64_t b) {
  switch (mode) {
    case Mode::HalfProduct:
    case Mode::FullSquare:
    case Mode::InvHalfProduct:
    case Mode::HalfProductReuse:
    case Mode::HalfProductAfterKeep:
      return n < b / 2;
    case Mode::HalfSquare:
      return n < b;
    default:
      return n < b / 4;
  }
}

struct Operands {
  Words p;
  Words q;
};

// Operands that meet the mode's assumptions: half precision (zero past word
// n/2+2), residuals (zero in words 1 .. n/2, sometimes an unreduced last word).
Operands operands_for(Mode mode, std::int32_t n, std::mt19937_64& rng) {
  Operands ops{random_number(rng, n), random_number(rng, n)};
  const std::int64_t past_half = n / 2 + 3;
  switch (mode) {
    case Mode::FullSquare:
      ops.q = ops.p;
      break;
    case Mode::HalfSquare:
      ops.p = cut_from(ops.p, past_half);
      ops.q = ops.p;
      break;
    case Mode::InvFullProduct:
      ops.q = cut_from(ops.q, past_half);
      break;
    case Mode::HalfProduct:
    case Mode::InvHalfProduct:
    case Mode::HalfProductReuse:
    case Mode::HalfProductAfterKeep:
      ops.p = cut_from(ops.p, past_half);
      ops.q = zero_through(ops.q, n / 2);
      if (rng() % 2 == 0) ops.q[n + 1] = kWordBase;
      break;
    default:
      break;
  }
  return ops;
}

// The whole result file after multiply(p, q, r, n, mode) in a fresh run with
// block length L and work array size b, r holding `r_before` (sentinels past
// word n+2). Reuse modes are preceded by the call that leaves their transform.
// With `mapped`, the four numbers are mapped files (as a run in core has them).
Words compute(Mode mode, const Operands& ops, const Words& r_before, std::int32_t n, std::int32_t L, std::int64_t b,
              bool mapped = false) {
  MulFixture fx(L, b);
  File p = fx.number("p.dat", ops.p, n);
  File q = fx.number("q.dat", ops.q, n);
  File r = fx.number("r.dat", r_before, n);
  File scratch = fx.number("s.dat", Words(n + 2, 0), n);
  if (mapped) {
    for (File* x : {&p, &q, &r, &scratch}) EXPECT_TRUE(x->map(static_cast<std::uint64_t>(n / L + 1) * L * 4));
  }
  if (mode == Mode::FullProductReuse) multiply(fx.ws, p, q, scratch, n, Mode::FullProductKeep);
  if (mode == Mode::InvHalfProduct) multiply(fx.ws, q, p, scratch, n, Mode::InvFullProduct);
  if (mode == Mode::HalfProductReuse || mode == Mode::HalfProductAfterKeep) {
    multiply(fx.ws, p, p, scratch, n, Mode::HalfSquare);
  }
  if (mode == Mode::HalfProductAfterKeep) multiply(fx.ws, q, p, scratch, n, Mode::FullProductKeep);
  multiply(fx.ws, p, q, r, n, mode);
  return fx.load(r, (n / L + 1) * L);
}

// Checks the frame of a result: words 1 .. n/2 of a half product and the
// words after n+2 keep what r held.
void expect_frame_kept(Mode mode, const Words& result, const Words& r_before, std::int32_t n) {
  if (is_half_product(mode)) {
    for (std::int32_t w = 1; w <= n / 2; ++w) ASSERT_EQ(result[w - 1], r_before[w - 1]) << "word " << w;
  }
  for (std::size_t i = static_cast<std::size_t>(n) + 2; i < result.size(); ++i) {
    ASSERT_EQ(result[i], kTailSentinel) << "position " << i + 1;
  }
}

struct SizeCase {
  std::int32_t n;
  std::int32_t L;  // block length
};

class MultiplyModes : public ::testing::TestWithParam<std::tuple<Mode, SizeCase>> {};

// In core (b = 8n) against the exact product; then every other size column
// (b = 4n .. n/4, as far as b >= 4L) against the in-core result: equal while
// in core, short by at most two units of word n+2 out of core. In core the
// numbers in mapped files give the same result file word for word.
TEST_P(MultiplyModes, MatchExactProductInEveryColumn) {
  const auto [mode, size] = GetParam();
  const std::int32_t n = size.n;
  const std::int32_t L = size.L;
  const unsigned seed = 4242u + static_cast<unsigned>(n) * 16u + static_cast<unsigned>(mode);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const Operands ops = operands_for(mode, n, rng);
  const Words r_before = random_number(rng, n);
  const bool half = is_half_product(mode);
  const std::int64_t first = half ? n / 2 + 1 : 1;
  const std::int64_t last = n + 2;
  // A half product does not read words 1 .. n/2 of its residual: they hold
  // other words in the file, and the exact product counts them as zero.
  Operands given = ops;
  if (half) std::copy_n(random_number(rng, n).begin(), n / 2, given.q.begin());

  const Big exact = exact_product(ops.p, ops.q, n);
  const Words in_core = compute(mode, given, r_before, n, L, 8LL * n);
  expect_frame_kept(mode, in_core, r_before, n);
  EXPECT_TRUE(compute(mode, given, r_before, n, L, 8LL * n, true) == in_core) << "mapped numbers";
  const long shortfall = difference(exact, in_core, first, last);
  EXPECT_LE(std::abs(shortfall), shortfall_bound(n));
  const Big in_core_value = from_words(in_core, first, last);

  for (std::int64_t b = 4LL * n; b >= 4LL * L && b >= n / 4; b /= 2) {
    SCOPED_TRACE("b = " + std::to_string(b));
    const Words result = compute(mode, given, r_before, n, L, b);
    expect_frame_kept(mode, result, r_before, n);
    if (runs_in_core(mode, n, b)) {
      EXPECT_EQ(difference(in_core_value, result, first, last), 0);
    } else {
      // A half product out of core reduces word n/2+1 and drops the excess.
      const long split_shortfall = difference(in_core_value, result, first, last, half ? n / 2 + 2 : 0);
      EXPECT_LE(std::abs(split_shortfall), kSplitCarryShortfall);
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<MultiplyModes::ParamType>& info) {
  const auto [mode, size] = info.param;
  return name_of(mode) + "_n" + std::to_string(size.n) + "_L" + std::to_string(size.L);
}

// Small block lengths put several blocks into every operand and chunk; 512 is
// the block length of the smallest run.
INSTANTIATE_TEST_SUITE_P(Columns, MultiplyModes,
                         ::testing::Combine(::testing::ValuesIn(kAllModes),
                                            ::testing::Values(SizeCase{16, 4}, SizeCase{64, 4}, SizeCase{256, 16},
                                                              SizeCase{4096, 512})),
                         case_name);

INSTANTIATE_TEST_SUITE_P(InCoreSizes, MultiplyModes,
                         ::testing::Combine(::testing::ValuesIn(kAllModes),
                                            ::testing::Values(SizeCase{2, 4}, SizeCase{4, 4}, SizeCase{8, 4},
                                                              SizeCase{2, 512}, SizeCase{4, 512}, SizeCase{32, 512},
                                                              SizeCase{512, 512}, SizeCase{1024, 512},
                                                              SizeCase{16384, 512})),
                         case_name);

// Factors with exact products: 1 times x is x in every word, and 1.5 squared
// is 2.25, in every column.
TEST(MultiplyExact, UnitFactorAndSmallSquaresAreExact) {
  const std::int32_t n = 64;
  const std::int32_t L = 4;
  std::mt19937_64 rng(77);
  Words one(n + 2, 0);
  one[0] = kWordBase;
  Words one_and_half(n + 2, 0);
  one_and_half[0] = 150000000;
  Words square(n + 2, 0);
  square[0] = 225000000;
  const Words x = random_number(rng, n);
  const Words half_x = cut_from(x, n / 2 + 3);
  const Words residual = zero_through(x, n / 2);

  struct Case {
    Mode mode;
    Words p;
    Words q;
    Words expected;
  };
  const std::vector<Case> cases{
      {Mode::FullProduct, one, x, x},
      {Mode::FullProduct, x, one, x},
      {Mode::FullProductKeep, one, x, x},
      {Mode::FullProductReuse, one, x, x},
      {Mode::InvFullProduct, x, one, x},
      {Mode::InvFullProduct, one, half_x, half_x},
      {Mode::HalfProduct, one, residual, residual},
      {Mode::InvHalfProduct, one, residual, residual},
      {Mode::HalfProductReuse, one, residual, residual},
      {Mode::FullSquare, one_and_half, one_and_half, square},
      {Mode::HalfSquare, one_and_half, one_and_half, square},
  };
  for (const Case& c : cases) {
    for (std::int64_t b = 8 * n; b >= 4 * L; b /= 2) {
      SCOPED_TRACE(name_of(c.mode) + " b = " + std::to_string(b));
      const Words zeros(n + 2, 0);
      const Words result = compute(c.mode, {c.p, c.q}, zeros, n, L, b);
      const std::int32_t first = is_half_product(c.mode) ? n / 2 + 1 : 1;
      for (std::int32_t w = first; w <= n + 2; ++w) ASSERT_EQ(result[w - 1], c.expected[w - 1]) << "word " << w;
    }
  }
}

// Operands whose digits put the most into the entries that a product leaves
// out, with either sign: all nines (plain digits), and words whose balanced
// digits are all near +4999 or all near -4999. The shortfall stays within
// its bound both ways, in core and out of core.
TEST(MultiplyExact, ExtremeDigitsStayWithinTheShortfallBound) {
  struct Pattern {
    const char* name;
    std::int32_t p_word;
    std::int32_t q_word;
  };
  const Pattern patterns[] = {{"nines", kWordBase - 1, kWordBase - 1},
                              {"plus", 49994999, 49994999},
                              {"minus", 50005000, 50005000},
                              {"plus times minus", 49994999, 50005000}};
  for (const std::int32_t n : {4096, 16384}) {
    for (const Pattern& pattern : patterns) {
      SCOPED_TRACE(std::string(pattern.name) + " n " + std::to_string(n));
      Words p(n + 2, pattern.p_word);
      Words q(n + 2, pattern.q_word);
      p[0] = 4 * kWordBase - 1;  // 3.99..., whose square still fits word 1
      q[0] = 4 * kWordBase - 1;
      for (const Mode mode : {Mode::FullProduct, Mode::FullSquare}) {
        const Words& other = mode == Mode::FullSquare ? p : q;
        const Big exact = exact_product(p, other, n);
        const Words in_core = fresh_product(mode, p, other, n, 512, 8LL * n);
        const long shortfall = difference(exact, in_core, 1, n + 2);
        EXPECT_LE(std::abs(shortfall), shortfall_bound(n));
        const Words out_of_core = fresh_product(mode, p, other, n, 512, n);
        const long split = difference(from_words(in_core, 1, n + 2), out_of_core, 1, n + 2);
        EXPECT_LE(std::abs(split), kSplitCarryShortfall);
      }
    }
  }
}

// Long products share the digit loading, the rounding check and the carry
// release among threads (the release in pieces whose carries are joined
// afterwards; with mapped numbers the words' way in and out too). On three
// threads every word must be that of one thread: for random factors, and for
// 0.99...9 times 1, whose balanced digits leave a borrow that ripples through
// every word and so through every piece.
TEST(MultiplyThreads, WordsOnThreadsAreThoseOfOneThread) {
  const std::int32_t n = 131072;  // long enough for the threads to share the loading too
  std::mt19937_64 rng(2026);
  Words almost_one(n + 2, kWordBase - 1);
  almost_one[0] = 0;
  Words one(n + 2, 0);
  one[0] = kWordBase;
  const Words x = random_number(rng, n);
  const Words y = random_number(rng, n);
  struct Case {
    const char* name;
    Mode mode;
    const Words& p;
    const Words& q;
  };
  const Case cases[] = {{"random product", Mode::FullProduct, x, y},
                        {"random half product", Mode::HalfProduct, x, y},
                        {"0.99..9 times 1", Mode::FullProduct, almost_one, one}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Words single = fresh_product(c.mode, c.p, c.q, n, 16384, 8LL * n);
    const Words threaded = fresh_product(c.mode, c.p, c.q, n, 16384, 8LL * n, 3);
    EXPECT_TRUE(single == threaded);
    const Words mapped = fresh_product(c.mode, c.p, c.q, n, 16384, 8LL * n, 3, true);
    EXPECT_TRUE(single == mapped) << "mapped numbers";
  }
  EXPECT_TRUE(fresh_product(Mode::FullProduct, almost_one, one, n, 16384, 8LL * n) == almost_one);
}

// Out of core the threads share the reading of long chunks too, each block
// read into the room of its own digits.
TEST(MultiplyThreads, OutOfCoreWordsOnThreadsAreThoseOfOneThread) {
  const std::int32_t n = 262144;  // chunks of 2^17 words at b = 2n
  std::mt19937_64 rng(2027);
  const Words x = random_number(rng, n);
  const Words y = random_number(rng, n);
  const Words single = fresh_product(Mode::FullProduct, x, y, n, 16384, 2LL * n);
  EXPECT_TRUE(fresh_product(Mode::FullProduct, x, y, n, 16384, 2LL * n, 3) == single);
}

// An operand far outside the digit bound makes the transform inexact: the
// message is shown, the run is abandoned, and the result file is not touched.
// Every mode has its case; a value outside the enumeration (a caller's
// fault) is refused before anything is written.
TEST(MultiplyFailure, ModeOutsideTheEnumerationIsRefused) {
  const std::int32_t n = 64;
  MulFixture fx(16, 8LL * n);
  const Words before(n + 2, 12345);
  const File p = fx.number("p.dat", before, n);
  File r = fx.number("r.dat", before, n);
  EXPECT_THROW(multiply(fx.ws, p, p, r, n, static_cast<Mode>(99)), std::invalid_argument);
  EXPECT_TRUE(fx.load(r, n + 2) == before);
}

TEST(MultiplyFailure, InexactRoundingShowsMessageAndWritesNothing) {
  const std::int32_t n = 1 << 16;
  const std::int32_t L = 16384;
  MulFixture fx(L, 8LL * n);
  const Words huge(n + 2, 2147483647);
  const Words before(n + 2, 12345);
  File p = fx.number("p.dat", huge, n);
  File r = fx.number("r.dat", before, n);
  EXPECT_THROW(multiply(fx.ws, p, p, r, n, Mode::FullSquare), RunFailed);
  ASSERT_EQ(fx.host.boxes.size(), 1u);
  EXPECT_EQ(fx.host.boxes[0].first, "NOT EXACT IN ROUND");
  EXPECT_EQ(fx.host.boxes[0].second, "ERROR");
  const Words after = fx.load(r, n + 2);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace vardis::testing
