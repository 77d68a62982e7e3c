#include "disknum/disknum.h"

#include <algorithm>
#include <cmath>

namespace vardis {

// The carries are exact integers; they are formed in 64-bit integers, which
// give the same words as the same steps in doubles (every value is below 2^53)
// and let the compiler keep the carry chain short.

namespace {

std::int32_t to_word(double v) { return static_cast<std::int32_t>(v); }

// Positions 1 .. last_position(j) of block j belong to the number.
std::int32_t last_position(const RunContext& run, std::int32_t j, std::int32_t blocks,
                           std::int32_t n) {
  return j == blocks ? (n + 2) % run.block_length : run.block_length;
}

}  // namespace

std::int32_t dn_block_count(const RunContext& run, std::int32_t n) {
  return n / run.block_length + 1;
}

void dn_zero(RunContext& run, File& x, std::int32_t n) {
  std::fill_n(run.first_buffer.begin(), run.block_length, 0);
  const std::int32_t blocks = dn_block_count(run, n);
  for (std::int32_t j = 1; j <= blocks; ++j) block_write(run, x, j, run.first_buffer.data());
}

void dn_zero_from(RunContext& run, File& x, std::int32_t w, std::int32_t n) {
  const std::int32_t L = run.block_length;
  const std::int32_t first = (w - 1) / L + 1;
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t* a = run.first_buffer.data();
  block_read(run, x, first, a);
  std::fill(a + (w - 1) % L, a + L, 0);
  block_write(run, x, first, a);
  std::fill_n(a, L, 0);
  for (std::int32_t j = first + 1; j <= blocks; ++j) block_write(run, x, j, a);
}

void dn_copy(RunContext& run, const File& x, File& z, std::int32_t n) {
  const std::int32_t L = run.block_length;
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t* a = run.first_buffer.data();
  std::int32_t* b = run.second_buffer.data();
  for (std::int32_t j = 1; j <= blocks; ++j) {
    block_read(run, x, j, a);
    if (j == blocks) {
      block_read(run, z, j, b);
      const std::int32_t keep_from = (n + 2) % L;
      std::copy(b + keep_from, b + L, a + keep_from);
    }
    block_write(run, z, j, a);
  }
}

void dn_add(RunContext& run, const File& x, const File& y, File& z, std::int32_t n) {
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t* a = run.first_buffer.data() - 1;  // 1-based positions
  std::int32_t* b = run.second_buffer.data() - 1;
  std::int64_t carry = 0;
  for (std::int32_t j = blocks; j >= 1; --j) {
    block_read(run, x, j, a + 1);
    block_read(run, y, j, b + 1);
    const std::int32_t hi = last_position(run, j, blocks, n);
    const std::int32_t lo = j == 1 ? 2 : 1;
    // The word sums first, in a loop without a carry to wait for; then the
    // carries. Words are at most 10^8 (an unreduced last word), so a carry is
    // 0, 1 or, only from such a word, 2.
    for (std::int32_t i = lo; i <= hi; ++i) a[i] += b[i];
    for (std::int32_t i = hi; i >= lo; --i) {
      const std::int32_t h = a[i] + static_cast<std::int32_t>(carry);
      carry = h >= kOne;
      if (h >= 2 * kOne) [[unlikely]]
        carry = 2;
      a[i] = h - static_cast<std::int32_t>(carry) * kOne;
    }
    if (j == 1) a[1] = static_cast<std::int32_t>(std::int64_t{a[1]} + b[1] + carry);
    block_write(run, z, j, a + 1);
  }
}

void dn_sub(RunContext& run, const File& x, const File& y, File& z, std::int32_t n) {
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t* a = run.first_buffer.data() - 1;
  std::int32_t* b = run.second_buffer.data() - 1;
  std::int64_t borrow = 0;
  for (std::int32_t j = blocks; j >= 1; --j) {
    block_read(run, x, j, a + 1);
    block_read(run, y, j, b + 1);
    const std::int32_t hi = last_position(run, j, blocks, n);
    const std::int32_t lo = j == 1 ? 2 : 1;
    for (std::int32_t i = hi; i >= lo; --i) {
      const std::int64_t l = std::int64_t{a[i]} - b[i] - borrow;
      borrow = l < 0 ? 1 : 0;
      a[i] = static_cast<std::int32_t>(l + borrow * kOne);
    }
    if (j == 1) a[1] = static_cast<std::int32_t>(std::int64_t{a[1]} - b[1] - borrow);
    block_write(run, z, j, a + 1);
  }
}

void dn_mul_small(RunContext& run, const File& x, std::int32_t m, File& z, std::int32_t n) {
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t* a = run.first_buffer.data() - 1;
  std::int64_t carry = 0;
  for (std::int32_t j = blocks; j >= 1; --j) {
    block_read(run, x, j, a + 1);
    const std::int32_t hi = last_position(run, j, blocks, n);
    const std::int32_t lo = j == 1 ? 2 : 1;
    for (std::int32_t i = hi; i >= lo; --i) {
      const std::int64_t h = std::int64_t{a[i]} * m + carry;  // below 2^53
      carry = h / kOne;
      a[i] = static_cast<std::int32_t>(h - carry * kOne);
    }
    if (j == 1) a[1] = static_cast<std::int32_t>(carry + std::int64_t{m} * a[1]);
    block_write(run, z, j, a + 1);
  }
}

void dn_mul_pow2(RunContext& run, File& x, std::int32_t e, std::int32_t n) {
  if (e == 0) return;
  for (std::int32_t t = 0; t < e / kPow2Step; ++t) dn_mul_small(run, x, 1 << kPow2Step, x, n);
  if (e % kPow2Step != 0) dn_mul_small(run, x, 1 << (e % kPow2Step), x, n);
}

void dn_small_minus(RunContext& run, std::int32_t m, const File& x, File& z, std::int32_t n) {
  const std::int32_t blocks = dn_block_count(run, n);
  const std::int32_t L = run.block_length;
  std::int32_t* a = run.first_buffer.data() - 1;
  for (std::int32_t j = 1; j <= blocks; ++j) {
    block_read(run, x, j, a + 1);
    std::int32_t start = 1;
    std::int32_t end = L;
    if (j == 1) {
      a[1] = static_cast<std::int32_t>(static_cast<std::int64_t>(m) * kOne - a[1] - 1);
      start = 2;
    }
    if (j == blocks) {
      const std::int32_t p = (n + 2) % L;
      a[p] = kOne - a[p];
      end = p - 1;
    }
    for (std::int32_t i = start; i <= end; ++i) a[i] = kMaxWord - a[i];
    block_write(run, z, j, a + 1);
  }
}

void dn_halve(RunContext& run, File& x, std::int32_t n) {
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t* a = run.first_buffer.data() - 1;
  std::int64_t remainder = 0;
  for (std::int32_t j = 1; j <= blocks; ++j) {
    block_read(run, x, j, a + 1);
    const std::int32_t hi = last_position(run, j, blocks, n);
    for (std::int32_t i = 1; i <= hi; ++i) {
      const std::int64_t h = (remainder != 0 ? kOne : 0) + std::int64_t{a[i]};
      a[i] = static_cast<std::int32_t>(h >> 1);
      remainder = h & 1;
    }
    block_write(run, x, j, a + 1);
  }
}

std::int32_t dn_match(RunContext& run, const File& x, const File& y, std::int32_t n,
                      std::int32_t s) {
  const std::int32_t L = run.block_length;
  const std::int32_t blocks = dn_block_count(run, n);
  std::int32_t* a = run.first_buffer.data() - 1;
  std::int32_t* b = run.second_buffer.data() - 1;
  for (std::int32_t j = s / L + 1; j <= blocks; ++j) {
    block_read(run, x, j, a + 1);
    block_read(run, y, j, b + 1);
    const std::int32_t hi = last_position(run, j, blocks, n);
    for (std::int32_t i = 1; i <= hi; ++i)
      if (a[i] != b[i]) return (j - 1) * L + i - 1;
  }
  return n + 2;
}

double dn_lead_value(RunContext& run, const File& x) {
  std::int32_t* a = run.first_buffer.data();
  block_read(run, x, 1, a);
  return (a[0] + a[1] * kInverseWordRadix) * kInverseWordRadix;
}

void dn_set_lead(RunContext& run, double v, File& x) {
  std::int32_t* a = run.first_buffer.data();
  block_read(run, x, 1, a);
  const double c = v * kWordRadix;
  a[0] = to_word(c);
  a[1] = to_word((c - a[0]) * kWordRadix);
  block_write(run, x, 1, a);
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
