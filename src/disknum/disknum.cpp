#include "disknum/disknum.h"

#include <algorithm>
#include <cmath>

#include "disknum/carry_chains.h"
#include "disknum/checks.h"
#include "platform/parallel.h"

namespace vardis {

// The carries are exact integers; they are formed in 64-bit integers, which
// give the same words as the same steps in doubles (every value is below 2^53)
// and let the compiler keep the carry chain short.

namespace {

std::int32_t to_word(double v) { return static_cast<std::int32_t>(v); }

// Positions 1 .. last_position(j) of block j belong to the number.
std::int32_t last_position(const RunContext& run, std::int32_t j, std::int32_t blocks, std::int32_t n) {
  return j == blocks ? (n + 2) % run.block_length : run.block_length;
}

// A block's words indexed by their position in the block, from 1, as the
// layout counts them, without a pointer before the block.
template <typename Word>
class Positions {
 public:
  explicit Positions(Word* words) : words_(words) {}
  Word& operator[](std::int32_t i) const { return words_[static_cast<std::size_t>(i) - 1]; }
  Word* data() const { return words_; }

 private:
  Word* words_;
};

// Words `from` .. L-1 (from 0) of a result block that the operation leaves
// as they are in its operand `x`.
void keep_from(const RunContext& run, const std::int32_t* x, std::int32_t* z, std::int32_t from) {
  if (x != z) std::copy(x + from, x + run.block_length, z + from);
}

// Carry of t: t / 10^8 rounded down, for any t. The sums and differences of
// reduced words, -10^8 <= t < 2 * 10^8, take the short way: the carry chain
// of dn_add and dn_sub waits on a comparison instead of a division.
std::int64_t word_carry(std::int64_t t) {
  constexpr std::int64_t kRadix = kOne;
  if (t >= -kRadix && t < 2 * kRadix) [[likely]]
    return (t >= kRadix ? 1 : 0) - (t < 0 ? 1 : 0);
  const std::int64_t quotient = t / kRadix;
  return quotient - (t % kRadix < 0 ? 1 : 0);
}

// dn_mul_small's carries take a division, and gain from chains reduced side
// by side (reduce_in_chains); the sums and differences of dn_add and dn_sub,
// whose carries take a comparison, run slower in four chains than in one.
enum class Chains { One, Four };

// c[i] = h reduced, its carry left in `carry`.
void settle(std::int32_t* c, std::int64_t i, std::int64_t h, std::int64_t& carry) {
  carry = word_carry(h);
  c[i] = static_cast<std::int32_t>(h - carry * kOne);
}

// c[i] = combine(a[i], b[i]) plus the carry from i+1, reduced, for i = hi
// down to lo (from 0), `carry` coming in at hi; returns the carry out of lo.
// In one chain, or in interleaved chains (reduce_in_chains).
template <Chains chains, typename Combine>
std::int64_t carry_chain(const std::int32_t* a, const std::int32_t* b, std::int32_t* c, std::int32_t lo,
                         std::int32_t hi, std::int64_t carry, Combine combine) {
  if constexpr (chains == Chains::One) {
    for (std::int32_t i = hi; i >= lo; --i) settle(c, i, combine(a[i], b[i]) + carry, carry);
    return carry;
  }
  return reduce_in_chains(
      lo, std::int64_t{hi} + 1, carry,
      [&](std::int64_t i, std::int64_t& k) { settle(c, i, combine(a[i], b[i]) + k, k); },
      [c](std::int64_t i, std::int64_t& k) { settle(c, i, c[i] + k, k); });
}

// Word w+1 of a number whose every block is mapped, at index w, as it lies in
// the mapping; nullptr where a block is not mapped.
template <typename FileType>
auto* mapped_number(const RunContext& run, FileType& file, std::int32_t blocks) {
  return mapped_blocks(run, file, 1, blocks) ? mapped_block(run, file, 1) : nullptr;
}

// carry_walk on numbers mapped whole, for numbers long enough to share: the
// chain is cut into one piece per thread (reduce_in_pieces). The host's
// events are then handled once for each block the walk stands for.
template <Chains chains, typename Combine>
std::int32_t shared_carry_walk(RunContext& run, const std::int32_t* a, const std::int32_t* b, std::int32_t* c,
                               std::int32_t n, std::int64_t transfers, Combine combine) {
  // Indices 1 .. n+1 (words 2 .. n+2) carry; index 0 takes the last carry.
  const ChainPieces pieces(std::int64_t{n} + 1, static_cast<std::size_t>(n), run.threads);
  const std::int64_t carry = reduce_in_pieces(
      pieces, 1, 0,
      [&](std::int64_t lo, std::int64_t hi, std::int64_t k) {
        return carry_chain<chains>(a, b, c, static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi - 1), k,
                                   combine);
      },
      [c](std::int64_t i, std::int64_t& k) { settle(c, i, c[i] + k, k); });
  const auto top_word = c[0] = static_cast<std::int32_t>(combine(a[0], b[0]) + carry);
  const std::int32_t blocks = dn_block_count(run, n);
  keep_from(run, a + std::int64_t{blocks - 1} * run.block_length, c + std::int64_t{blocks - 1} * run.block_length,
            last_position(run, blocks, blocks, n));
  for (std::int64_t t = 0; t < transfers; ++t) block_done(run);
  return top_word;
}

// z = combine(x, y) word by word with carries, from word n+2 up: words
// n+2 .. 2 of z are combine(x_i, y_i) plus the carry from below, reduced to
// 0 .. 99999999 with the carry rounded down, whatever the size or sign of the
// sum (an unreduced word of an operand, a borrow through any number of
// words); word 1 takes combine(x_1, y_1) plus the last carry, unreduced.
// Without y, combine sees 0 for y_i. Returns word 1 of z.
template <Chains chains, typename Combine>
std::int32_t carry_walk(RunContext& run, const File& x, const File* y, File& z, std::int32_t n, Combine combine) {
  const std::int32_t blocks = dn_block_count(run, n);
  if (run.threads > 1 && worth_sharing(static_cast<std::size_t>(n))) {
    const std::int32_t* const a = mapped_number(run, x, blocks);
    const std::int32_t* const b = y != nullptr ? mapped_number(run, *y, blocks) : a;
    std::int32_t* const c = mapped_number(run, z, blocks);
    if (a != nullptr && b != nullptr && c != nullptr) {
      // Without y, combine sees 0, whatever b holds.
      const std::int64_t transfers = std::int64_t{blocks} * (y != nullptr ? 3 : 2);
      if (y == nullptr) {
        return shared_carry_walk<chains>(run, a, b, c, n, transfers,
                                         [&](std::int64_t xi, std::int64_t) { return combine(xi, 0); });
      }
      return shared_carry_walk<chains>(run, a, b, c, n, transfers, combine);
    }
  }
  std::int32_t* const first = run.element_scratch.first.data();
  std::int32_t* const second = run.element_scratch.second.data();
  if (y == nullptr) std::fill_n(second, run.block_length, 0);
  std::int64_t carry = 0;
  std::int32_t top_word = 0;
  for (std::int32_t j = blocks; j >= 1; --j) {
    const std::int32_t* const a = block_source(run, x, j, first);
    const std::int32_t* const b = y != nullptr ? block_source(run, *y, j, second) : second;
    std::int32_t* const c = block_target(run, z, j, first);
    const std::int32_t hi = last_position(run, j, blocks, n);
    const std::int32_t lo = j == 1 ? 1 : 0;
    carry = carry_chain<chains>(a, b, c, lo, hi - 1, carry, combine);
    if (j == 1) top_word = c[0] = static_cast<std::int32_t>(combine(a[0], b[0]) + carry);
    keep_from(run, a, c, hi);
    block_finish(run, z, j, c);
  }
  return top_word;
}

}  // namespace

