// Fuzzes the records parser: any bytes give a table, never a read past them,
// and every time below 1000 hours comes back unchanged from its own line.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vardis::Records records = vardis::Records::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  constexpr vardis::Records::Seconds kLongestWrittenTime = 999 * 3600 + 59 * 60 + 59;
  const vardis::Records again = vardis::Records::parse(records.text());
  for (std::size_t i = 0; i < records.table().size(); ++i) {
    const auto seconds = records.table()[i];
    if (seconds <= kLongestWrittenTime && again.table()[i] != seconds) std::abort();
  }
  return 0;
}
