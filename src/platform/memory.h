#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace vardis {

// Physical memory of the machine in bytes (64-bit: today's machines overflow 32 bits).
struct MemoryStatus {
  std::uint64_t total_physical = 0;
  std::uint64_t available_physical = 0;
};

// Reads /proc/meminfo (MemTotal, MemAvailable); falls back to sysconf.
MemoryStatus query_memory_status();

// A zeroed array of doubles mapped from the system, move-only. Arrays of a few
// megabytes and more ask for transparent huge pages: the transforms sweep
// them at strides of many pages, and with 4 KiB pages much of their time went
// into page-table walks. Throws std::bad_alloc when the system refuses.
class DoubleArray {
 public:
  DoubleArray() = default;
  explicit DoubleArray(std::size_t count);
  DoubleArray(DoubleArray&& other) noexcept;
  DoubleArray& operator=(DoubleArray&& other) noexcept;
  DoubleArray(const DoubleArray&) = delete;
  DoubleArray& operator=(const DoubleArray&) = delete;
  ~DoubleArray();

  std::span<double> span() const { return {data_, count_}; }

 private:
  void* base_ = nullptr;  // of the mapping
  double* data_ = nullptr;
  std::size_t count_ = 0;
  std::size_t mapped_bytes_ = 0;
};

}  // namespace vardis