bool dn_valid_size(const RunContext& run, std::int32_t n) {
  const bool power_of_two = n >= 2 && (n & (n - 1)) == 0;
  return power_of_two && (n % run.block_length == 0 || n + 2 < run.block_length);
}

std::int32_t dn_block_count(const RunContext& run, std::int32_t n) { return n / run.block_length + 1; }

void dn_zero(RunContext& run, File& x, std::int32_t n) {
  VARDIS_EXPECT(dn_valid_size(run, n));
  const std::int32_t blocks = dn_block_count(run, n);
  for (std::int32_t j = 1; j <= blocks; ++j) {
    std::int32_t* a = block_target(run, x, j, run.element_scratch.first.data());
    std::fill_n(a, run.block_length, 0);
    block_finish(run, x, j, a);
  }
}

void dn_zero_from(RunContext& run, File& x, std::int32_t w, std::int32_t n) {
  VARDIS_EXPECT(dn_valid_size(run, n));
  VARDIS_EXPECT(w >= 1 && w <= n + 2);
  const std::int32_t L = run.block_length;
  const std::int32_t first = (w - 1) / L + 1;
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t* const scratch = run.element_scratch.first.data();
  std::int32_t* a = block_target(run, x, first, scratch);
  block_source(run, x, first, a);
  std::fill(a + (w - 1) % L, a + L, 0);
  block_finish(run, x, first, a);
  for (std::int32_t j = first + 1; j <= blocks; ++j) {
    a = block_target(run, x, j, scratch);
    std::fill_n(a, L, 0);
    block_finish(run, x, j, a);
  }
}

