#pragma once
#include <chrono>
#include <cstdint>

namespace vardis {

// Milliseconds of a monotonic clock; only differences mean anything.
inline std::int64_t tick_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace vardis
