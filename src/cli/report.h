#pragma once
// What vardis-cli says about results rather than progress: a run's verdict
// and, with --repeat, the summary of the runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/calculate_pi.h"

namespace vardis::cli {

inline constexpr std::string_view kWrongDigitsLine = kWrongDigitsMessage;

// For a finished run of 2^k digits: "Verified: 16368 of 16384 digits match pi
// (the last 16 are not checked)" when its digits are those of pi,
// kWrongDigitsLine otherwise. No line end.
std::string verdict_text(const RunSummary& summary, int k);

struct TimeSpread {
  std::int64_t best_ms = 0;
  double median_ms = 0;  // the mean of the middle two for an even count
  std::int64_t worst_ms = 0;
};

// Nothing for no times.
std::optional<TimeSpread> spread_of(std::vector<std::int64_t> times_ms);

// "Summary: 3 runs, 0 failures; best 0.051 s, median 0.052 s, worst 0.060 s",
// the times being those of the verified runs (left out when there are none).
std::string repeat_summary(int runs, int failures, const std::optional<TimeSpread>& spread);

}  // namespace vardis::cli