void dn_copy(RunContext& run, const File& x, File& z, std::int32_t n) {
  VARDIS_EXPECT(dn_valid_size(run, n));
  const std::int32_t L = run.block_length;
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t* const first = run.element_scratch.first.data();
  std::int32_t* const second = run.element_scratch.second.data();
  for (std::int32_t j = 1; j <= blocks; ++j) {
    const std::int32_t* const from = block_source(run, x, j, first);
    std::int32_t* const to = block_target(run, z, j, first);
    const std::int32_t count = j == blocks ? (n + 2) % L : L;
    if (to != from) std::copy(from, from + count, to);
    if (j == blocks) {
      // z's own words after n+2: already in place, or read beside the copy.
      const std::int32_t* const kept = block_source(run, z, j, second);
      if (kept != to) std::copy(kept + count, kept + L, to + count);
    }
    block_finish(run, z, j, to);
  }
}

void dn_add(RunContext& run, const File& x, const File& y, File& z, std::int32_t n) {
  VARDIS_EXPECT(dn_valid_size(run, n));
  carry_walk<Chains::One>(run, x, &y, z, n, [](std::int64_t xi, std::int64_t yi) { return xi + yi; });
}

void dn_sub(RunContext& run, const File& x, const File& y, File& z, std::int32_t n) {
  VARDIS_EXPECT(dn_valid_size(run, n));
  [[maybe_unused]] const std::int32_t top_word =
      carry_walk<Chains::One>(run, x, &y, z, n, [](std::int64_t xi, std::int64_t yi) { return xi - yi; });
  VARDIS_EXPECT(top_word >= 0);  // x >= y
}

void dn_mul_small(RunContext& run, const File& x, std::int32_t m, File& z, std::int32_t n) {
  VARDIS_EXPECT(dn_valid_size(run, n));
  VARDIS_EXPECT(m >= 0 && m <= (1 << kPow2Step));
  // x_i * m + carry stays far below 2^63 for any 32-bit word.
  carry_walk<Chains::Four>(run, x, nullptr, z, n, [m](std::int64_t xi, std::int64_t) { return xi * m; });
}

void dn_mul_pow2(RunContext& run, File& x, std::int32_t e, std::int32_t n) {
  VARDIS_EXPECT(e >= 0);
  if (e == 0) return;
  for (std::int32_t t = 0; t < e / kPow2Step; ++t) dn_mul_small(run, x, 1 << kPow2Step, x, n);
  if (e % kPow2Step != 0) dn_mul_small(run, x, 1 << (e % kPow2Step), x, n);
}

void dn_small_minus(RunContext& run, std::int32_t m, const File& x, File& z, std::int32_t n) {
  VARDIS_EXPECT(dn_valid_size(run, n));
  VARDIS_EXPECT(m >= 1);
  const std::int32_t blocks = dn_block_count(run, n);
  const std::int32_t L = run.block_length;
  std::int32_t* const scratch = run.element_scratch.first.data();
  for (std::int32_t j = 1; j <= blocks; ++j) {
    const Positions a(block_source(run, x, j, scratch));
    const Positions c(block_target(run, z, j, scratch));
    std::int32_t start = 1;
    std::int32_t end = L;
    if (j == 1) {
      c[1] = static_cast<std::int32_t>(static_cast<std::int64_t>(m) * kOne - a[1] - 1);
      start = 2;
    }
    if (j == blocks) {
      const std::int32_t p = (n + 2) % L;
      c[p] = kOne - a[p];
      end = p - 1;
      keep_from(run, a.data(), c.data(), p);
    }
    for (std::int32_t i = start; i <= end; ++i) c[i] = kMaxWord - a[i];
    block_finish(run, z, j, c.data());
  }
}

