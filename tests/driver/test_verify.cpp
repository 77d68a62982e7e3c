// The digests the program carries against digits of pi from MPFR, and the
// digest of pi_data.txt taken from its bytes as they are written.

#include <gtest/gtest.h>

#include "driver/sha256.h"
#include "summary/sizes.h"
#include "driver/verify.h"
#include "pi_reference.h"

namespace vardis::testing {
namespace {

constexpr int kLargestChecked = 20;  // 1M; the larger sizes only cost MPFR time

TEST(PiDigests, EqualThoseOfTheMpfrDigits) {
  const std::string digits = pi_digits(digit_count(kLargestChecked));
  for (int k = kMinSizeExponent; k <= kLargestChecked; ++k) {
    Sha256 sha;
    sha.update(std::string_view(digits).substr(0, static_cast<std::size_t>(digit_count(k) - kUnverifiedTailDigits)));
    EXPECT_EQ(sha.hex_digest(), expected_digest(k)) << size_name(k);
  }
}

// pi_data.txt as the driver lays it out: "PI=3.", an empty line, lines of
// fifty digits grouped by ten, an empty line after every thousand, CR LF.
std::string result_text(const std::string& digits) {
  std::string text = "PI=3.\r\n\r\n";
  for (std::size_t i = 0; i < digits.size(); i += 10) {
    text += digits.substr(i, 10);
    const std::size_t done = i + 10;
    if (done >= digits.size())
      text += "\r\n";
    else if (done % 1000 == 0)
      text += "\r\n\r\n";
    else if (done % 50 == 0)
      text += "\r\n";
    else
      text += ' ';
  }
  return text;
}

TEST(DigitDigest, GivesTheSameDigestWhateverPiecesTheTextComesIn) {
  const int k = kMinSizeExponent;
  const std::string text = result_text(pi_digits(digit_count(k)));
  // 1 and 3 split "PI=3." and the groups everywhere; 4095 and 4097 straddle
  // the point where the pending digits are handed to SHA-256.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4095}, std::size_t{4097},
                                  std::size_t{10000}, text.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    DigitDigest digest(digit_count(k) - kUnverifiedTailDigits);
    for (std::size_t at = 0; at < text.size(); at += piece) digest.feed(std::string_view(text).substr(at, piece));
    EXPECT_EQ(digest.digits_seen(), digit_count(k) - kUnverifiedTailDigits);
    EXPECT_EQ(digest.hex_digest(), expected_digest(k));
  }
}

}  // namespace
}  // namespace vardis::testing
