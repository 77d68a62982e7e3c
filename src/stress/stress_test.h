#pragma once
// A stress test: single-thread runs of pi pinned to one logical CPU at a time
// (a cycle) or to every CPU at once, each run's digits verified, and a verdict
// that names the CPU that made an error. The runs themselves, the clock and
// whoever watches are given by the caller, so the schedule can be tested
// without computing anything.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/parallel.h"

namespace vardis::stress {

// A logical CPU and where it sits.
using StressCpu = CpuInfo;

enum class RunVerdict { Verified, Wrong, Failed, Stopped };

// What one pinned run came to.
struct RunReport {
  RunVerdict verdict = RunVerdict::Failed;
  std::int64_t elapsed_ms = 0;
  // Wrong digits: the position (from 1, after the point) of the first digit
  // that differs from a good result of the same size made earlier in the
  // same stress test; unset when there was none to compare with.
  std::optional<std::int64_t> first_wrong_digit;
  std::string message;  // why a run failed
};

// The first error of a CPU.
struct FirstError {
  int run = 0;  // the CPU's run number, from 1
  int k = 0;    // size exponent
  std::int64_t elapsed_ms = 0;
  std::optional<std::int64_t> first_wrong_digit;
  bool crashed = false;  // the machine stopped during the run (found on resuming)
};

struct CpuTally {
  StressCpu cpu;
  int runs = 0;      // runs that ended (verified, wrong or failed)
  int errors = 0;    // runs with wrong digits, and a crash during a run
  int failures = 0;  // runs that failed for another reason (a full disk, say)
  std::optional<FirstError> first_error;
};

struct StressPlan {
  std::vector<StressCpu> cpus;
  std::vector<int> sizes;  // size exponents, taken in turn
  std::chrono::milliseconds per_cpu{std::chrono::seconds(60)};
  int rounds = 1;
  // When set, the cycle goes round until this much time has passed, instead
  // of `rounds` times; all at once, every CPU runs this long.
  std::optional<std::chrono::milliseconds> duration;
  bool all_at_once = false;
  bool stop_on_error = false;
  std::optional<int> inject_fault_cpu;  // runs on this CPU get one digit changed
};

// Where a stopped stress test resumes (from its log).
struct ResumePoint {
  std::vector<CpuTally> tallies;  // one per CPU of the plan, in its order
  int round = 0;                  // the round and CPU index to start at
  std::size_t cpu_index = 0;
  std::int64_t elapsed_ms = 0;  // time the earlier part took
};

// Whoever watches: the log file, the terminal, the window's grid. Called on
// the thread of the run (several at once in all-at-once mode).
class StressEvents {
 public:
  virtual ~StressEvents() = default;
  virtual void run_started(const StressCpu& cpu, int k, int run, int round) = 0;
  virtual void run_ended(const StressCpu& cpu, int k, int run, const RunReport& report) = 0;
};

// Does the runs. Its calls come from one thread per CPU in all-at-once mode.
class StressRunner {
 public:
  virtual ~StressRunner() = default;
  // Moves the calling thread onto the CPU, before its run is announced; a
  // failure throws and fails the run.
  virtual void enter(const StressCpu& cpu) = 0;
  virtual RunReport run(const StressCpu& cpu, int k, int run_number, bool inject_fault) = 0;
  virtual bool stop_requested() const = 0;
};

struct StressResult {
  std::vector<CpuTally> cpus;
  bool stopped = false;

  bool any_errors() const;
  bool any_failures() const;
  // 0 every run verified, 3 wrong digits on some CPU, 1 a run failed for
  // another reason; a stopped test gives 128 + stop_signal.
  int exit_status(int stop_signal) const;
};

using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic

StressResult run_stress(const StressPlan& plan, StressRunner& runner, StressEvents& events, const Clock& now_ms,
                        const ResumePoint* resume = nullptr);

// The verdict, one line per CPU: "CPU 3 (core 1): 14 runs, 1 error: first
// wrong digit 524289, run 6, 1M, 0.41 s into the run". The package is named
// only where the CPUs sit in more than one.
std::string verdict_table(const StressResult& result);

}  // namespace vardis::stress
