/*
 * Drives a stress test. run_stress builds a Schedule that holds one tally per CPU, then either
 * cycles through the CPUs one after another or starts a thread per CPU. Every run goes through
 * Schedule::run_on, which asks the runner to enter the CPU, reports the start and end to the
 * watcher, and updates the tally under a mutex. The tallies and the stop flags are the state all
 * threads share, and the lock is released while a run computes so runs on different CPUs overlap.
 * StressResult turns the tallies into an exit status, and verdict_table turns them into text.
 */
#include "stress/stress_test.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "summary/sizes.h"

namespace vardis::stress {

namespace {

// The shared state of one stress test; the tallies are guarded by a mutex
// because all-at-once runs end on their own threads.
class Schedule {
 public:
  // On resume the tallies and the time already spent come from the log, so counts and the duration
  // continue rather than restart; otherwise each CPU starts at zero runs. start_ms_ is read last,
  // so the clock counts from construction.
  Schedule(const StressPlan& plan, StressRunner& runner, StressEvents& events, const Clock& now_ms,
           const ResumePoint* resume)
      : plan_(plan), runner_(runner), events_(events), now_ms_(now_ms) {
    if (resume != nullptr) {
      tallies_ = resume->tallies;
      earlier_ms_ = resume->elapsed_ms;
    } else {
      for (const StressCpu& cpu : plan.cpus) tallies_.push_back(CpuTally{cpu, 0, 0, 0, std::nullopt});
    }
    start_ms_ = now_ms_();
  }

  // One run on the CPU at `index`; false when the test is to end or this CPU is done for.
  bool run_on(std::size_t index, int round) {
    const StressCpu& cpu = plan_.cpus[index];
    int run_number = 0;
    int k = 0;
    {
      // The run number and size are read under the lock because all-at-once threads update
      // tallies. The size cycles with the count of ended runs: with sizes {16, 20} a CPU's runs
      // take 16, 20, 16, and so on.
      const std::lock_guard lock(mutex_);
      const CpuTally& tally = tallies_[index];
      run_number = tally.runs + 1;
      k = plan_.sizes[static_cast<std::size_t>(tally.runs) % plan_.sizes.size()];
    }
    RunReport report;
    // If entering the CPU throws, the report keeps its default Failed verdict with the error text,
    // and the run is still announced and ended, so watchers and the log see a failed run.
    bool entered = true;
    try {
      runner_.enter(cpu);
    } catch (const std::runtime_error& error) {
      report.message = error.what();
      entered = false;
    }
    events_.run_started(cpu, k, run_number, round);
    if (entered) report = runner_.run(cpu, k, run_number, plan_.inject_fault_cpu == cpu.cpu);
    events_.run_ended(cpu, k, run_number, report);

    // The lock is taken again only after run_ended, so the run and both watcher callbacks proceed
    // without holding it.
    const std::lock_guard lock(mutex_);
    CpuTally& tally = tallies_[index];
    switch (report.verdict) {
      // A stopped run is not added to runs; stopped_ ends the whole test.
      case RunVerdict::Stopped:
        stopped_ = true;
        return false;
      case RunVerdict::Verified:
        ++tally.runs;
        // over() is called rather than over_locked() because the mutex is already held here and
        // std::mutex is not recursive.
        return !over();
      case RunVerdict::Failed:
        ++tally.runs;
        ++tally.failures;
        if (plan_.stop_on_error) ended_ = true;
        return false;  // what failed (a full disk, say) would fail again at once: on to the next CPU
      case RunVerdict::Wrong:
        ++tally.runs;
        ++tally.errors;
        // Only a CPU's first wrong run is kept; later ones just raise errors. crashed is false
        // because this run came to an end.
        if (!tally.first_error)
          tally.first_error = FirstError{run_number, k, report.elapsed_ms, report.first_wrong_digit, false};
        if (plan_.stop_on_error) ended_ = true;
        return false;  // this CPU is skipped from now on
    }
    return false;
  }

  // Only wrong digits mark a CPU as failing; a CPU whose run merely failed is tried again in the
  // next round.
  bool failing(std::size_t index) {
    const std::lock_guard lock(mutex_);
    return tallies_[index].errors > 0;
  }
  // Reads the flags without locking; callers outside run_on use over_locked.
  bool over() const { return stopped_ || ended_ || runner_.stop_requested() || out_of_time(); }
  bool over_locked() {
    const std::lock_guard lock(mutex_);
    return over();
  }
  // A resumed test that had spent 30000 ms, started at clock 1000 and read now at 6000, gives
  // 35000 ms, so the duration limit covers both parts.
  std::int64_t elapsed_ms() const { return earlier_ms_ + now_ms_() - start_ms_; }
  bool out_of_time() const { return plan_.duration && elapsed_ms() >= plan_.duration->count(); }

  StressResult result() {
    const std::lock_guard lock(mutex_);
    return StressResult{tallies_, stopped_ || runner_.stop_requested()};
  }

  const StressPlan& plan() const { return plan_; }
  std::int64_t now() const { return now_ms_(); }

