#pragma once
// What vardis-cli says about results rather than progress: a run's verdict
// and, with --repeat, the summary of the runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <map>

#include "driver/calculate_pi.h"
#include "records/history.h"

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

// The indices of the entries to show, newest (last in the file) first; only
// those of size exponent `k` when it is given.
std::vector<std::size_t> newest_first(const std::vector<HistoryEntry>& entries, std::optional<int> k);

// Text from a file as a terminal may show it: control characters (C0, DEL
// and C1) and the backslash written as \x1b and the like, so that nothing in
// a history field can move the cursor or change the terminal's settings.
std::string shown_text(std::string_view text);

// --history: a table of the `shown` entries, each line marked '*' for this
// machine's best time of its size, and a line that says so; or a line that
// says there is nothing to show.
std::string history_table(const std::vector<HistoryEntry>& entries, const std::vector<std::size_t>& shown,
                          const std::map<int, std::size_t>& best, const SystemInfo& machine);

}  // namespace vardis::cli
