#pragma once
#include <cstdint>

namespace vardis {

// Physical memory of the machine in bytes (64-bit: today's machines overflow 32 bits).
struct MemoryStatus {
  std::uint64_t total_physical = 0;
  std::uint64_t available_physical = 0;
};

// Reads /proc/meminfo (MemTotal, MemAvailable); falls back to sysconf.
MemoryStatus query_memory_status();

}  // namespace vardis
