#pragma once
// The command line of vardis-cli, parsed without side effects so that it can
// be unit-tested and fuzzed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vardis::cli {

enum class Action { Run, ShowRecords, ShowHistory, Help, Version, Stress };

// --stress: single-thread runs pinned to CPUs, each verified.
struct StressOptions {
  std::vector<int> sizes;    // size exponents, taken in turn (empty with --resume)
  std::string cpus = "all";  // read against the CPUs this process may use when it runs
  std::chrono::seconds per_cpu{60};
  std::optional<int> rounds;  // unset: 1, or until --duration
  std::optional<std::chrono::seconds> duration;
  bool all_at_once = false;
  bool stop_on_error = false;
  std::optional<std::filesystem::path> log;     // unset: stress-log.jsonl in the directory
  std::optional<std::filesystem::path> resume;  // the log of a test to go on with
  std::optional<int> inject_fault_cpu;
};

struct Options {
  Action action = Action::Run;
  int k = 0;  // size exponent of the run (Action::Run only)
  std::filesystem::path directory = ".";
  // --user-data: work in the desktop program's data folder instead ($XDG_DATA_HOME/vardis).
  bool user_data = false;
  std::optional<std::uint64_t> memory_bytes;
  bool quiet = false;
  bool json = false;
  // --json-events: a JSON line on stdout for the start, every finished step and the result.
  bool json_events = false;
  // --repeat N: N runs in a row, one line each and a summary (unset: one plain run).
  std::optional<int> repeat;
  // --threads N|all: threads of the transforms and products; kAllCores for
  // every core the process may use. 1, the default, is the classic score.
  int threads = 1;
  static constexpr int kAllCores = 0;
  // --history [SIZE]: the runs of that size only (unset: of every size).
  std::optional<int> history_k;
  StressOptions stress;
  // --test-alter-result (not in the help): the driver alters the result before
  // it is written, so that the tests can see a wrong run reported.
  bool alter_result = false;
};

// What is wrong with a command line, as one short sentence without the program name.
struct UsageError {
  std::string message;
};

// args: the arguments after the program name.
std::variant<Options, UsageError> parse_args(std::span<const std::string_view> args);

// Plain bytes or a number with a K, M or G suffix (powers of 1024); nothing
// else, and nothing that overflows 64 bits.
std::optional<std::uint64_t> parse_memory(std::string_view text);

// A time: whole seconds, or a whole number with s, m or h; from 1 s to a year.
std::optional<std::chrono::seconds> parse_duration(std::string_view text);

// A whole number from 1 that fits an int, digits only.
std::optional<int> parse_count(std::string_view text);

std::string help_text();

}  // namespace vardis::cli
