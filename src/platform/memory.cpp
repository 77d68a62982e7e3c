#include "platform/memory.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vardis {

MemoryStatus query_memory_status() {
  MemoryStatus status;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kib = 0;
    fields >> key >> kib;
    if (key == "MemTotal:") status.total_physical = kib * 1024;
    if (key == "MemAvailable:") status.available_physical = kib * 1024;
  }
  if (status.total_physical == 0) {
    auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    status.total_physical = page * static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES));
    status.available_physical = page * static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES));
  }
  return status;
}

}  // namespace vardis
