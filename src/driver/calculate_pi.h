#pragma once
// One computation of pi: from a size exponent to pi_data.txt.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "driver/verify.h"
#include "summary/run_summary.h"
#include "platform/host.h"

namespace vardis {

struct RunOptions {
  RunOptions() = default;
  RunOptions(std::filesystem::path where, std::optional<std::uint64_t> memory = std::nullopt)
      : directory(std::move(where)), memory_bytes(memory) {}

  // Where the work files and pi_data.txt go.
  std::filesystem::path directory = ".";
  // Taken as the machine's total and available physical memory, when set.
  std::optional<std::uint64_t> memory_bytes;
  // Threads of the transforms and spectrum products. One is the classic
  // single-thread score; the digits are the same bits with any count.
  int threads = 1;
};

// What may be done to a run from outside: see its steps (tests) and spoil its
// result (tests, and a stress test's self-test of its error path,
// --inject-fault). A plain run has none (the overload without them).
struct RunHooks {
  // Alters one word of pi before it is written, so that the verification
  // has something to catch.
  bool alter_result = false;
  // The first three words of A, B and T after the set-up (step 0) and after
  // every step of the main loop.
  using LeadingWords = std::array<std::int32_t, 3>;
  std::function<void(int step, const LeadingWords& a, const LeadingWords& b, const LeadingWords& t)> on_step;
};

// What a run of 2^k digits with these options takes, as planned before it
// starts. The work array is the largest the memory budget allows: in core
// when it holds the whole transform, out of core (chunk transforms in ix.dat
// and iy.dat) otherwise; 0 bytes when not even the smallest fits. disk_bytes
// is the most the run's files take at once in its directory: the seven work
// files at their largest, or, while pi_data.txt is written, A and the new
// result (an earlier pi_data.txt stays until the new one replaces it, and is
// not counted: its space is already taken).
struct RunNeeds {
  std::uint64_t memory_budget = 0;  // what the work array may take
  std::uint64_t work_array_bytes = 0;
  bool in_core = false;
  std::uint64_t disk_bytes = 0;
};
RunNeeds run_needs(int k, const RunOptions& options);

// The same figures without a machine: a run of 2^k digits in core, and one
// with the smallest work array any budget allows.
RunNeeds in_core_needs(int k);
RunNeeds smallest_needs(int k);

// Bytes of pi_data.txt for a run of 2^k digits.
std::uint64_t result_file_bytes(int k);

// Why a run of 2^k digits with these options could not even start: the
// memory budget holds no work array (the message calculate_pi would show,
// and, for a budget set by options.memory_bytes, the smallest value that
// works: "the smallest --memory that works is 17K"); nothing when one fits.
// For a front end that treats this as a setting to correct rather than a run
// that failed.
std::optional<std::string> memory_refusal(int k, const RunOptions& options);

// Why the run would not fit on the disk: the free space of its directory is
// less than RunNeeds::disk_bytes ("not enough disk space in DIR: a 64M run
// (its work files and pi_data.txt) needs 168 MiB (...), and 16.0 MiB (...)
// is free there; ..."). Nothing when it fits, or when the free space cannot
// be told (the run then says what is wrong with the directory).
std::optional<std::string> disk_refusal(int k, const RunOptions& options);

// The same for any files: `needed` bytes in `directory` for `purpose` ("a 64M
// run (its work files and pi_data.txt)").
std::optional<std::string> disk_space_refusal(const std::filesystem::path& directory, std::uint64_t needed,
                                              const std::string& purpose);

// memory_refusal, then disk_refusal: what a front end checks before a run.
std::optional<std::string> start_refusal(int k, const RunOptions& options);

inline constexpr int kRunDone = 0;
inline constexpr int kRunAbandoned = 1;

// Computes 2^k digits of pi (kMinSizeExponent <= k <= kMaxSizeExponent) and
// writes <directory>/pi_data.txt.
// Progress lines go to host.append_log, timed from start_tick (tick_ms()) less
// host.paused_ms().
// The digits written are checked against the known digits of pi (summary->verdict).
// Returns kRunDone, or kRunAbandoned when the user stopped the run (the host's
// stop request), memory or disk space was short (checked before any file is
// created: disk_refusal), a file operation failed or a numerical check
// failed; every failure but the stop has been shown with host.message_box.
// No work file is left behind either way, and an earlier pi_data.txt is only
// replaced by a complete new one.
int calculate_pi(int k, Host& host, std::int64_t start_tick, const RunOptions& options = {},
                 RunSummary* summary = nullptr);
// The same run with hooks.
int calculate_pi(int k, Host& host, std::int64_t start_tick, const RunOptions& options, RunSummary* summary,
                 const RunHooks& hooks);

}  // namespace vardis
