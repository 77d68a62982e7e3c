/*
 * Turns elapsed times and byte counts into the text of the run log. ProgressTracker also reads log
 * lines back to estimate how far a run has got. note counts finished steps from the initial-value
 * line and the "Loop K finished." lines, and estimate turns that count into a fraction and a time
 * left. An expected duration, when one is set, takes precedence over the step count.
 */
#include "driver/progress.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "driver/result_file.h"
#include "summary/sizes.h"

namespace vardis {

std::string elapsed_text(std::int64_t elapsed_ms) {
  char text[48];
  // For 3905000 ms the result is "  1h 05m 05s", and hours past 999 widen the field.
  std::snprintf(text, sizeof text, "%3lldh %02lldm %02llds", static_cast<long long>(elapsed_ms / 3600000),
                static_cast<long long>(elapsed_ms / 60000 % 60), static_cast<long long>(elapsed_ms % 60000 / 1000));
  return text;
}

std::string start_line(int k) {
  char text[64];
  // The line announces k-1 iterations, although the loop may run one more.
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
  // For 16424 bytes: 16.04 is at least 10, so one decimal is used, giving "16.0 KiB (16424
  // bytes)".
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

bool ProgressTracker::note(std::string_view line) {
  if (line.find("The initial value finished.") != std::string_view::npos) {
    loop_ = 1;
    steps_done_ = 1;
    return true;
  }
  const auto at = line.find(" Loop ");
  if (at == std::string_view::npos) return false;
  int finished = 0;
  const char* first = line.data() + at + 6;
  // Returns false when " Loop " is not followed by a number, and the counts are left unchanged.
  if (std::from_chars(first, line.data() + line.size(), finished).ec != std::errc{}) return false;
  // After "Loop 3 finished." both counts are 4, because the initial value counts as one step.
  loop_ = finished + 1;
  steps_done_ = finished + 1;
  return true;
}

ProgressEstimate ProgressTracker::estimate(std::int64_t elapsed_ms) const {
  // The initial value, the loops (a run may need one more than it announces) and the output.
  const int steps = std::max(loops_announced(), steps_done_ - 1) + 2;
  ProgressEstimate estimate;
  // The expected time is only used while it still lies ahead. Past it, the step count takes over.
  if (expected_ms_ && *expected_ms_ > 0 && elapsed_ms < *expected_ms_) {
    estimate.fraction = static_cast<double>(elapsed_ms) / static_cast<double>(*expected_ms_);
    estimate.left_ms = *expected_ms_ - elapsed_ms;
    return estimate;
  }
  // With 4 steps done, 12 steps in all and 60000 ms elapsed, the fraction is 1/3. Each step took
  // 15000 ms, so 120000 ms are left.
  estimate.fraction = static_cast<double>(steps_done_) / steps;
  if (steps_done_ > 0) {
    const double per_step = static_cast<double>(elapsed_ms) / steps_done_;
    estimate.left_ms = static_cast<std::int64_t>(per_step * (steps - steps_done_));
  }
  return estimate;
}

std::string time_left_text(const ProgressEstimate& estimate) {
  // With no steps done, left_ms stays unset and the text is empty.
  return estimate.left_ms ? elapsed_text(*estimate.left_ms) + " left" : std::string();
}

}  // namespace vardis
