#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "driver/progress.h"
#include "summary/sizes.h"

namespace vardis::cli {

namespace {

std::string counted(int count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// How the products of a run were made; nothing for a run that got no work array.
const char* products(const HistoryEntry& entry) {
  if (entry.work_array_bytes == 0) return "-";
  return entry.in_core ? "in core" : "out of core";
}

}  // namespace

std::string verdict_text(const RunSummary& summary, int k) {
  return verdict_line(summary.verdict, summary.verified_digits, digit_count(k));
}

std::optional<TimeSpread> spread_of(std::vector<std::int64_t> times_ms) {
  if (times_ms.empty()) return std::nullopt;
  std::ranges::sort(times_ms);
  const std::size_t middle = times_ms.size() / 2;
  const double median = times_ms.size() % 2 == 1 ? static_cast<double>(times_ms[middle])
                                                 : static_cast<double>(times_ms[middle - 1] + times_ms[middle]) / 2.0;
  return TimeSpread{times_ms.front(), median, times_ms.back()};
}

std::string repeat_summary(int runs, int failures, const std::optional<TimeSpread>& spread) {
  std::string line = "Summary: " + counted(runs, "run") + ", " + counted(failures, "failure");
  if (spread) {
    line += "; best " + seconds_text(static_cast<double>(spread->best_ms)) + " s, median " +
            seconds_text(spread->median_ms) + " s, worst " + seconds_text(static_cast<double>(spread->worst_ms)) + " s";
  }
  return line;
}

std::vector<std::size_t> newest_first(const std::vector<HistoryEntry>& entries, std::optional<int> k) {
  std::vector<std::size_t> shown;
  for (std::size_t i = entries.size(); i-- > 0;)
    if (!k || entries[i].k == *k) shown.push_back(i);
  return shown;
}

std::string history_table(const std::vector<HistoryEntry>& entries, const std::vector<std::size_t>& shown,
                          const std::map<int, std::size_t>& best, const SystemInfo& machine) {
  if (shown.empty()) return "No runs in " + std::string(kHistoryFileName) + ".\n";
  std::string table =
      "  Ended (UTC)           Size  Threads         Time  Outcome  Verdict    Products     Program     CPU\n";
  for (const std::size_t i : shown) {
    const HistoryEntry& entry = entries[i];
    const auto best_of_size = best.find(entry.k);
    const bool is_best = best_of_size != best.end() && best_of_size->second == i;
    std::string when = entry.time_utc;
    if (when.size() == 20 && when[10] == 'T') when = when.substr(0, 10) + " " + when.substr(11, 8);
    char line[512];
    std::snprintf(line, sizeof line, "%c %-20s %5s  %7d  %9s s  %-7s  %-9s  %-11s  %-10s  %s\n", is_best ? '*' : ' ',
                  when.c_str(), std::string(short_size_name(entry.k)).c_str(), entry.threads,
                  seconds_text(static_cast<double>(entry.elapsed_ms)).c_str(), entry.outcome.c_str(),
                  entry.verdict.c_str(), products(entry), entry.program.c_str(),
                  entry.system.same_machine(machine) ? "this machine" : entry.system.cpu_model.c_str());
    table += line;
  }
  if (!best.empty()) table += "* this machine's best time for its size\n";
  return table;
}

}  // namespace vardis::cli
