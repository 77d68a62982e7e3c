// The routines under multiply(): rounding check, operand loading, chunk carry
// release and the slot passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "disknum/checks.h"
#include "fft/fft.h"
#include "mul_fixture.h"
#include "multiply/digits.h"
#include "multiply/routines.h"

namespace vardis::testing {
namespace {

// ---- ROUND ----

TEST(Round, RoundsHalvesAwayFromZeroAndFailsFromThreshold) {
  struct Case {
    double entry;
    bool fails;
    double rounded;
  };
  const Case cases[] = {
      {12.4999, false, 12.0}, {12.5, true, 13.0},      {12.4999991, true, 12.0},   {-0.3, false, 0.0},
      {-12.5, true, -13.0},   {3.0000004, false, 3.0}, {1e14 + 0.25, false, 1e14}, {-7.4999, false, -7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    MulFixture fx(4, 16);
    std::vector<double> array{c.entry};
    if (c.fails) {
      EXPECT_THROW(ROUND(fx.run, array, 1), RunFailed);
      ASSERT_EQ(fx.host.boxes.size(), 1u);
      EXPECT_EQ(fx.host.boxes[0].first, "NOT EXACT IN ROUND");
      EXPECT_EQ(fx.host.boxes[0].second, "ERROR");
    } else {
      ROUND(fx.run, array, 1);
      EXPECT_TRUE(fx.host.boxes.empty());
    }
    EXPECT_EQ(array[0], c.rounded);
  }
}

// A transform that went wrong can leave a NaN, which no comparison finds
// inexact; it must fail the check all the same, not become a word.
TEST(Round, FailsOnANaNEntry) {
  MulFixture fx(4, 16);
  std::vector<double> array{1.0, std::nan(""), 2.0};
  EXPECT_THROW(ROUND(fx.run, array, 3), RunFailed);
  ASSERT_EQ(fx.host.boxes.size(), 1u);
  EXPECT_EQ(fx.host.boxes[0].first, "NOT EXACT IN ROUND");
}

TEST(Round, StopsAtTheFirstInexactEntry) {
  MulFixture fx(4, 16);
  std::vector<double> array{1.2, 7.5, 2.7, 9.6};
  EXPECT_THROW(ROUND(fx.run, array, 4), RunFailed);
  EXPECT_EQ(array, (std::vector<double>{1.0, 8.0, 2.7, 9.6}));
}

// Long arrays are checked a stretch at a time, the stretches shared among
// threads: a bad entry fails the check wherever it lies (the first entry, the
// ends of a stretch, the middle, the very last entry), a NaN or an infinity
// as much as a miss, and the entries below it come out rounded.
TEST(Round, ABadEntryAnywhereInALongArrayFails) {
  const std::int64_t N = (std::int64_t{1} << 17) + 3;
  std::vector<double> exact(static_cast<std::size_t>(N));
  for (std::int64_t i = 0; i < N; ++i) exact[i] = static_cast<double>(i % 1000 - 500) + (i % 2 == 0 ? 1e-3 : -1e-3);
  const double bad_values[] = {std::nan(""), std::numeric_limits<double>::infinity(), 17.5, -2.5};
  for (const std::int64_t at : {std::int64_t{0}, std::int64_t{511}, std::int64_t{512}, N / 2, N - 2, N - 1}) {
    for (const double bad : bad_values) {
      SCOPED_TRACE("entry " + std::to_string(at) + " = " + std::to_string(bad));
      MulFixture fx(4, 16);
      std::vector<double> array = exact;
      array[at] = bad;
      EXPECT_THROW(ROUND(fx.run, array, N), RunFailed);
      ASSERT_EQ(fx.host.boxes.size(), 1u);
      EXPECT_EQ(fx.host.boxes[0].first, "NOT EXACT IN ROUND");
      if (at > 0) {
        EXPECT_EQ(array[at - 1], std::round(exact[at - 1]));
      }
    }
  }
  MulFixture fx(4, 16);
  std::vector<double> array = exact;
  ROUND(fx.run, array, N);
  EXPECT_TRUE(fx.host.boxes.empty());
  EXPECT_EQ(array[N - 1], std::round(exact[N - 1]));
}

// ---- inverse_and_round ----

// The spectrum, in the pair order given, of the product of x and y (N
// entries each, zero from N/2 on).
std::vector<double> spectrum_of_product(int L, SpectrumOrder order, std::vector<double> x, std::vector<double> y) {
  for (auto* a : {&x, &y}) {
    if (order == SpectrumOrder::PairedReversed) {
      fft_forward_paired_reversed(L, a->data(), 1);
    } else {
      fft_forward(L, a->data(), 1);
    }
  }
  pointwise_mul(x, y, x, static_cast<std::int64_t>(x.size()), 1);
  return x;
}

// The spectrum of the product of two arrays of small random digits.
std::vector<double> random_product_spectrum(int L, SpectrumOrder order) {
  const std::size_t N = std::size_t{1} << L;
  std::mt19937 gen(static_cast<unsigned>(L));
  std::uniform_int_distribution<int> digit(-50, 50);
  std::vector<double> x(N, 0.0), y(N, 0.0);
  for (std::size_t i = 0; i < N / 2; ++i) {
    x[i] = digit(gen);
    y[i] = digit(gen);
  }
  return spectrum_of_product(L, order, std::move(x), std::move(y));
}

// The spectrum whose inverse is 1 at entry `at` (0 .. N-2) and zero elsewhere:
// the product of 1 at two positions summing to `at`.
std::vector<double> unit_spectrum(int L, SpectrumOrder order, std::size_t at) {
  const std::size_t N = std::size_t{1} << L;
  std::vector<double> x(N, 0.0), y(N, 0.0);
  const std::size_t first = std::min(at, N / 2 - 1);
  x[first] = 1.0;
  y[at - first] = 1.0;
  return spectrum_of_product(L, order, std::move(x), std::move(y));
}

// The product's inverse rounds its entries as it writes them; that must give
// the bits of the plain inverse followed by ROUND, and refuse exactly the
// products ROUND refuses, with the same message, wherever the bad entry lies
// (the lower and upper half, the windowed lengths from 2^20, the transforms
// that threads share from 2^17) and in either pair order.
TEST(InverseAndRound, GivesTheBitsAndTheRefusalsOfTheInverseThenRound) {
  struct Case {
    double planted;
    bool fails;
    bool at_every_length;  // else only where the transform is short
  };
  const Case cases[] = {{0.4999, false, true}, {0.4999991, true, true}, {std::nan(""), true, true},
                        {0.0, false, false},   {-0.4999, false, false}, {-0.4999991, true, false},
                        {0.5, true, false},    {-0.5, true, false},     {1e-7, false, false},
                        {3.25, false, false}};
  constexpr int kShort = 11;
  for (const int L : {4, kShort, 17, 20, 21}) {
    const std::int64_t N = std::int64_t{1} << L;
    for (const SpectrumOrder order : {SpectrumOrder::Natural, SpectrumOrder::PairedReversed}) {
      const std::vector<double> product = random_product_spectrum(L, order);
      for (const std::int64_t at : {std::int64_t{0}, N / 2 + 1, N - 2}) {
        const std::vector<double> unit = unit_spectrum(L, order, static_cast<std::size_t>(at));
        for (const Case& c : cases) {
          if (L > kShort && !c.at_every_length) continue;
          std::vector<double> spectrum = product;
          for (std::int64_t i = 0; i < N; ++i) spectrum[i] += c.planted * unit[i];
          for (const int threads : {1, 2}) {
            SCOPED_TRACE("L " + std::to_string(L) + (order == SpectrumOrder::Natural ? " natural" : " reversed") +
                         ", entry " + std::to_string(at) + " + " + std::to_string(c.planted) + ", threads " +
                         std::to_string(threads));
            MulFixture plain_fx(4, 16);
            plain_fx.run.threads = threads;
            std::vector<double> plain = spectrum;
            if (order == SpectrumOrder::PairedReversed) {
              fft_inverse_paired_reversed(L, plain.data(), threads);
            } else {
              fft_inverse(L, plain.data(), threads);
            }
            bool plain_failed = false;
            try {
              ROUND(plain_fx.run, plain, N);
            } catch (const RunFailed&) {
              plain_failed = true;
            }
            EXPECT_EQ(plain_failed, c.fails);

            MulFixture fx(4, 16);
            fx.run.threads = threads;
            std::vector<double> fused = spectrum;
            if (plain_failed) {
              EXPECT_THROW(inverse_and_round(fx.run, L, fused, order), RunFailed);
              ASSERT_EQ(fx.host.boxes.size(), 1u);
              EXPECT_EQ(fx.host.boxes[0].first, "NOT EXACT IN ROUND");
              EXPECT_EQ(fx.host.boxes[0].second, "ERROR");
            } else {
              inverse_and_round(fx.run, L, fused, order);
              EXPECT_TRUE(fx.host.boxes.empty());
              EXPECT_TRUE(std::memcmp(fused.data(), plain.data(), fused.size() * sizeof(double)) == 0);
            }
          }
        }
      }
    }
  }
}

// The in-core products transform a factor, form the spectrum product and
// invert it stretch by stretch while each is in the cache. That must give
// the bits of the three steps one after the other, wherever the product
// goes (over the transformed factor or over the other spectrum), for squares
// and products, at the lengths without units (2^1, 2^2), with them, with
// windows (from 2^20), on one thread and two; and refuse what ROUND refuses.
TEST(TransformProductAndRound, GivesTheBitsOfTransformProductAndInverseInTurn) {
  enum class Into { Transformed, Other };
  struct Case {
    Form form;
    Into into;
    int digit_bound;  // digits drawn from [-bound, bound]
    bool fails;
  };
  const Case cases[] = {{Form::Product, Into::Transformed, 5000, false},   {Form::Product, Into::Other, 5000, false},
                        {Form::Square, Into::Transformed, 5000, false},    {Form::Square, Into::Other, 5000, false},
                        {Form::Product, Into::Transformed, 1 << 24, true}, {Form::Square, Into::Other, 1 << 24, true}};
  for (const int L : {1, 2, 3, 4, 11, 17, 20, 21}) {
    const std::size_t N = std::size_t{1} << L;
    for (const Case& c : cases) {
      // The refusals need a sum too large to stay exact.
      if (c.fails && L < 11) continue;
      std::mt19937 gen(static_cast<unsigned>(L * 7 + c.digit_bound % 13));
      std::uniform_int_distribution<int> digit(-c.digit_bound, c.digit_bound);
      std::vector<double> raw(N, 0.0), other_raw(N, 0.0);
      for (std::size_t i = 0; i < N / 2; ++i) {
        raw[i] = digit(gen);
        other_raw[i] = digit(gen);
      }
      for (const int threads : {1, 2}) {
        SCOPED_TRACE("L " + std::to_string(L) + (c.form == Form::Square ? " square" : " product") +
                     (c.into == Into::Other ? " into the other" : " in place") + ", threads " +
                     std::to_string(threads));
        // In turn: both spectra, the product, the inverse, ROUND.
        std::vector<double> a = raw, other = other_raw;
        fft_forward_paired_reversed(L, a.data(), threads);
        fft_forward_paired_reversed(L, other.data(), threads);
        std::vector<double>& target = c.into == Into::Other ? other : a;
        if (c.form == Form::Square) {
          pointwise_sqr(a, target, static_cast<std::int64_t>(N), threads);
        } else {
          pointwise_mul(other, a, target, static_cast<std::int64_t>(N), threads);
        }
        fft_inverse_paired_reversed(L, target.data(), threads);
        MulFixture plain_fx(4, 16);
        bool plain_failed = false;
        try {
          ROUND(plain_fx.run, target, static_cast<std::int64_t>(N));
        } catch (const RunFailed&) {
          plain_failed = true;
        }
        ASSERT_EQ(plain_failed, c.fails);

        // At once.
        MulFixture fx(4, 16);
        fx.run.threads = threads;
        std::vector<double> fused_a = raw, fused_other = other_raw;
        fft_forward_paired_reversed(L, fused_other.data(), threads);
        std::vector<double>& fused_target = c.into == Into::Other ? fused_other : fused_a;
        const std::span<const double> x = c.form == Form::Square ? fused_a : fused_other;
        if (c.fails) {
          EXPECT_THROW(transform_product_and_round(fx.run, L, fused_a, c.form, x, fused_a, fused_target), RunFailed);
          ASSERT_EQ(fx.host.boxes.size(), 1u);
          EXPECT_EQ(fx.host.boxes[0].first, "NOT EXACT IN ROUND");
          continue;
        }
        transform_product_and_round(fx.run, L, fused_a, c.form, x, fused_a, fused_target);
        EXPECT_TRUE(fx.host.boxes.empty());
        ASSERT_TRUE(std::memcmp(fused_target.data(), target.data(), N * sizeof(double)) == 0);
      }
    }
  }
}

// ---- release_full / release_half ----

// A product array for words first .. n+2 that releases into `words` (word
// `first` unreduced), disguised: every word below the first passes a random
// carry up (entries of both signs, far from reduced) and the dropped word
// n+3 a carry `dropped` with something below the last word on top, which
// the release must throw away. Word w takes entries 2w-3-shift and
// 2w-2-shift, shift = 2(first-1); the entries past the words are those of
// word n+3.
std::vector<double> disguised_product(const Words& words, std::int32_t n, std::int32_t first, std::int64_t dropped,
                                      std::mt19937_64& rng) {
  const std::int64_t shift = 2 * (std::int64_t{first} - 1);
  const std::int64_t last = std::int64_t{n} + 2;
  std::vector<double> a(static_cast<std::size_t>(2 * (last + 1) - shift + 1), 0.0);
  auto high = [&](std::int64_t w) -> double& { return a[2 * w - 3 - shift]; };
  auto low = [&](std::int64_t w) -> double& { return a[2 * w - 2 - shift]; };
  a[0] = words[first - 1];
  for (std::int64_t w = first + 1; w <= last; ++w) {
    high(w) = words[w - 1] / 10000;
    low(w) = words[w - 1] % 10000;
  }
  std::uniform_int_distribution<std::int64_t> carry(-3000000, 3000000);
  for (std::int64_t w = first + 1; w <= last; ++w) {
    const auto c = static_cast<double>(carry(rng));
    high(w) += 10000 * c;  // c * 10^8 more in word w
    if (w - 1 == first) {
      a[0] -= c;
    } else {
      low(w - 1) -= c;  // c less in the word above
    }
  }
  high(last + 1) = static_cast<double>(dropped * 10000 + 4321);
  low(last + 1) = 8765.0;
  return a;
}

// The release carries any product array into the words of one chain, however
// long the carries run: random words with random carries between them; words
// all 99999999 that the carry of the dropped word turns into zeros, and words
// all 0 that its borrow turns into 99999999, through every lane of the
// interleaved chains and every thread's piece. Words outside the range keep
// their values.
TEST(Release, CarriesEveryArrayIntoTheWordsOfOneChain) {
  struct Case {
    const char* name;
    bool random;           // random words, released as they are
    std::int32_t fill;     // else every word below the first
    std::int64_t dropped;  // carry out of word n+3
    std::int32_t expected_fill;
    std::int32_t top_change;  // added to the first word
  };
  const Case cases[] = {{"random", true, 0, 0, 0, 0},
                        {"nines and a carry", false, kWordBase - 1, 1, 0, 1},
                        {"zeros and a borrow", false, 0, -1, kWordBase - 1, -1}};
  constexpr std::int32_t kBefore = 12345;
  constexpr std::int32_t kFirstWord = 3;
  std::mt19937_64 rng(2027);
  std::uniform_int_distribution<std::int32_t> random_word(0, kWordBase - 1);
  for (const std::int32_t n : {4, 256, 1024, 65536}) {
    const std::int32_t L = n >= 1024 ? 1024 : 4;
    for (const bool half : {false, true}) {
      const std::int32_t first = half ? n / 2 + 1 : 1;
      for (const Case& c : cases) {
        for (const int threads : {1, 2}) {
          SCOPED_TRACE(std::string(c.name) + ", n " + std::to_string(n) + (half ? " half" : " full") + ", threads " +
                       std::to_string(threads));
          Words words(static_cast<std::size_t>(n) + 2, kBefore);
          Words expected = words;
          words[first - 1] = kFirstWord;
          expected[first - 1] = kFirstWord + c.top_change;
          for (std::int32_t w = first + 1; w <= n + 2; ++w) {
            words[w - 1] = c.random ? random_word(rng) : c.fill;
            expected[w - 1] = c.random ? words[w - 1] : c.expected_fill;
          }
          std::vector<double> array = disguised_product(words, n, first, c.dropped, rng);
          MulFixture fx(L, 8LL * n);
          fx.run.threads = threads;
          File r = fx.number("r.dat", Words(static_cast<std::size_t>(n) + 2, kBefore), n);
          if (half) {
            release_half(fx.run, array, r, n, fx.ws.block());
          } else {
            release_full(fx.run, array, r, n, fx.ws.block());
          }
          EXPECT_TRUE(fx.load(r, n + 2) == expected);
        }
      }
    }
  }
}

// ---- load_operand ----

// The digits hold the words' value, entries after the first in [-5000, 5000),
// whichever path loads them; the patterns make the borrow stop at once, ripple
// through every word (4999|5000 turns into 5000 with the borrow from below),
// and start from an unreduced word.
TEST(LoadOperand, LoadsTheWordsAsBalancedDigitsFromEitherPath) {
  struct Case {
    std::int32_t L;
    std::int32_t first;
    std::int32_t count;
  };
  // Inside block 1 at an offset; whole blocks from the start of block 2; one
  // short run at the start of a block.
  const Case cases[] = {{8, 3, 4}, {4, 5, 8}, {8, 9, 4}};
  const std::int32_t n = 16;
  Words mixed(n + 2);
  for (std::int32_t w = 1; w <= n + 2; ++w) mixed[w - 1] = 1234 * w + 10000 * (5678 + w);
  mixed[4] = kWordBase;      // an unreduced word: 10000 and 0
  mixed[5] = kWordBase - 1;  // 9999 and 9999
  const std::vector<Words> patterns = {mixed, Words(n + 2, 49995000), Words(n + 2, 50005000),
                                       Words(n + 2, kWordBase - 1), Words(n + 2, 49994999)};
  for (const Words& words : patterns) {
    for (const Case& c : cases) {
      SCOPED_TRACE("word " + std::to_string(words[1]) + " L " + std::to_string(c.L) + " first " +
                   std::to_string(c.first));
      MulFixture fx(c.L, 64);
      const File file = fx.number("x.dat", words, n);
      std::vector<double> array(2 * c.count, -1.0);
      load_operand(fx.run, file, array, c.first, c.count, fx.ws.block());
      Big value;
      for (double digit : array) {
        mpz_mul_ui(value.v, value.v, 10000);
        if (digit >= 0) {
          mpz_add_ui(value.v, value.v, static_cast<unsigned long>(digit));
        } else {
          mpz_sub_ui(value.v, value.v, static_cast<unsigned long>(-digit));
        }
      }
      EXPECT_EQ(difference(value, words, c.first, c.first + c.count - 1), 0);
      for (std::size_t k = 1; k < array.size(); ++k) {
        EXPECT_GE(array[k], -5000.0) << "entry " << k;
        EXPECT_LT(array[k], 5000.0) << "entry " << k;
      }
    }
  }
}

// Long arrays are balanced in one piece per thread and the pieces' carries
// joined afterwards: the digits must be those of one piece, also when a
// borrow ripples from the last entry through every piece to the first.
TEST(BalanceDigits, PiecesOnThreadsGiveTheDigitsOfOnePiece) {
  const std::size_t size = (std::size_t{1} << 17) + 3;
  std::mt19937_64 rng(77);
  std::uniform_int_distribution<int> digit(0, 9999);
  std::vector<double> random(size), ripple(size, 4999.0), mixed(size);
  for (double& d : random) d = digit(rng);
  ripple.back() = 5000.0;  // its borrow passes every 4999 above it
  for (std::size_t k = 0; k < size; ++k) mixed[k] = (k / 1000) % 2 == 0 ? 4999.0 : digit(rng);
  mixed.back() = 9999.0;
  for (const auto& digits : {random, ripple, mixed}) {
    std::vector<double> one = digits;
    balance_digits(one, 1);
    std::vector<double> several = digits;
    balance_digits(several, 3);
    EXPECT_TRUE(one == several);
    EXPECT_TRUE(std::all_of(one.begin() + 1, one.end(), [](double d) { return d >= -5000.0 && d < 5000.0; }));
  }
}

// ---- release_chunk ----

// A sequence of chunk releases: tail, first computed chunk, inner chunks.
struct ChunkCase {
  std::int32_t L;
  std::int64_t b;
  std::int32_t tail_chunk;    // the chunk released in tail mode; n = (tail_chunk - 1) Q
  std::int32_t lowest_chunk;  // 1 for a full product, K+1 for a half product
};

void PrintTo(const ChunkCase& c, std::ostream* out) {
  *out << "L = " << c.L << ", b = " << c.b << ", tail chunk " << c.tail_chunk << ", lowest chunk " << c.lowest_chunk;
}

class ReleaseChunk : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ReleaseChunk, ChunksReassembleTheProduct) {
  const ChunkCase c = GetParam();
  const std::int64_t Q = c.b / 4;
  const std::int32_t n = static_cast<std::int32_t>((c.tail_chunk - 1) * Q);
  const std::int32_t first_chunk = c.tail_chunk - 1;
  std::mt19937_64 rng(31 + c.b + c.tail_chunk);
  std::uniform_int_distribution<std::int64_t> entry(0, 999999999);
  MulFixture fx(c.L, c.b);
  const Words before = random_number(rng, n);
  File r = fx.number("r.dat", before, n);

