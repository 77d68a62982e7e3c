#pragma once
// The sizes a user can choose: entry i stands for 2^(i+14) digits, 16K to 1G.
// The first twelve (16K .. 32M) are the sizes of the records file I; the
// extended ones after them (64M .. 1G) go to the history only.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardis {

inline constexpr int kMinSizeExponent = 14;  // 16K digits
inline constexpr int kMaxSizeExponent = 30;  // 1G digits
inline constexpr int kSizeCount = kMaxSizeExponent - kMinSizeExponent + 1;

// The sizes of the records file I: its twelve lines, 16K .. 32M.
inline constexpr int kMaxRecordSizeExponent = 25;  // 32M digits
inline constexpr int kRecordSizeCount = kMaxRecordSizeExponent - kMinSizeExponent + 1;
static_assert(kRecordSizeCount == 12, "the records file I has twelve lines");

// A size past those of the records file: it never enters I.
inline constexpr bool is_extended_size(int k) { return k > kMaxRecordSizeExponent && k <= kMaxSizeExponent; }

// Right-aligned in five characters, as shown in the log and the records file.
inline constexpr std::array<std::string_view, kSizeCount> kSizeNames = {
    "  16K", "  32K", "  64K", " 128K", " 256K", " 512K", "   1M", "   2M", "   4M",
    "   8M", "  16M", "  32M", "  64M", " 128M", " 256M", " 512M", "   1G"};

inline constexpr std::string_view size_name(int k) { return kSizeNames[k - kMinSizeExponent]; }
inline constexpr std::int64_t digit_count(int k) { return std::int64_t{1} << k; }
inline constexpr std::int32_t word_count(int k) { return std::int32_t{1} << (k - 3); }

// The size name without its padding: "16K".
inline constexpr std::string_view short_size_name(int k) {
  const std::string_view name = size_name(k);
  return name.substr(name.find_first_not_of(' '));
}

// A size as a user writes it: "16K" ... "1G" in any case, or its digit count
// "16384" ... "1073741824". The size exponent, or nothing.
inline std::optional<int> parse_size(std::string_view text) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (int k = kMinSizeExponent; k <= kMaxSizeExponent; ++k) {
    const std::string_view name = short_size_name(k);
    if (std::ranges::equal(text, name, {}, lower, lower)) return k;
    if (text == std::to_string(digit_count(k))) return k;
  }
  return std::nullopt;
}

}  // namespace vardis
