// Element-wise operations against GMP big integers, and the block transfers.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include "big_words.h"
#include "disknum/checks.h"
#include "disknum_fixture.h"
#include "file_size_limit.h"

namespace vardis::testing {
namespace {

constexpr std::uint32_t kRadix = kBigRadix;

enum class Shape { Random, Nines, LastUnit, Zeros };

Words make_operand(Shape shape, std::int32_t n, std::int32_t lead, std::mt19937& rng) {
  Words w(static_cast<std::size_t>(n + 2), 0);
  std::uniform_int_distribution<std::int32_t> digit(0, kRadix - 1);
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (shape == Shape::Random) w[i] = digit(rng);
    if (shape == Shape::Nines) w[i] = kRadix - 1;
  }
  if (shape == Shape::LastUnit) w.back() = 1;
  w[0] = lead;
  return w;
}

struct Geometry {
  std::int32_t n;
  std::int32_t block_length;
  // Threads of the run. On two, a number long enough to share and mapped
  // whole is worked on by both threads at once.
  int threads = 1;
};

void PrintTo(const Geometry& g, std::ostream* out) {
  *out << "n = " << g.n << ", L = " << g.block_length << ", threads " << g.threads;
}
std::string geometry_name(const ::testing::TestParamInfo<Geometry>& info) {
  return "n" + std::to_string(info.param.n) + "_L" + std::to_string(info.param.block_length) +
         (info.param.threads > 1 ? "_threads" + std::to_string(info.param.threads) : "");
}

// The smallest number whose operations the threads share.
constexpr Geometry kShared{131072, 16384, 2};

// Sets the run's threads and, where there are several, maps the files (as a
// run in core does), so that the threads share the operations.
void take_geometry(DiskFixture& fx, const Geometry& g, std::initializer_list<File*> files) {
  fx.run.threads = g.threads;
  if (g.threads == 1) return;
  const auto bytes = static_cast<std::uint64_t>(g.n / g.block_length + 1) * g.block_length * 4;
  for (File* file : files) ASSERT_TRUE(file->map(bytes));
}

// One operation on x (and y), run by the code and by the reference.
struct Operation {
  const char* name;
  std::function<void(RunContext&, File& x, File& y, File& z, std::int32_t n)> run;
  std::function<void(Big& z, const Big& x, const Big& y, std::int32_t n)> reference;
  std::int32_t lead;  // word 1 of the operands, small enough for the operation
};

void scaled_power(Big& out, unsigned long m, std::int32_t n) {
  mpz_ui_pow_ui(out.v, kRadix, static_cast<unsigned long>(n + 2));
  mpz_mul_ui(out.v, out.v, m);
}

std::vector<Operation> operations() {
  return {
      {"add", [](RunContext& r, File& x, File& y, File& z, std::int32_t n) { dn_add(r, x, y, z, n); },
       [](Big& z, const Big& x, const Big& y, std::int32_t) { mpz_add(z.v, x.v, y.v); }, 170710678},
      {"sub", [](RunContext& r, File& x, File& y, File& z, std::int32_t n) { dn_sub(r, x, y, z, n); },
       [](Big& z, const Big& x, const Big& y, std::int32_t) { mpz_sub(z.v, x.v, y.v); }, 0},
      {"mul_small_max",
       [](RunContext& r, File& x, File&, File& z, std::int32_t n) { dn_mul_small(r, x, 1 << 26, z, n); },
       [](Big& z, const Big& x, const Big&, std::int32_t) { mpz_mul_ui(z.v, x.v, 1ul << 26); }, 3},
      {"mul_pow2_27",
       [](RunContext& r, File& x, File&, File& z, std::int32_t n) {
         dn_copy(r, x, z, n);
         dn_mul_pow2(r, z, 27, n);
       },
       [](Big& z, const Big& x, const Big&, std::int32_t) { mpz_mul_2exp(z.v, x.v, 27); }, 3},
      {"halve",
       [](RunContext& r, File& x, File&, File& z, std::int32_t n) {
         dn_copy(r, x, z, n);
         dn_halve(r, z, n);
       },
       [](Big& z, const Big& x, const Big&, std::int32_t) { mpz_fdiv_q_2exp(z.v, x.v, 1); }, 314159265},
      {"small_minus", [](RunContext& r, File& x, File&, File& z, std::int32_t n) { dn_small_minus(r, 2, x, z, n); },
       [](Big& z, const Big& x, const Big&, std::int32_t n) {
         scaled_power(z, 2, n);
         mpz_sub(z.v, z.v, x.v);
       },
       100000000},
  };
}

class Elementwise : public ::testing::TestWithParam<Geometry> {};

TEST_P(Elementwise, MatchesBigIntegersForEveryShapeAndInPlace) {
  const auto [n, L, threads] = GetParam();
  const unsigned seed = 20261212u + static_cast<unsigned>(n + L);
  std::mt19937 rng(seed);
  const std::vector<std::pair<Shape, Shape>> shapes = {{Shape::Random, Shape::Random},
                                                       {Shape::Nines, Shape::LastUnit},
                                                       {Shape::LastUnit, Shape::Nines},
                                                       {Shape::Zeros, Shape::LastUnit}};
  for (const Operation& op : operations()) {
    for (const auto& [shape_x, shape_y] : shapes) {
      for (bool in_place : {false, true}) {
        SCOPED_TRACE(std::string(op.name) + " seed " + std::to_string(seed) + (in_place ? " in place" : ""));
        DiskFixture fx(L);
        Words xw = make_operand(shape_x, n, op.lead, rng);
        Words yw = make_operand(shape_y, n, op.lead, rng);
        Big x, y, expected;
        to_big(xw, x);
        to_big(yw, y);
        if (std::string(op.name) == "sub" && mpz_cmp(x.v, y.v) < 0) {
          std::swap(xw, yw);
          mpz_swap(x.v, y.v);
        }
        op.reference(expected, x, y, n);
        File fx_file = fx.make("x"), fy_file = fx.make("y"), fz_file = fx.make("z");
        fx.store(fx_file, xw, n);
        fx.store(fy_file, yw, n);
        fx.store(fz_file, Words{}, n);
        File& out = in_place ? fx_file : fz_file;
        op.run(fx.run, fx_file, fy_file, out, n);
        Big got;
        to_big(fx.load(out, n + 2), got);
        ASSERT_EQ(mpz_cmp(got.v, expected.v), 0);
        if (std::string(op.name) != "small_minus") {
          ASSERT_EQ(fx.load(out, n + 2), from_big(expected, static_cast<std::size_t>(n + 2)));
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Elementwise,
                         ::testing::Values(Geometry{2048, 512}, Geometry{8192, 2048}, Geometry{8192, 16384},
                                           Geometry{2, 512}),
                         geometry_name);

// Carries and borrows that ripple through every word and every block, and
// operands holding unreduced words (a last word of 10^8 left by
// dn_small_minus, the unreduced top word of a half product, anything up to
// 2^31 - 1): the words of the result come out reduced, of the exact value.
class Carries : public ::testing::TestWithParam<Geometry> {};

TEST_P(Carries, OneMinusTheLastUnitBorrowsThroughEveryWord) {
  const auto [n, L, threads] = GetParam();
  DiskFixture fx(L);
  Words one(n + 2, 0);
  one[0] = kOne;
  Words last_unit(n + 2, 0);
  last_unit.back() = 1;
  File x = fx.make("x"), y = fx.make("y");
  fx.store(x, one, n);
  fx.store(y, last_unit, n);
  take_geometry(fx, GetParam(), {&x, &y});
  dn_sub(fx.run, x, y, x, n);
  EXPECT_EQ(fx.load(x, n + 2), Words(n + 2, kMaxWord));  // 0.99999999 99999999 ...
  dn_add(fx.run, x, y, x, n);
  EXPECT_EQ(fx.load(x, n + 2), one);
}

// 0.99999999 ... with a last word of 10^8 (as dn_small_minus leaves it) is 1:
// times m, the carry out of the last word runs through every word, across
// the pieces that dn_mul_small reduces side by side.
TEST_P(Carries, ACarryFromTheLastWordRunsThroughEveryWordOfAMultiple) {
  const auto [n, L, threads] = GetParam();
  Words almost_one(n + 2, kMaxWord);
  almost_one.back() = kOne;
  for (const std::int32_t m : {1, 3}) {
    SCOPED_TRACE("m = " + std::to_string(m));
    DiskFixture fx(L);
    File x = fx.make("x"), z = fx.make("z");
    fx.store(x, almost_one, n);
    fx.store(z, Words{}, n);
    take_geometry(fx, GetParam(), {&x, &z});
    dn_mul_small(fx.run, x, m, z, n);
    Words expected(n + 2, 0);
    expected[0] = m * kOne;
    EXPECT_EQ(fx.load(z, n + 2), expected);
  }
}

TEST_P(Carries, UnreducedWordsOfAnySizeCarryExactly) {
  // Plain names, not a structured binding: the lambdas below capture them.
  const std::int32_t n = GetParam().n;
  const std::int32_t L = GetParam().block_length;
  std::mt19937 rng(4242u + static_cast<unsigned>(n + L));
  std::uniform_int_distribution<std::int32_t> word(0, kMaxWord);
  std::uniform_int_distribution<std::int32_t> unreduced(kOne, std::numeric_limits<std::int32_t>::max());
  std::uniform_int_distribution<std::int32_t> position(2, n + 2);
  const auto number = [&](std::int32_t lead) {
    Words w(n + 2);
    for (auto& v : w) v = word(rng);
    w[0] = lead;
    // The last word, a block's lowest and highest word, and random ones.
    for (const std::int32_t p : {n + 2, std::min(L + 1, n + 2), std::min(L, n + 2), position(rng), position(rng)})
      if (p >= 2) w[p - 1] = unreduced(rng);
    return w;
  };
  const Words xw = number(7 * kOne);
  const Words yw = number(kOne);  // x - y stays positive: x is about 7, y about 1
  Big x, y, expected;
  to_big(xw, x);
  to_big(yw, y);
  const std::vector<std::pair<std::string, std::function<void(RunContext&, File&, File&, File&)>>> operations = {
      {"add", [n](RunContext& r, File& a, File& b, File& z) { dn_add(r, a, b, z, n); }},
      {"sub", [n](RunContext& r, File& a, File& b, File& z) { dn_sub(r, a, b, z, n); }},
      {"mul_small", [n](RunContext& r, File& a, File&, File& z) { dn_mul_small(r, a, 1 << kPow2Step, z, n); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    if (name == "add") mpz_add(expected.v, x.v, y.v);
    if (name == "sub") mpz_sub(expected.v, x.v, y.v);
    if (name == "mul_small") mpz_mul_ui(expected.v, x.v, 1ul << kPow2Step);
    DiskFixture fx(L);
    File fx_file = fx.make("x"), fy_file = fx.make("y"), fz_file = fx.make("z");
    fx.store(fx_file, xw, n);
    fx.store(fy_file, yw, n);
    fx.store(fz_file, Words{}, n);
    take_geometry(fx, GetParam(), {&fx_file, &fy_file, &fz_file});
    operation(fx.run, fx_file, fy_file, fz_file);
    EXPECT_EQ(fx.load(fz_file, n + 2), from_big(expected, static_cast<std::size_t>(n + 2)));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Carries,
                         ::testing::Values(Geometry{2048, 512}, Geometry{8192, 2048}, Geometry{2, 512}, kShared),
                         geometry_name);

// Numbers in mapped files (File::map: the operations change their words in
// place) against the same numbers in files read and written block by block:
// the same words everywhere in the files, the words past n+2 of the last
// block included, the same result, and the host's events handled as often.
// A run mixes the two (ix.dat and iy.dat are never mapped, and a file the
// system refuses to map is copied), so every mix of x, y and z is taken.
struct MappedOperation {
  const char* name;
  // Returns what the operation returns, 0 where it returns nothing.
  std::function<std::int32_t(RunContext&, File& x, File& y, File& z, std::int32_t n)> run;
};

std::vector<MappedOperation> mapped_operations() {
  using R = RunContext;
  return {
      {"add", [](R& r, File& x, File& y, File& z, std::int32_t n) { return dn_add(r, x, y, z, n), 0; }},
      {"add_in_place", [](R& r, File& x, File& y, File&, std::int32_t n) { return dn_add(r, x, y, x, n), 0; }},
      {"sub_into_y", [](R& r, File& x, File& y, File&, std::int32_t n) { return dn_sub(r, x, y, y, n), 0; }},
      {"mul_small", [](R& r, File& x, File&, File& z, std::int32_t n) { return dn_mul_small(r, x, 12345, z, n), 0; }},
      {"mul_pow2", [](R& r, File& x, File&, File&, std::int32_t n) { return dn_mul_pow2(r, x, 30, n), 0; }},
      {"halve", [](R& r, File& x, File&, File&, std::int32_t n) { return dn_halve(r, x, n), 0; }},
      {"small_minus", [](R& r, File& x, File&, File& z, std::int32_t n) { return dn_small_minus(r, 9, x, z, n), 0; }},
      {"copy", [](R& r, File& x, File&, File& z, std::int32_t n) { return dn_copy(r, x, z, n), 0; }},
      {"zero", [](R& r, File& x, File&, File&, std::int32_t n) { return dn_zero(r, x, n), 0; }},
      {"zero_from", [](R& r, File& x, File&, File&, std::int32_t n) { return dn_zero_from(r, x, n / 2 + 2, n), 0; }},
      {"match", [](R& r, File& x, File& y, File&, std::int32_t n) { return dn_match(r, x, y, n, 0); }},
  };
}

// What an operation left: the three files whole, its result, the pumps.
struct Outcome {
  std::vector<Words> files;
  std::int32_t result = 0;
  std::int64_t pumps = 0;
  bool operator==(const Outcome&) const = default;
};

// Runs `op` on x, y and z, mapping those whose bit is set in `mapped` (x 1,
// y 2, z 4). Every word of every block is random, so that a word one way
// keeps and the other overwrites shows; y agrees with x up to word n/2+1
// and is smaller after it, for dn_sub and dn_match.
Outcome run_mapped(const MappedOperation& op, Geometry g, unsigned mapped) {
  DiskFixture fx(g.block_length);
  fx.run.threads = g.threads;
  const std::int32_t L = g.block_length;
  const std::size_t words = static_cast<std::size_t>(g.n / L + 1) * static_cast<std::size_t>(L);
  std::mt19937 rng(20261213u + static_cast<unsigned>(g.n));
  std::uniform_int_distribution<std::int32_t> digit(0, kMaxWord);
  std::vector<File> files;
  for (const char* name : {"x", "y", "z"}) files.push_back(fx.make(name));
  Words x(words), y(words), z(words);
  for (Words* w : {&x, &y, &z}) std::generate(w->begin(), w->end(), [&] { return digit(rng); });
  x[0] = 5;
  std::copy(x.begin(), x.begin() + g.n / 2 + 1, y.begin());
  x[g.n / 2 + 1] = kMaxWord;
  y[g.n / 2 + 1] = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    fx.store(files[i], i == 0 ? x : i == 1 ? y : z, g.n);
    if ((mapped >> i & 1) != 0) {
      EXPECT_TRUE(files[i].map(words * 4));
    }
  }
  Outcome outcome;
  outcome.result = op.run(fx.run, files[0], files[1], files[2], g.n);
  outcome.pumps = fx.host.pumps;
  for (File& file : files) outcome.files.push_back(fx.load(file, static_cast<std::int32_t>(words)));
  return outcome;
}

class Mapped : public ::testing::TestWithParam<Geometry> {};

TEST_P(Mapped, SameWordsResultAndPumpsAsCopiedBlocks) {
  for (const MappedOperation& op : mapped_operations()) {
    const Outcome copied = run_mapped(op, GetParam(), 0);
    for (unsigned mapped = 1; mapped < 8; ++mapped) {
      SCOPED_TRACE(std::string(op.name) + ", mapped (x y z) " + std::to_string(mapped & 1) +
                   std::to_string(mapped >> 1 & 1) + std::to_string(mapped >> 2 & 1));
      EXPECT_TRUE(run_mapped(op, GetParam(), mapped) == copied);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Mapped,
                         ::testing::Values(Geometry{2048, 512}, Geometry{8192, 16384}, Geometry{2, 512}, kShared),
                         geometry_name);

// A stop confirmed in the pump after block 2 ends a mapped operation there,
// as it does a copied one: blocks 1 and 2 are done, the rest untouched.
TEST(MappedStop, StopsAtTheSameBlockAsCopied) {
  for (const bool map : {false, true}) {
    SCOPED_TRACE(map ? "mapped" : "copied");
    DiskFixture fx(512);
    constexpr std::int32_t n = 2048;
    File x = fx.make("x");
    fx.store(x, Words(n + 2, 4), n);
    if (map) {
      ASSERT_TRUE(x.map(5 * 512 * 4));
    }
    fx.host.stop = true;
    fx.host.on_pump = [](std::int64_t pump) { return pump == 2; };
    EXPECT_THROW(dn_zero(fx.run, x, n), RunStopped);
    EXPECT_EQ(fx.host.pumps, 2);
    const Words words = fx.load(x, 3 * 512);
    EXPECT_EQ(std::count(words.begin(), words.begin() + 1024, 0), 1024);
    EXPECT_EQ(words[1024], 4);
  }
}

// The space is taken when the file is mapped: a file-size limit (or a full
// disk) refuses it then, with the message a write would give.
TEST(MappedSpace, RefusedSpaceIsAClearErrorAtTheMap) {
  ScratchDir dir;
  const int code = exit_code_with_file_size_limit(4096, [&] {
    File x = File::create(dir / "x");
    try {
      x.map(10240);
    } catch (const FileError& e) {
      return std::string(e.what()).find("cannot write x: File too large") == 0 && x.mapped().empty() ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
}

class DiskNumberTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t n = 2048;
  DiskFixture fx{512};
};

TEST_F(DiskNumberTest, SmallMinusOfOneLeavesUnreducedLastWord) {
  File x = fx.make("x");
  Words one(n + 2, 0);
  one[0] = kOne;
  fx.store(x, one, n);
  dn_small_minus(fx.run, 2, x, x, n);
  Words got = fx.load(x, n + 2);
  EXPECT_EQ(got[0], 99999999);
  for (std::int32_t i = 1; i <= n; ++i) ASSERT_EQ(got[i], 99999999) << i;
  EXPECT_EQ(got[n + 1], 100000000);
}

TEST_F(DiskNumberTest, MatchCountsEqualLeadingWordsFromTheStartingBlock) {
  File x = fx.make("x"), y = fx.make("y");
  Words a(n + 2, 42);
  fx.store(x, a, n);
  fx.store(y, a, n);
  EXPECT_EQ(dn_match(fx.run, x, y, n, 0), n + 2);
  Words b = a;
  b[4] = 1;    // word 5, in block 1
  b[699] = 1;  // word 700, in block 2
  fx.store(y, b, n);
  EXPECT_EQ(dn_match(fx.run, x, y, n, 0), 4);
  EXPECT_EQ(dn_match(fx.run, x, y, n, 600), 699);  // block 1 is taken as known equal
  b[0] = 43;
  fx.store(y, b, n);
  EXPECT_EQ(dn_match(fx.run, x, y, n, 0), 0);
}

TEST_F(DiskNumberTest, ZeroFromClearsTheRestOfTheLastBlockToo) {
  File x = fx.make("x");
  fx.store(x, Words(n + 2, 5), n);
  dn_zero_from(fx.run, x, 700, n);
  Words got = fx.load(x, 5 * 512);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i < 699 ? 5 : 0) << i;
}

TEST_F(DiskNumberTest, CopyKeepsTheDestinationTailOfTheLastBlock) {
  File x = fx.make("x"), z = fx.make("z");
  fx.store(x, Words(n + 2, 1), n);
  Words tail(5 * 512, 9);
  z.write_at(0, tail.data(), tail.size() * 4);
  dn_copy(fx.run, x, z, n);
  Words got = fx.load(z, 5 * 512);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i < n + 2 ? 1 : 9) << i;
}

TEST_F(DiskNumberTest, LeadingWordsFromADouble) {
  File x = fx.make("x");
  fx.store(x, Words(n + 2, 0), n);
  dn_set_lead(fx.run, 1.0 / std::sqrt(2.0), x);
  EXPECT_EQ(fx.word_at(x, 1), 70710678);
  EXPECT_NEAR(fx.word_at(x, 2), 11865475, 1);  // the double carries about 16 digits
  EXPECT_EQ(fx.word_at(x, 3), 0);
  EXPECT_NEAR(dn_lead_value(fx.run, x), 0.7071067811865475, 1e-16);
}

TEST_F(DiskNumberTest, SingleWordsAreReadSetAndAddedInPlace) {
  File x = fx.make("x");
  Words words(n + 2);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::int32_t>(i);
  fx.store(x, words, n);
  dn_set_word(fx.run, x, 1, kOne);
  dn_set_word(fx.run, x, 700, 12345678);  // in block 2
  dn_add_to_word(fx.run, x, 1, -kOne / 4);
  dn_add_to_word(fx.run, x, n + 2, 5);  // in the last block
  words[0] = kOne - kOne / 4;
  words[699] = 12345678;
  words[n + 1] += 5;
  EXPECT_EQ(fx.load(x, n + 2), words);
  EXPECT_EQ(fx.word_at(x, n + 3), kTailSentinel);
  EXPECT_EQ(dn_word(fx.run, x, 1), kOne - kOne / 4);
  EXPECT_EQ(dn_word(fx.run, x, 700), 12345678);
  EXPECT_EQ(dn_word(fx.run, x, 513), 512);  // the first word of block 2
}

// A broken precondition stops the program where the checks are on (debug
// and sanitizer builds) rather than computing on a layout that is not there.
TEST_F(DiskNumberTest, BrokenPreconditionsStopWhereChecksAreOn) {
  if (!kChecksActive) GTEST_SKIP() << "checks are off in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  File x = fx.make("x"), y = fx.make("y");
  Words small(n + 2, 0);
  Words large(n + 2, 0);
  large[0] = kOne;
  fx.store(x, small, n);
  fx.store(y, large, n);
  EXPECT_DEATH(dn_add(fx.run, x, y, x, 3), "precondition failed: dn_valid_size");
  EXPECT_DEATH(dn_add(fx.run, x, y, x, 1024 + 512), "precondition failed: dn_valid_size");
  EXPECT_DEATH(dn_sub(fx.run, x, y, x, n), "precondition failed");
  EXPECT_DEATH(dn_mul_small(fx.run, x, (1 << kPow2Step) + 1, x, n), "precondition failed");
  EXPECT_DEATH(dn_match(fx.run, x, y, n, n + 3), "precondition failed");
}

TEST(Ilog2, CountsHalvings) {
  const std::vector<std::pair<std::int64_t, std::int32_t>> cases = {{0, 0},     {1, 0},     {2, 1},         {3, 1},
                                                                    {4096, 12}, {4097, 12}, {1ll << 40, 40}};
  for (auto [m, expected] : cases) EXPECT_EQ(ilog2(m), expected) << m;
}

TEST_F(DiskNumberTest, StopConfirmedInThePumpAbandonsWithNoFurtherWrites) {
  File x = fx.make("x");
  fx.host.stop = true;
  fx.host.on_pump = [](std::int64_t pump) { return pump == 2; };
  EXPECT_THROW(dn_zero(fx.run, x, n), RunStopped);
  EXPECT_EQ(std::filesystem::file_size(fx.dir / "x"), 2u * 512 * 4);
}

TEST_F(DiskNumberTest, TransferWithNoEventIgnoresTheStopFlag) {
  File x = fx.make("x");
  fx.host.stop = true;
  fx.host.on_pump = [](std::int64_t) { return false; };
  EXPECT_NO_THROW(dn_zero(fx.run, x, n));
  EXPECT_EQ(fx.host.pumps, 5);
}

TEST_F(DiskNumberTest, ShortReadIsAnErrorNamingTheFile) {
  File x = fx.make("x");
  fx.store(x, Words(10, 1), 2);  // one block of 512 words only
  try {
    dn_add(fx.run, x, x, x, n);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot read x"), std::string::npos) << e.what();
  }
}

TEST_F(DiskNumberTest, SecondCreateOfAnOpenFileIsRefusedAndLeavesItAlone) {
  File x = fx.make("x");
  fx.store(x, Words(n + 2, 3), n);
  try {
    File again = File::create(fx.dir / "x");
    FAIL() << "second create succeeded";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another run"), std::string::npos) << e.what();
  }
  EXPECT_EQ(fx.word_at(x, n + 2), 3);  // not truncated
}

// A write that exceeds the file size limit.
TEST(BlockTransfer, FailedWriteEndsTheOperationWithAClearError) {
  ScratchDir dir;
  const int code = exit_code_with_file_size_limit(4096, [&] {
    TestHost host;
    RunContext run(host, 512);
    File x = File::create(dir / "x");
    try {
      dn_zero(run, x, 2048);  // 10240 bytes
    } catch (const FileError& e) {
      return std::string(e.what()).find("cannot write x: File too large") == 0 ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vardis::testing