  // What the releases must produce, in units of word n+2: every entry that
  // lands on words up to n+2 at its weight 10^(4 (2n+2-m)) (m its full-layout
  // index), plus the two carries out of the dropped word n+3 (from the tail
  // and from the first computed chunk), each truncated by itself.
  Big expected;
  Big term;
  const auto add_entry = [&](double value, std::int64_t m) {
    mpz_ui_pow_ui(term.v, 10, static_cast<unsigned long>(4 * (2 * n + 2 - m)));
    mpz_mul_ui(term.v, term.v, static_cast<unsigned long>(value));
    mpz_add(expected.v, expected.v, term.v);
  };
  const auto add_carry = [&](double high, double low) {
    mpz_add_ui(expected.v, expected.v,
               static_cast<unsigned long>((static_cast<std::int64_t>(high) * 10000 + static_cast<std::int64_t>(low)) /
                                          100000000));
  };

  std::vector<double> tail(16);
  for (int t = 0; t < 5; ++t) tail[t] = static_cast<double>(entry(rng));
  for (int t = 0; t < 3; ++t) add_entry(tail[t], 2 * n + t);
  add_carry(tail[3], tail[4]);
  double carry = release_chunk(fx.run, tail, r, c.b, c.tail_chunk, fx.ws.block(), ChunkRelease::Tail);