 private:
  const StressPlan& plan_;
  StressRunner& runner_;
  StressEvents& events_;
  const Clock& now_ms_;
  std::vector<CpuTally> tallies_;
  std::int64_t start_ms_ = 0;
  std::int64_t earlier_ms_ = 0;
  bool stopped_ = false;
  bool ended_ = false;  // --stop-on-error
  std::mutex mutex_;
};

// Runs on one CPU, back to back, for `how_long` (at least one run).
void keep_running(Schedule& schedule, std::size_t index, int round, std::int64_t how_long_ms) {
  // The clock is checked only after each run, so the last run may end past how_long_ms: a 60000 ms
  // slot with 25000 ms runs gets three runs.
  const std::int64_t start = schedule.now();
  while (schedule.run_on(index, round)) {
    if (schedule.now() - start >= how_long_ms) break;
  }
}

void cycle(Schedule& schedule, const ResumePoint* resume) {
  const StressPlan& plan = schedule.plan();
  // With a duration the round limit is int's maximum, and the test ends through over() when the
  // time is up.
  const int rounds = plan.duration ? std::numeric_limits<int>::max() : plan.rounds;
  // A resume starts mid-round at its CPU index; first is reset to 0 after that round so later
  // rounds begin at the first CPU.
  int round = resume != nullptr ? resume->round : 0;
  std::size_t first = resume != nullptr ? resume->cpu_index : 0;
  for (; round < rounds; ++round, first = 0) {
    bool any_ran = false;
    for (std::size_t index = first; index < plan.cpus.size(); ++index) {
      if (schedule.over_locked()) return;
      if (schedule.failing(index)) continue;
      any_ran = true;
      // round + 1 gives watchers round numbers from 1.
      keep_running(schedule, index, round + 1, plan.per_cpu.count());
    }
    // Only a full round in which no CPU ran shows every CPU failing; a resumed partial round may
    // just have had no live CPUs past its start index. Without this a duration test with all CPUs
    // failing would loop through empty rounds.
    if (!any_ran && first == 0) return;  // every CPU has failed
  }
}

void all_at_once(Schedule& schedule) {
  const StressPlan& plan = schedule.plan();
  // Without a duration each thread gets the cycle's total time, per_cpu times rounds: 60 s and 3
  // rounds give 180000 ms.
  const std::int64_t how_long = plan.duration ? plan.duration->count() : plan.per_cpu.count() * plan.rounds;
  // Each jthread joins when the vector is destroyed on return, so all runs have ended before the
  // result is read and the captured schedule reference stays valid.
  std::vector<std::jthread> threads;
  for (std::size_t index = 0; index < plan.cpus.size(); ++index) {
    if (schedule.failing(index)) continue;
    threads.emplace_back([&schedule, index, how_long] { keep_running(schedule, index, 1, how_long); });
  }
}

std::string seconds_text(std::int64_t ms) {
  char text[32];
  // 410 ms gives "0.41".
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(ms) / 1000.0);
  return text;
}

// 1 gives "1 run", 14 gives "14 runs".
std::string plural(int count, const char* word) { return std::to_string(count) + " " + word + (count == 1 ? "" : "s"); }

}  // namespace

bool StressResult::any_errors() const {
  return std::ranges::any_of(cpus, [](const CpuTally& tally) { return tally.errors > 0; });
}

bool StressResult::any_failures() const {
  return std::ranges::any_of(cpus, [](const CpuTally& tally) { return tally.failures > 0; });
}

int StressResult::exit_status(int stop_signal) const {
  // A stop outranks every verdict: signal 2 gives 130. Wrong digits then outrank failed runs.
  if (stopped) return 128 + stop_signal;
  if (any_errors()) return 3;
  return any_failures() ? 1 : 0;
}

StressResult run_stress(const StressPlan& plan, StressRunner& runner, StressEvents& events, const Clock& now_ms,
                        const ResumePoint* resume) {
  Schedule schedule(plan, runner, events, now_ms, resume);
  // Without CPUs or sizes nothing runs and the result is the starting tallies; the check also
  // keeps run_on from taking a size modulo zero.
  if (!plan.cpus.empty() && !plan.sizes.empty()) {
    if (plan.all_at_once)
      all_at_once(schedule);
    else
      cycle(schedule, resume);
  }
  return schedule.result();
}

std::string verdict_table(const StressResult& result) {
  // On an empty result any_of never calls the lambda, so front() is not reached.
  const bool packages = std::ranges::any_of(
      result.cpus, [&](const CpuTally& tally) { return tally.cpu.package != result.cpus.front().cpu.package; });
  std::string table;
  for (const CpuTally& tally : result.cpus) {
    std::string line = "CPU " + std::to_string(tally.cpu.cpu) + " (core " + std::to_string(tally.cpu.core);
    if (packages) line += ", package " + std::to_string(tally.cpu.package);
    line += "): " + plural(tally.runs, "run") + ", ";
    if (tally.errors == 0) {
      line += "no errors";
    } else {
      line += plural(tally.errors, "error") + ": ";
      // Reached only when errors is above zero; run_on sets first_error at the first wrong run.
      const FirstError& error = *tally.first_error;
      const std::string size(short_size_name(error.k));
      // A crash found on resuming has no wrong digit or time to show.
      if (error.crashed) {
        line += "the machine stopped during run " + std::to_string(error.run) + ", " + size;
      } else {
        // Without a first wrong digit there was no earlier good result of that size to compare
        // with.
        line += error.first_wrong_digit ? "first wrong digit " + std::to_string(*error.first_wrong_digit)
                                        : std::string("the digits differ from the known digest");
        line += ", run " + std::to_string(error.run) + ", " + size + ", " + seconds_text(error.elapsed_ms) +
                " s into the run";
      }
    }
    if (tally.failures > 0) line += "; " + plural(tally.failures, "failed run");
    table += line + "\n";
  }
  return table;
}

}  // namespace vardis::stress