// Halving a word w with r, the remainder of the word above, gives
// (r * 10^8 + w) / 2 = r * 10^8 / 2 + w / 2, rounded down, and leaves the
// remainder w mod 2 (10^8 is even): each word needs only the word above as it
// was, not a chain through all of them.
void dn_halve(RunContext& run, File& x, std::int32_t n) {
  VARDIS_EXPECT(dn_valid_size(run, n));
  constexpr std::int32_t kHalfRadix = kOne / 2;
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t above = 0;  // the word above the block, as it was
  for (std::int32_t j = 1; j <= blocks; ++j) {
    std::int32_t* const a = block_target(run, x, j, run.element_scratch.first.data());
    block_source(run, x, j, a);
    const std::int32_t hi = last_position(run, j, blocks, n);
    const std::int32_t last = a[hi - 1];
    for (std::int32_t i = hi - 1; i >= 1; --i) a[i] = (a[i] >> 1) + (a[i - 1] & 1) * kHalfRadix;
    a[0] = (a[0] >> 1) + (above & 1) * kHalfRadix;
    above = last;
    block_finish(run, x, j, a);
  }
}

std::int32_t dn_match(RunContext& run, const File& x, const File& y, std::int32_t n, std::int32_t s) {
  VARDIS_EXPECT(dn_valid_size(run, n));
  VARDIS_EXPECT(s >= 0 && s <= n + 2);
  const std::int32_t L = run.block_length;
  const std::int32_t blocks = dn_block_count(run, n);
  for (std::int32_t j = s / L + 1; j <= blocks; ++j) {
    const std::int32_t* const a = block_source(run, x, j, run.element_scratch.first.data());
    const std::int32_t* const b = block_source(run, y, j, run.element_scratch.second.data());
    const std::int32_t hi = last_position(run, j, blocks, n);
    const auto differ = std::mismatch(a, a + hi, b).first;
    if (differ != a + hi) return (j - 1) * L + static_cast<std::int32_t>(differ - a);
  }
  return n + 2;
}

double dn_lead_value(RunContext& run, const File& x) {
  std::int32_t* a = run.element_scratch.first.data();
  block_read(run, x, 1, a);
  return (a[0] + a[1] * kInverseWordRadix) * kInverseWordRadix;
}

void dn_set_lead(RunContext& run, double v, File& x) {
  std::int32_t* a = run.element_scratch.first.data();
  block_read(run, x, 1, a);
  const double c = v * kWordRadix;
  a[0] = to_word(c);
  a[1] = to_word((c - a[0]) * kWordRadix);
  block_write(run, x, 1, a);
}

namespace {

// Block of word w, and w's index in it from 0.
std::int32_t block_of(const RunContext& run, std::int32_t w) { return (w - 1) / run.block_length + 1; }
std::size_t index_in_block(const RunContext& run, std::int32_t w) {
  return static_cast<std::size_t>((w - 1) % run.block_length);
}

}  // namespace

std::int32_t dn_word(RunContext& run, const File& x, std::int32_t w) {
  VARDIS_EXPECT(w >= 1);
  block_read(run, x, block_of(run, w), run.element_scratch.first.data());
  return run.element_scratch.first[index_in_block(run, w)];
}

namespace {

// Word w of x replaced by change(word w); every other word unchanged.
template <typename Change>
void change_word(RunContext& run, File& x, std::int32_t w, Change change) {
  VARDIS_EXPECT(w >= 1);
  auto& buffer = run.element_scratch.first;
  block_read(run, x, block_of(run, w), buffer.data());
  std::int32_t& word = buffer[index_in_block(run, w)];
  word = change(word);
  block_write(run, x, block_of(run, w), buffer.data());
}

}  // namespace

void dn_set_word(RunContext& run, File& x, std::int32_t w, std::int32_t value) {
  change_word(run, x, w, [value](std::int32_t) { return value; });
}

void dn_add_to_word(RunContext& run, File& x, std::int32_t w, std::int32_t delta) {
  change_word(run, x, w, [delta](std::int32_t word) { return word + delta; });
}

std::int32_t ilog2(std::int64_t m) {
  std::int32_t halvings = 0;
  while (m >= 2) {
    m /= 2;
    ++halvings;
  }
  return halvings;
}

}  // namespace vardis
