#include "driver/progress.h"

#include <cstdio>

#include "driver/result_file.h"
#include "summary/sizes.h"

namespace vardis {

std::string elapsed_text(std::int64_t elapsed_ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%3lldh %02lldm %02llds", static_cast<long long>(elapsed_ms / 3600000),
                static_cast<long long>(elapsed_ms / 60000 % 60), static_cast<long long>(elapsed_ms % 60000 / 1000));
  return text;
}

std::string start_line(int k) {
  char text[64];
  std::snprintf(text, sizeof text, " Calculation Start.  %d iterations.\n", k - 1);
  return std::string(size_name(k)) + text;
}

std::string output_line(std::int64_t elapsed_ms) {
  return elapsed_text(elapsed_ms) + " PI value output -> " + std::string(kResultFileName);
}

std::string seconds_text(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms / 1000.0);
  return text;
}

std::string memory_text(std::uint64_t bytes) {
  constexpr double kKibi = 1024.0;
  const std::string exact = std::to_string(bytes) + " bytes";
  const auto amount = static_cast<double>(bytes);
  if (amount < kKibi) return exact;
  const char* const unit = amount < kKibi * kKibi ? "KiB" : amount < kKibi * kKibi * kKibi ? "MiB" : "GiB";
  const double scaled = amount < kKibi * kKibi           ? amount / kKibi
                        : amount < kKibi * kKibi * kKibi ? amount / (kKibi * kKibi)
                                                         : amount / (kKibi * kKibi * kKibi);
  char text[48];
  std::snprintf(text, sizeof text, scaled < 10 ? "%.2f %s (" : "%.1f %s (", scaled, unit);
  return text + exact + ")";
}

std::string total_line(std::int64_t elapsed_ms) {
  return "Total " + seconds_text(static_cast<double>(elapsed_ms)) + " s";
}

}  // namespace vardis