  std::vector<double> D(static_cast<std::size_t>(c.b));
  for (std::int32_t f = first_chunk; f >= c.lowest_chunk; --f) {
    for (double& d : D) d = static_cast<double>(entry(rng));
    if (f == 1) D[0] = static_cast<double>(entry(rng) % kWordBase);  // word 1 stays a 32-bit word
    const bool first = f == first_chunk;
    const std::int64_t used = first ? c.b / 2 + 2 : c.b - 2;
    for (std::int64_t t = 0; t <= used; ++t) add_entry(D[t], 2 * (f - 1) * Q + t);
    if (first) add_carry(D[c.b / 2 + 3], D[c.b / 2 + 4]);
    carry = release_chunk(fx.run, D, r, c.b, f, fx.ws.block(),
                          first ? ChunkRelease::FirstChunk : ChunkRelease::InnerChunk, carry);
  }

  const Words result = fx.load(r, (n / c.L + 1) * c.L);
  const bool half = c.lowest_chunk > 1;
  const std::int64_t first_word = half ? n / 2 + 1 : 1;
  // A half product drops the carry beyond its first word.
  EXPECT_EQ(difference(expected, result, first_word, n + 2, half ? n / 2 + 2 : 0), 0);
  for (std::int64_t w = first_word + 1; w <= n + 2; ++w) ASSERT_LT(result[w - 1], kWordBase) << "word " << w;
  for (std::int64_t w = 1; w < first_word; ++w) ASSERT_EQ(result[w - 1], before[w - 1]) << "word " << w;
  for (std::size_t i = static_cast<std::size_t>(n) + 2; i < result.size(); ++i) ASSERT_EQ(result[i], kTailSentinel);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReleaseChunk,
                         ::testing::Values(ChunkCase{4, 32, 5, 1},   // full product, 4 chunks of 2 blocks
                                           ChunkCase{4, 16, 2, 1},   // full product, one chunk
                                           ChunkCase{16, 64, 3, 1},  // chunks of one block
                                           ChunkCase{8, 64, 9, 5},   // half product, 4 chunks
                                           ChunkCase{4, 32, 3, 2},   // half product, one chunk
                                           ChunkCase{4, 32, 6, 1},   // half square of 3 chunks: 5 result chunks
                                           // Chunks long enough for interleaved carry chains.
                                           ChunkCase{16, 4096, 5, 1},   // full product, 4 chunks of 64 blocks
                                           ChunkCase{16, 4096, 9, 5}),  // half product, 4 chunks
                         [](const auto& info) {
                           const ChunkCase& c = info.param;
                           return "L" + std::to_string(c.L) + "_b" + std::to_string(c.b) + "_tail" +
                                  std::to_string(c.tail_chunk) + "_from" + std::to_string(c.lowest_chunk);
                         });

TEST(ReleaseChunkInner, ZeroArrayKeepsTheChunkAboveAndWritesTheSavedCarry) {
  const std::int32_t L = 4;
  const std::int64_t b = 32;  // chunks of 8 words
  const std::int32_t n = 32;
  std::mt19937_64 rng(5);
  MulFixture fx(L, b);
  const Words before = random_number(rng, n);
  File r = fx.number("r.dat", before, n);
  const double saved_carry = 5.0;
  std::vector<double> zeros(b, 0.0);
  const double carry_out = release_chunk(fx.run, zeros, r, b, 2, fx.ws.block(), ChunkRelease::InnerChunk, saved_carry);
  const Words after = fx.load(r, n + 2);
  for (std::int32_t w = 17; w <= 24; ++w) EXPECT_EQ(after[w - 1], before[w - 1]) << "word " << w;
  for (std::int32_t w = 9; w <= 15; ++w) EXPECT_EQ(after[w - 1], 0) << "word " << w;
  EXPECT_EQ(after[15], 5);
  EXPECT_EQ(carry_out, 0.0);
}

// ---- Preconditions ----

// Operands that do not fit the chunking or the block rule of load_operand
// stop the program where the checks are on, instead of reading words of the
// wrong block or chunks that do not exist.
TEST(Preconditions, BrokenChunkingStopsWhereChecksAreOn) {
  if (!kChecksActive) GTEST_SKIP() << "checks are off in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::int32_t L = 4;
  constexpr std::int64_t b = 32;  // chunks of 8 words
  MulFixture fx(L, b);
  const File p = fx.number("p.dat", Words(66, 1), 64);
  File r = fx.number("r.dat", Words(66, 0), 64);
  std::vector<double> array(64);
  EXPECT_DEATH(load_operand(fx.run, p, array, 3, 4, fx.ws.block()),
               "precondition failed");  // words 3 .. 6 cross block 1
  EXPECT_DEATH(load_operand(fx.run, p, array, 1, 6, fx.ws.block()), "precondition failed");  // not whole blocks
  // Scratch shorter than a block, or lying in the array it loads.
  std::vector<std::int32_t> short_block(L - 1);
  EXPECT_DEATH(load_operand(fx.run, p, array, 1, 4, short_block), "precondition failed");
  const std::span<std::int32_t> inside_array(reinterpret_cast<std::int32_t*>(array.data() + 8), L);
  EXPECT_DEATH(load_operand(fx.run, p, array, 1, 4, inside_array), "precondition failed");
  EXPECT_DEATH(ooc_mul_full(fx.ws, p, p, r, 12), "precondition failed");  // n not whole chunks
  EXPECT_DEATH(ooc_sqr_full(fx.ws, p, r, 8), "precondition failed");      // one chunk: no square out of core
  MulFixture blocks_past_chunk(16, b);                                    // a chunk shorter than a block
  const File q = blocks_past_chunk.number("q.dat", Words(66, 1), 64);
  File s = blocks_past_chunk.number("s.dat", Words(66, 0), 64);
  EXPECT_DEATH(ooc_mul_full(blocks_past_chunk.ws, q, q, s, 64), "precondition failed");
}

// ---- Slot passes ----

using Spectrum = std::vector<double>;

// Packed spectra combined the plain way: real entries 0, 1, then complex pairs.
Spectrum combine(const Spectrum& x, const Spectrum& y, const Spectrum& a, bool add, double factor) {
  Spectrum out(a.size());
  for (std::size_t k = 0; k < 2; ++k) out[k] = (add ? a[k] : 0.0) + factor * x[k] * y[k];
  for (std::size_t k = 2; k < a.size(); k += 2) {
    const std::complex<double> p = factor * std::complex<double>(x[k], x[k + 1]) * std::complex<double>(y[k], y[k + 1]);
    out[k] = (add ? a[k] : 0.0) + p.real();
    out[k + 1] = (add ? a[k + 1] : 0.0) + p.imag();
  }
  return out;
}

// A small slot read block by block, and one long enough for the run's two
// threads to share, in many rounds.
struct SlotSize {
  std::int32_t L;
  std::int64_t b;
  int threads;
};
const SlotSize kSlotSizes[] = {{8, 32, 1}, {64, std::int64_t{1} << 17, 2}};

TEST(Slots, PassesMatchPlainSpectrumProducts) {
  for (const SlotSize& size : kSlotSizes) {
    // Plain names, not a structured binding: the lambdas below capture them.
    const std::int32_t L = size.L;
    const std::int64_t b = size.b;
    const int threads = size.threads;
    SCOPED_TRACE("b = " + std::to_string(b) + ", threads " + std::to_string(threads));
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    auto random_spectrum = [&] {
      Spectrum s(b);
      for (double& v : s) v = value(rng);
      return s;
    };
    const Spectrum x = random_spectrum();
    const Spectrum y = random_spectrum();
    const Spectrum a = random_spectrum();

    using Pass = std::function<void(MulFixture&, Spectrum&)>;
    struct Case {
      std::string name;
      Pass pass;
      Spectrum expected;
    };
    const std::vector<Case> cases{
        {"slot product with the work array",
         [&](MulFixture& f, Spectrum& A) { slot_combine_with_work(f.ws, Form::Product, f.ix, 2, A, b); },
         combine(a, x, a, false, 1.0)},
        {"slot doubled product with the work array",
         [&](MulFixture& f, Spectrum& A) { slot_combine_with_work(f.ws, Form::DoubledProduct, f.ix, 2, A, b); },
         combine(x, a, a, false, 2.0)},
        {"square of the work array",
         [&](MulFixture& f, Spectrum& A) { slot_combine_with_work(f.ws, Form::Square, f.ix, 2, A, b); },
         combine(a, a, a, false, 1.0)},
        {"slot square",
         [&](MulFixture& f, Spectrum& A) { slot_combine(f.ws, Form::Square, false, f.ix, 2, f.iy, 3, A, b); },
         combine(x, x, a, false, 1.0)},
        {"slot product",
         [&](MulFixture& f, Spectrum& A) { slot_combine(f.ws, Form::Product, false, f.ix, 2, f.iy, 3, A, b); },
         combine(x, y, a, false, 1.0)},
        {"slot doubled product",
         [&](MulFixture& f, Spectrum& A) { slot_combine(f.ws, Form::DoubledProduct, false, f.ix, 2, f.iy, 3, A, b); },
         combine(x, y, a, false, 2.0)},
        {"slot square added",
         [&](MulFixture& f, Spectrum& A) { slot_combine(f.ws, Form::Square, true, f.ix, 2, f.iy, 3, A, b); },
         combine(x, x, a, true, 1.0)},
        {"slot product added",
         [&](MulFixture& f, Spectrum& A) { slot_combine(f.ws, Form::Product, true, f.ix, 2, f.iy, 3, A, b); },
         combine(x, y, a, true, 1.0)},
        {"slot doubled product added",
         [&](MulFixture& f, Spectrum& A) { slot_combine(f.ws, Form::DoubledProduct, true, f.ix, 2, f.iy, 3, A, b); },
         combine(x, y, a, true, 2.0)},
        {"pointwise doubled product",
         [&](MulFixture&, Spectrum& A) { pointwise_combine(Form::DoubledProduct, false, x, y, A, b, 2); },
         combine(x, y, a, false, 2.0)},
        {"pointwise product added",
         [&](MulFixture&, Spectrum& A) { pointwise_combine(Form::Product, true, x, y, A, b, 2); },
         combine(x, y, a, true, 1.0)},
        {"pointwise square added",
         [&](MulFixture&, Spectrum& A) { pointwise_combine(Form::Square, true, x, y, A, b, 2); },
         combine(x, x, a, true, 1.0)},
        {"pointwise doubled product added",
         [&](MulFixture&, Spectrum& A) { pointwise_combine(Form::DoubledProduct, true, x, y, A, b, 2); },
         combine(x, y, a, true, 2.0)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      MulFixture fx(L, b);
      fx.run.threads = threads;
      // Slot 1 of each file holds something else, so a pass that reads the wrong slot shows.
      const Spectrum other = random_spectrum();
      store_transform(fx.ws, other, fx.ix, b, 1);
      store_transform(fx.ws, x, fx.ix, b, 2);
      store_transform(fx.ws, other, fx.iy, b, 1);
      store_transform(fx.ws, other, fx.iy, b, 2);
      store_transform(fx.ws, y, fx.iy, b, 3);
      Spectrum A = a;
      c.pass(fx, A);
      for (std::int64_t k = 0; k < b; ++k) ASSERT_NEAR(A[k], c.expected[k], 1e-14) << "entry " << k;
    }
  }
}

// A square reads its one slot and nothing else: the host's events are
// handled once per block of the slot, shared among threads or not.
TEST(Slots, SquareReadsOnlyItsSlot) {
  for (const auto [L, b, threads] : kSlotSizes) {
    MulFixture fx(L, b);
    fx.run.threads = threads;
    const Spectrum x(b, 0.5);
    store_transform(fx.ws, x, fx.iy, b, 1);
    Spectrum A(b, 0.0);
    const std::int64_t before = fx.host.pumps;
    slot_combine(fx.ws, Form::Square, false, fx.iy, 1, fx.iy, 1, A, b);
    EXPECT_EQ(fx.host.pumps - before, b / (L / 2)) << "b = " << b;
  }
}

// A slot that cannot be read ends the pass with the file's error on the
// calling thread, whichever thread met it.
TEST(Slots, FailedReadReachesTheCaller) {
  for (const auto [L, b, threads] : kSlotSizes) {
    MulFixture fx(L, b);
    fx.run.threads = threads;
    store_transform(fx.ws, Spectrum(b, 0.5), fx.iy, b, 1);
    std::filesystem::resize_file(fx.dir / "iy.dat", static_cast<std::uintmax_t>(b) * sizeof(double) * 3 / 4);
    Spectrum A(b, 0.0);
    try {
      slot_combine(fx.ws, Form::Square, false, fx.iy, 1, fx.iy, 1, A, b);
      ADD_FAILURE() << "no error, b = " << b;
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot read iy.dat"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vardis::testing
