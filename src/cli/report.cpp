#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "driver/progress.h"
#include "driver/sizes.h"

namespace vardis::cli {

namespace {

std::string counted(int count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace

std::string verdict_text(const RunSummary& summary, int k) {
  return verdict_line(summary.verdict, summary.verified_digits, digit_count(k));
}

std::optional<TimeSpread> spread_of(std::vector<std::int64_t> times_ms) {
  if (times_ms.empty()) return std::nullopt;
  std::ranges::sort(times_ms);
  const std::size_t middle = times_ms.size() / 2;
  const double median = times_ms.size() % 2 == 1
                            ? static_cast<double>(times_ms[middle])
                            : static_cast<double>(times_ms[middle - 1] + times_ms[middle]) / 2.0;
  return TimeSpread{times_ms.front(), median, times_ms.back()};
}

std::string repeat_summary(int runs, int failures, const std::optional<TimeSpread>& spread) {
  std::string line = "Summary: " + counted(runs, "run") + ", " + counted(failures, "failure");
  if (spread) {
    line += "; best " + seconds_text(static_cast<double>(spread->best_ms)) + " s, median " +
            seconds_text(spread->median_ms) + " s, worst " +
            seconds_text(static_cast<double>(spread->worst_ms)) + " s";
  }
  return line;
}

}  // namespace vardis::cli
