/*
 * Gives arrays of doubles their memory straight from mmap, and reads how much physical memory the
 * machine has. DoubleArray maps an anonymous private region, which the system hands over zeroed.
 * For large arrays it aligns the start to 2 MiB and advises huge pages. base_ and mapped_bytes_
 * record the whole mapping for munmap, while data_ and count_ describe the part the caller sees.
 */
#include "platform/memory.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

namespace vardis {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

DoubleArray::DoubleArray(std::size_t count) : count_(count) {
  if (count == 0) return;
  // For example, 262144 doubles take exactly 2 MiB and are the smallest array to get huge pages.
  const std::size_t bytes = count * sizeof(double);
  const bool huge = bytes >= kHugePage;
  // Huge pages need 2 MiB alignment: map 2 MiB more, start at the first boundary.
  mapped_bytes_ = huge ? bytes + kHugePage : bytes;
  void* p = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // base_ keeps the mapping's real start, since data_ may lie up to 2 MiB past it.
  base_ = p;
  auto address = reinterpret_cast<std::uintptr_t>(p);
  if (huge) {
    // Rounds up to the next 2 MiB boundary: a mapping at 3 MiB gives 4 MiB. The extra 2 MiB mapped
    // keeps the whole array inside the mapping.
    address = (address + kHugePage - 1) / kHugePage * kHugePage;
    // Only the huge pages the array fills: a last partial one would make a
    // few bytes past the end cost 2 MiB of memory.
    madvise(reinterpret_cast<void*>(address), bytes / kHugePage * kHugePage, MADV_HUGEPAGE);  // a hint only
  }
  data_ = reinterpret_cast<double*>(address);
}

DoubleArray::DoubleArray(DoubleArray&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      count_(std::exchange(other.count_, 0)),
      mapped_bytes_(std::exchange(other.mapped_bytes_, 0)) {}

DoubleArray& DoubleArray::operator=(DoubleArray&& other) noexcept {
  if (this != &other) {
    // Moving the old contents into a local makes its destructor unmap them when this block ends.
    DoubleArray gone(std::move(*this));
    base_ = std::exchange(other.base_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    count_ = std::exchange(other.count_, 0);
    mapped_bytes_ = std::exchange(other.mapped_bytes_, 0);
  }
  return *this;
}

DoubleArray::~DoubleArray() {
  // Unmaps from base_ with the full mapped size, not from data_, so the alignment slack goes too.
  if (base_ != nullptr) munmap(base_, mapped_bytes_);
}

MemoryStatus query_memory_status() {
  MemoryStatus status;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kib = 0;
    // A line "MemTotal:  16384 kB" gives key "MemTotal:" and 16384, which is stored as 16777216
    // bytes.
    fields >> key >> kib;
    if (key == "MemTotal:") status.total_physical = kib * 1024;
    if (key == "MemAvailable:") status.available_physical = kib * 1024;
  }
  // Without a readable MemTotal, the page counts from sysconf are used for both figures.
  if (status.total_physical == 0) {
    auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    status.total_physical = page * static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES));
    status.available_physical = page * static_cast<std::uint64_t>(sysconf(_SC_AVPHYS_PAGES));
  }
  return status;
}

}  // namespace vardis
