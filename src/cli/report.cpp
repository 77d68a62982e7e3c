/*
 * Turns run results and the history file into the text vardis-cli prints: a run's verdict line,
 * the --repeat summary with best, median and worst times, and the --history table. newest_first
 * picks the indices the table lists, and history_table checks each one against the per-size best
 * map, so only the entry whose index is stored there gets the '*'. Every free-text field read from
 * the history file passes through shown_text before it reaches the terminal.
 */
#include "cli/report.h"

#include <algorithm>
#include <cstdio>

#include "driver/progress.h"
#include "summary/sizes.h"

namespace vardis::cli {

namespace {

// Adds a plural s for any count but 1: counted(1, "run") gives "1 run", counted(0, "failure")
// gives "0 failures".
std::string counted(int count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// How the products of a run were made; nothing for a run that got no work array.
const char* products(const HistoryEntry& entry) {
  // A zero-byte work array means the run never reached its products, so neither in core nor out of
  // core applies.
  if (entry.work_array_bytes == 0) return "-";
  return entry.in_core ? "in core" : "out of core";
}

// Text at least |width| bytes wide: filled with spaces on the left, or on the
// right for a negative width (printf's "%5s" and "%-5s").
std::string padded(std::string_view text, int width) {
  // For width -7 and "done" the fill is 7 and the result is "done" followed by three spaces; text
  // at least as long as the fill comes back whole, never cut.
  const std::size_t fill = static_cast<std::size_t>(width < 0 ? -width : width);
  if (text.size() >= fill) return std::string(text);
  const std::string spaces(fill - text.size(), ' ');
  return width < 0 ? std::string(text) + spaces : spaces + std::string(text);
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The C1 controls (U+0080 to U+009F) are two bytes in UTF-8, the first 0xC2.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80;
    // Bytes from 0x80 up pass unchanged unless they start a C1 pair, so other UTF-8 text stays
    // readable.
    if (byte >= 0x20 && byte != 0x7F && byte != '\\' && !c1) {
      shown += static_cast<char>(byte);
      continue;
    }
    // A C1 pair is escaped byte by byte, 0xC2 0x9B becoming \xc2\x9b, and i then skips the second
    // byte.
    const std::size_t width = c1 ? 2 : 1;
    for (std::size_t j = i; j < i + width; ++j) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[j]));
      shown += escaped;
    }
    i += width - 1;
  }
  return shown;
}

std::string verdict_text(const RunSummary& summary, int k) {
  return verdict_line(summary.verdict, summary.verified_digits, digit_count(k));
}

std::optional<TimeSpread> spread_of(std::vector<std::int64_t> times_ms) {
  if (times_ms.empty()) return std::nullopt;
  std::ranges::sort(times_ms);
  // The vector is a copy, so sorting it leaves the caller's order alone. For {5, 1, 3, 9}, sorted
  // to {1, 3, 5, 9}, middle is 2 and the median is (3 + 5) / 2 = 4; for an odd count it is the
  // middle time itself.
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
  // Counting down with i-- > 0 visits size-1 to 0 without the unsigned index wrapping below zero.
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
    // Only the entry whose index is stored for its size is starred, so among equal best times just
    // one line gets the mark.
    const bool is_best = best_of_size != best.end() && best_of_size->second == i;
    std::string when = entry.time_utc;
    // A 20-character stamp with 'T' at index 10 becomes its date, a space and hh:mm:ss, dropping
    // the 'T' and the last character; any other text is shown as it is.
    if (when.size() == 20 && when[10] == 'T') when = when.substr(0, 10) + " " + when.substr(11, 8);
    table += is_best ? "* " : "  ";
    table += padded(shown_text(when), -20) + " " + padded(short_size_name(entry.k), 5) + "  " +
             padded(std::to_string(entry.threads), 7) + "  " +
             padded(seconds_text(static_cast<double>(entry.elapsed_ms)), 9) + " s  " +
             padded(shown_text(entry.outcome), -7) + "  " + padded(shown_text(entry.verdict), -9) + "  " +
             padded(products(entry), -11) + "  " + padded(shown_text(entry.program), -10) + "  " +
             (entry.system.same_machine(machine) ? std::string("this machine") : shown_text(entry.system.cpu_model)) +
             "\n";
  }
  // The footnote follows from best being non-empty, not from a star on any of the shown lines.
  if (!best.empty()) table += "* this machine's best time for its size\n";
  return table;
}

}  // namespace vardis::cli
