#pragma once
// Radix-10^4 digits and their carries, in doubles on exact integers. Every
// value split or carried here is an integer below 10^15, so t * 10^-4
// truncated is exactly the integer quotient t / 10^4 (the double nearest
// 10^-4 lies just above it): carries never need a division.

#include <cmath>
#include <cstdint>

namespace vardis {

inline constexpr double kDigitRadix = 10000.0;         // one digit: half a word
inline constexpr double kInverseDigitRadix = 1.0e-4;
inline constexpr double kDoubled = 2.0;                // factor of the doubled products

struct Digits {
  double high;
  double low;
};

// Carry of t: t / 10^4 truncated toward zero.
inline double carry_of(double t) { return std::trunc(t * kInverseDigitRadix); }

// A word as two digits, high first: high = carry of w, low = w - 10^4 * high.
inline Digits split_word(double w) {
  const double high = carry_of(w);
  return {high, w - kDigitRadix * high};
}

// A word from a double holding an exact integer (truncation toward zero).
inline std::int32_t to_word(double value) { return static_cast<std::int32_t>(value); }

// Carry into word n+2 out of the dropped word n+3, whose digits are the
// entries `high` and `low`.
inline double carry_of_dropped_word(double high, double low) {
  const double c = carry_of(low);
  return carry_of(c + high);
}

// One result word from its high and low entries and the carry from below;
// `c` becomes the carry into the next word up.
inline double reduce_word(double high, double low, double& c) {
  const double t = low + c;
  const double c1 = carry_of(t);
  const double low_digit = t - kDigitRadix * c1;
  const double t2 = c1 + high;
  c = carry_of(t2);
  return kDigitRadix * (t2 - kDigitRadix * c) + low_digit;
}

// A stored, reduced word plus the high and low entries and the carry from
// below; `c` becomes the carry into the next word up.
inline double add_to_word(std::int32_t stored, double high, double low, double& c) {
  const Digits x = split_word(stored);
  const double t = x.low + low + c;
  c = carry_of(t);
  const double low_digit = t - kDigitRadix * c;
  const double t2 = high + x.high + c;
  c = carry_of(t2);
  return kDigitRadix * (t2 - kDigitRadix * c) + low_digit;
}

}  // namespace vardis
