// Fuzzes the reader of history.jsonl: any bytes give entries and warnings,
// never a crash, and every entry read comes back the same from its own line.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vardis::History history = vardis::parse_history(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const vardis::HistoryEntry& entry : history.entries) {
    const std::string line = vardis::history_line(entry);
    const vardis::History again = vardis::parse_history(line);
    if (again.entries.size() != 1 || !again.warnings.empty()) std::abort();
    if (vardis::history_line(again.entries[0]) != line) std::abort();
  }
  return 0;
}
