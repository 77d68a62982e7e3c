#pragma once
// One computation of pi: from a size exponent to pi_data.txt.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "driver/verify.h"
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
  // Test hook: alters one word of pi before it is written, so that the
  // verification has something to catch.
  bool alter_result = false;
  // Test hook: the first three words of A, B and T after the set-up (step 0)
  // and after every step of the main loop.
  using LeadingWords = std::array<std::int32_t, 3>;
  std::function<void(int step, const LeadingWords& a, const LeadingWords& b, const LeadingWords& t)> on_step;
};

// What a run found and did, for the front ends' summaries.
struct RunSummary {
  std::uint64_t total_memory = 0;
  std::uint64_t available_memory = 0;
  std::uint64_t memory_budget = 0;       // what the work array may take
  std::uint64_t work_array_bytes = 0;    // (b + 5) * 8
  bool in_core = false;                  // every product fitted the work array
  int loops = 0;                         // Gauss-Legendre steps made
  std::string failure;                   // the message of a failed run, empty otherwise
  Verdict verdict = Verdict::Unchecked;  // pi_data.txt against the known digits of pi
  std::int64_t verified_digits = 0;      // how many digits the verdict covers
  int threads = 1;                       // threads the run computed on
};

inline constexpr int kRunDone = 0;
inline constexpr int kRunAbandoned = 1;

// Computes 2^k digits of pi (14 <= k <= 25) and writes <directory>/pi_data.txt.
// Progress lines go to host.append_log, timed from start_tick (tick_ms()) less
// host.paused_ms().
// The digits written are checked against the known digits of pi (summary->verdict).
// Returns kRunDone, or kRunAbandoned when the user stopped the run (the host's
// stop request), memory was short, a file operation failed or a numerical check
// failed; every failure but the stop has been shown with host.message_box.
// No work file is left behind either way, and an earlier pi_data.txt is only
// replaced by a complete new one.
int calculate_pi(int k, Host& host, std::int64_t start_tick, const RunOptions& options = {},
                 RunSummary* summary = nullptr);

}  // namespace vardis
