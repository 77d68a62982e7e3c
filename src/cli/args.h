#pragma once
// The command line of vardis-cli, parsed without side effects so that it can
// be unit-tested and fuzzed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vardis::cli {

enum class Action { Run, ShowRecords, ShowHistory, Help, Version };

struct Options {
  Action action = Action::Run;
  int k = 0;  // size exponent of the run (Action::Run only)
  std::filesystem::path directory = ".";
  // --user-data: work in the desktop program's data folder instead ($XDG_DATA_HOME/vardis).
  bool user_data = false;
  std::optional<std::uint64_t> memory_bytes;
  bool quiet = false;
  bool json = false;
  // --repeat N: N runs in a row, one line each and a summary (unset: one plain run).
  std::optional<int> repeat;
  // --threads N|all: threads of the transforms and products; kAllCores for
  // every core the process may use. 1, the default, is the classic score.
  int threads = 1;
  static constexpr int kAllCores = 0;
  // --history [SIZE]: the runs of that size only (unset: of every size).
  std::optional<int> history_k;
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

// A whole number from 1 that fits an int, digits only.
std::optional<int> parse_count(std::string_view text);

std::string help_text();

}  // namespace vardis::cli
