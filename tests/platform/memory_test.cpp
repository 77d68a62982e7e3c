#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vardis {
namespace {

// Small arrays and ones of many huge pages (with a partial last page): zeroed,
// every entry writable, aligned for the vector loads, and a move hands the
// mapping over whole.
TEST(DoubleArray, ZeroedWritableAndMovedWhole) {
  for (const std::size_t count : {std::size_t{5}, std::size_t{3} << 20, (std::size_t{1} << 22) + 5}) {
    SCOPED_TRACE(count);
    DoubleArray array(count);
    const auto values = array.span();
    ASSERT_EQ(values.size(), count);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % 64, 0u);
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; }));
    std::fill(values.begin(), values.end(), 1.5);
    DoubleArray moved = std::move(array);
    EXPECT_TRUE(array.span().empty());
    EXPECT_EQ(moved.span().data(), values.data());
    EXPECT_EQ(moved.span().back(), 1.5);
  }
}

}  // namespace
}  // namespace vardis
