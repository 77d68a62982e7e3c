#pragma once
// The twelve sizes a user can choose: entry i stands for 2^(i+14) digits.

#include <array>
#include <cstdint>
#include <string_view>

namespace vardis {

inline constexpr int kMinSizeExponent = 14;  // 16K digits
inline constexpr int kMaxSizeExponent = 25;  // 32M digits
inline constexpr int kSizeCount = kMaxSizeExponent - kMinSizeExponent + 1;

// Right-aligned in five characters, as shown in the log and the records file.
inline constexpr std::array<std::string_view, kSizeCount> kSizeNames = {
    "  16K", "  32K", "  64K", " 128K", " 256K", " 512K",
    "   1M", "   2M", "   4M", "   8M", "  16M", "  32M"};

inline constexpr std::string_view size_name(int k) { return kSizeNames[k - kMinSizeExponent]; }
inline constexpr std::int64_t digit_count(int k) { return std::int64_t{1} << k; }
inline constexpr std::int32_t word_count(int k) { return std::int32_t{1} << (k - 3); }

}  // namespace vardis
