#pragma once
// Radix-10^4 digits, balanced digits, and the carry chain of product arrays.
// A word split here is an exact integer in a double, so w * 10^-4 rounded
// down is exactly the quotient w / 10^4 rounded down (the double nearest
// 10^-4 lies just above it, by less than half a unit in the last place of
// any quotient): splitting never needs a division.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/parallel.h"
#include "platform/kernel_target.h"

VARDIS_KERNELS_BEGIN

namespace vardis {
// Each kernel level has its own copy (platform/kernel_target.h).
inline namespace VARDIS_KERNELS_NS {

inline constexpr double kDigitRadix = 10000.0;  // one digit: half a word
inline constexpr double kInverseDigitRadix = 1.0e-4;
inline constexpr double kHalfDigitRadix = 5000.0;  // balanced digits lie in [-5000, 5000)
inline constexpr double kDoubled = 2.0;            // factor of the doubled products

struct Digits {
  double high;
  double low;
};

// Carry of t: t / 10^4 rounded down.
inline double carry_of(double t) { return std::floor(t * kInverseDigitRadix); }

// A word as two digits, high first: high = carry of w, low = w - 10^4 * high.
inline Digits split_word(double w) {
  const double high = carry_of(w);
  return {high, w - kDigitRadix * high};
}

namespace digits_detail {

// Balances entries [begin, end) (begin >= 1) with `carry` going into entry
// end-1; returns the carry out of entry begin. A borrow passes through an
// entry only if that entry is 4999: in a stretch with no 4999 the borrow into
// each entry is just whether the entry below is 5000 or more, which the
// compiler vectorises; other stretches go one entry at a time.
inline double balance_range(double* d, std::size_t begin, std::size_t end, double carry) {
  constexpr std::size_t kStretch = 256;
  constexpr double kRipple = kHalfDigitRadix - 1.0;
  while (end > begin) {
    const std::size_t first = end - std::min(end - begin, kStretch);
    int ripples = 0;
    for (std::size_t k = first; k < end; ++k) ripples |= d[k] == kRipple;
    if (ripples != 0) {
      for (std::size_t k = end; k-- > first;) {
        const double x = d[k] + carry;
        carry = x >= kHalfDigitRadix ? 1.0 : 0.0;
        d[k] = x - kDigitRadix * carry;
      }
    } else {
      const double carry_out = d[first] >= kHalfDigitRadix ? 1.0 : 0.0;
      for (std::size_t k = first; k + 1 < end; ++k) {
        const double borrow_in = d[k + 1] >= kHalfDigitRadix ? 1.0 : 0.0;
        const double borrow_out = d[k] >= kHalfDigitRadix ? 1.0 : 0.0;
        d[k] += borrow_in - kDigitRadix * borrow_out;
      }
      const double x = d[end - 1] + carry;
      d[end - 1] = x - kDigitRadix * (x >= kHalfDigitRadix ? 1.0 : 0.0);
      carry = carry_out;
    }
    end = first;
  }
  return carry;
}

// Adds a carry of 0 or 1 into entry end-1 of balanced entries [begin, end):
// it passes on only through entries of 4999. Returns what leaves entry begin.
inline double add_carry(double* d, std::size_t begin, std::size_t end, double carry) {
  for (std::size_t k = end; carry != 0.0 && k-- > begin;) {
    const double x = d[k] + carry;
    carry = x >= kHalfDigitRadix ? 1.0 : 0.0;
    d[k] = x - kDigitRadix * carry;
  }
  return carry;
}

// Passes the carries of pieces balanced on their own (piece p: entries
// begin(p) .. begin(p+1)-1, carry out carry_out(p)) upward, from the least
// significant piece; entry 0 takes the last.
template <typename Begin, typename CarryOut>
inline void join_pieces(double* d, int count, Begin begin, CarryOut carry_out) {
  double carry = 0.0;
  for (int p = count - 1; p >= 0; --p) {
    carry = carry_out(p) + add_carry(d, begin(p), begin(p + 1), carry);
  }
  d[0] += carry;
}

}  // namespace digits_detail

// Rewrites digits (entry 0 the most significant; every entry but entry 0 at
// most 10^4) as the same value in balanced digits: entries 1 .. end in
// [-5000, 5000), the borrow of each carried into the next entry up, entry 0
// taking the last carry. Product entries of balanced digits are sums of
// terms of both signs, far smaller than those of digits in [0, 10^4), which
// keeps the transforms' rounding errors small.
//
// Long arrays are cut into one piece per thread (ChainPieces), each balanced as if nothing
// came from below; then, from the least significant piece up, the carry out
// of each piece is added into the next, where it stops at the first entry
// that is not 4999. The balanced digits of a value are unique, so the result
// is the same as in one piece.
inline void balance_digits(std::span<double> digits, int threads) {
  using namespace digits_detail;
  if (digits.size() < 2) return;
  double* const d = digits.data();
  const std::size_t entries = digits.size() - 1;  // entries 1 .. size-1
  const ChainPieces pieces(static_cast<std::int64_t>(entries), entries, threads);
  if (pieces.count() == 1) {
    d[0] += balance_range(d, 1, digits.size(), 0.0);
    return;
  }
  auto piece_begin = [&](int p) { return 1 + static_cast<std::size_t>(pieces.begin(p)); };
  double carry_out[ChainPieces::kMaxChainPieces];
  pieces.for_each([&](int p) { carry_out[p] = balance_range(d, piece_begin(p), piece_begin(p + 1), 0.0); });
  join_pieces(d, pieces.count(), piece_begin, [&](int p) { return carry_out[p]; });
}

// Digits balanced piece by piece as the pieces are written, each as if
// nothing came from below (see balance_digits); join() passes each piece's
// carry into the piece above. Pieces are added from the most significant
// on, the first from entry 1 (entry 0 takes the last carry), each from the
// end of the one before. The result is that of balance_digits.
class PieceBalance {
 public:
  explicit PieceBalance(double* digits) : d_(digits), begins_{1} {}

  // Balances entries [begins_.back(), end).
  void add(std::size_t end) {
    carries_.push_back(digits_detail::balance_range(d_, begins_.back(), end, 0.0));
    begins_.push_back(end);
  }

  void join() {
    digits_detail::join_pieces(
        d_, static_cast<int>(carries_.size()), [&](int p) { return begins_[static_cast<std::size_t>(p)]; },
        [&](int p) { return carries_[static_cast<std::size_t>(p)]; });
  }

 private:
  double* d_;
  std::vector<std::size_t> begins_;  // piece p: [begins_[p], begins_[p+1])
  std::vector<double> carries_;
};

// The carry chain of a product array over whole words, in 64-bit integers.
// An entry is a sum of at most 2^24 products of balanced digits (magnitude
// at most 5000, a few larger ones from the integer part), below 2 * 10^14 in
// magnitude, so high * 10^4 + low stays below 2^63 by a factor of four.
// Starts from the dropped word n+3 (its entries `high`, `low`), which gives
// only its carry.
class WordCarry {
 public:
  WordCarry(double high, double low) : carry_(floor_div(join(high, low), kWordRadix)) {}
  explicit WordCarry(std::int64_t carry) : carry_(carry) {}

  // The reduced word (in [0, 10^8)) from its entries and the carry from
  // below; keeps the carry into the next word up.
  std::int32_t reduce(double high, double low) { return settle(join(high, low) + carry_); }

  // A reduced word plus the carry; keeps the carry that goes on.
  std::int32_t add(std::int32_t word) { return settle(word + carry_); }

  // A stored word plus the entries of a word and the carry, reduced.
  std::int32_t add_to(std::int32_t stored, double high, double low) {
    return settle(stored + join(high, low) + carry_);
  }

  // The unreduced top word: its one entry plus the carry.
  std::int32_t top_word(double entry) const {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(entry) + carry_);
  }

  std::int64_t carry() const { return carry_; }

 private:
  static constexpr std::int64_t kWordRadix = 100000000;
  static constexpr std::int64_t kDigit = 10000;

  std::int32_t settle(std::int64_t t) {
    carry_ = floor_div(t, kWordRadix);
    return static_cast<std::int32_t>(t - carry_ * kWordRadix);
  }
  static std::int64_t join(double high, double low) {
    return static_cast<std::int64_t>(high) * kDigit + static_cast<std::int64_t>(low);
  }
  static std::int64_t floor_div(std::int64_t t, std::int64_t d) {
    const std::int64_t q = t / d;
    return q - (t % d < 0 ? 1 : 0);
  }

  std::int64_t carry_;
};

}  // namespace VARDIS_KERNELS_NS
}  // namespace vardis

VARDIS_KERNELS_END
