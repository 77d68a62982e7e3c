#pragma once
// The runs of a real stress test: each one a single-thread computation of pi
// pinned to its CPU, in a folder of its own under the stress test's folder so
// that runs on several CPUs at once do not share work files, verified against
// the known digits and, when wrong, against a good result of the same size
// kept from earlier in the test.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "stress/stress_test.h"

namespace vardis::stress {

// The position (from 1, counting digits after the point) of the first digit
// where two results differ; unset when they are equal or one cannot be read.
std::optional<std::int64_t> first_differing_digit(const std::filesystem::path& a, const std::filesystem::path& b);

// Why a stress test of these sizes, `concurrent` runs at a time (1 one CPU
// at a time, the CPU count all at once), cannot start in `directory`: a size
// whose run gets no work array from the memory budget (memory_refusal), or
// too little free disk for that many runs of the largest size beside the
// good result kept of each size (disk_space_refusal). Nothing when it fits.
std::optional<std::string> stress_refusal(const std::vector<int>& sizes, int concurrent,
                                          const std::filesystem::path& directory,
                                          std::optional<std::uint64_t> memory_bytes);

class PiRunner final : public StressRunner {
 public:
  // `stop` says whether the user asked to stop; `pin` pins the calling thread
  // to a CPU (throws on failure).
  PiRunner(std::filesystem::path directory, std::optional<std::uint64_t> memory_bytes, std::function<bool()> stop,
           std::function<void(int cpu)> pin);
  ~PiRunner() override;
  PiRunner(const PiRunner&) = delete;
  PiRunner& operator=(const PiRunner&) = delete;

  void enter(const StressCpu& cpu) override { pin_(cpu.cpu); }
  RunReport run(const StressCpu& cpu, int k, int run_number, bool inject_fault) override;
  bool stop_requested() const override { return stop_(); }

 private:
  std::filesystem::path run_directory(int cpu) const;
  std::filesystem::path good_result(int k) const;

  std::filesystem::path directory_;
  std::optional<std::uint64_t> memory_bytes_;
  std::function<bool()> stop_;
  std::function<void(int cpu)> pin_;
  std::mutex mutex_;
  std::map<int, bool> kept_;  // sizes with a good result kept
};

}  // namespace vardis::stress
