#pragma once
// Checking a result against the known digits of pi without a big-number
// library: the program carries the SHA-256 digest of the leading digits for
// every size and hashes the digits of pi_data.txt while they are written.

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/sha256.h"
#include "summary/run_summary.h"

namespace vardis {

// The last digits of a run are not covered: the products are truncated after
// the two guard words, and the shortfall of a few units there can reach back
// into the last digits written. Measured over every size, in core and out of
// core (tools/pi_digests regenerates the digests for another figure).
inline constexpr std::int64_t kUnverifiedTailDigits = 16;

// The line both front ends show for the verdict on a run of total_digits,
// without a line feed: "Verified: 16368 of 16384 digits match pi (the last 16
// are not checked)", or kWrongDigitsMessage.
std::string verdict_line(Verdict verdict, std::int64_t verified_digits, std::int64_t total_digits);
inline constexpr std::string_view kWrongDigitsMessage =
    "WRONG DIGITS: the result differs from pi; this machine made an error";

// Digest of the first 2^k - kUnverifiedTailDigits digits after the point.
std::string_view expected_digest(int k);

// Takes the bytes of pi_data.txt as they are written and hashes the first
// `count` digits after the point (line breaks and group spaces skipped).
class DigitDigest {
 public:
  explicit DigitDigest(std::int64_t count) : wanted_(count) {}
  void feed(std::string_view bytes);
  std::int64_t digits_seen() const { return seen_; }
  std::string hex_digest();

 private:
  Sha256 sha_;
  std::int64_t wanted_;
  std::int64_t seen_ = 0;
  bool past_point_ = false;
  std::string pending_;
};

}  // namespace vardis
