#pragma once
// The run history "history.jsonl": one JSON object per line for every run that
// ended (done, wrong digits, failed or stopped), with the machine it ran on.
// Appended by both front ends, read by `vardis-cli --history` and the window's
// History view.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "summary/run_summary.h"
#include "platform/machine.h"

namespace vardis {

inline constexpr std::string_view kHistoryFileName = "history.jsonl";

// How a run ended, and what the check of its digits said.
inline constexpr std::string_view kOutcomeDone = "done";
inline constexpr std::string_view kOutcomeFailed = "failed";
inline constexpr std::string_view kOutcomeStopped = "stopped";
inline constexpr std::string_view kVerdictVerified = "verified";
inline constexpr std::string_view kVerdictWrong = "wrong";
inline constexpr std::string_view kVerdictUnchecked = "unchecked";

// kVerdict... of a run's verdict.
std::string_view verdict_name(Verdict verdict);

struct HistoryEntry {
  std::string time_utc;  // when the run ended: "2026-12-12T20:18:43Z"
  int k = 0;             // size exponent; the line holds the size name and the digit count
  int threads = 1;
  std::int64_t elapsed_ms = 0;  // computing time, pauses for questions left out
  std::string outcome;          // kOutcome...
  std::string verdict;          // kVerdict...
  bool in_core = false;
  std::uint64_t work_array_bytes = 0;
  std::uint64_t memory_budget_bytes = 0;
  std::string program;  // "vardis" or "vardis-cli"
  std::string message;  // why a failed run failed, empty otherwise
  SystemInfo system;

  // A finished run whose digits are those of pi: the only kind whose time counts.
  bool verified() const { return outcome == kOutcomeDone && verdict == kVerdictVerified; }
};

// The current time as time_utc: ISO 8601 in UTC, to the second.
std::string utc_now_text();

// The entry of a run of 2^k digits that has just ended with `outcome`
// (kOutcome...), stamped with the current time.
HistoryEntry entry_of_run(int k, std::string_view outcome, std::int64_t elapsed_ms, const RunSummary& summary,
                          std::string_view program, const SystemInfo& system);

// The machine's details as a JSON object: cpu_model, cores, memory_bytes, os,
// kernel, version, build (the `system` block of the terminal's --json).
nlohmann::ordered_json system_json(const SystemInfo& system);

// The entry as a JSON object (the system's details among its members), and as
// one line of it with its line feed.
nlohmann::ordered_json entry_json(const HistoryEntry& entry);
std::string history_line(const HistoryEntry& entry);

// Appends the entry's line (platform append_line). Throws FileError.
void append_history(const std::filesystem::path& path, const HistoryEntry& entry);

// The longest line a reader takes: a line of this program is well under a
// kilobyte, and a longer one is damaged whatever it holds.
inline constexpr std::size_t kMaxHistoryLineBytes = 64 * 1024;

// The entries of a history file's text, oldest first. A line that is not a
// whole entry (damaged, longer than line_cap, or cut off by a crash in the
// middle of a write) is skipped, and a warning names it: "history.jsonl line 3
// is damaged; skipped". After a hundred such warnings, one more counts the rest.
// A stress test's line ("mode": "stress", its per-CPU verdict) is not a run:
// readers count it and leave it out of the runs.
inline constexpr std::string_view kModeStress = "stress";

struct History {
  std::vector<HistoryEntry> entries;
  std::vector<std::string> warnings;
  std::size_t stress_tests = 0;  // stress-test lines, not among the entries
};
History parse_history(std::string_view text, std::size_t line_cap = kMaxHistoryLineBytes);

// Reads the file a piece at a time (memory bounded by line_cap and the
// entries kept, not by the file's size); a missing file is an empty history,
// one that cannot be read gives a warning and no entries.
History read_history(const std::filesystem::path& path, std::size_t line_cap = kMaxHistoryLineBytes);

// For each size, the index of the fastest verified run made on `machine`.
std::map<int, std::size_t> best_runs(const std::vector<HistoryEntry>& entries, const SystemInfo& machine);

// What a run of 2^k digits on `threads` threads can expect to take on
// `machine`: the median of the last kExpectedFrom verified such runs; unset
// when there is none.
inline constexpr std::size_t kExpectedFrom = 5;
std::optional<std::int64_t> expected_run_ms(const std::vector<HistoryEntry>& entries, int k, int threads,
                                            const SystemInfo& machine);

// The entries as CSV (RFC 4180, a header line, CR LF line ends), in the given order.
std::string history_csv(const std::vector<HistoryEntry>& entries);

}  // namespace vardis
