// The stress schedule with a scripted runner and a clock that only moves
// when a run "takes" time, so nothing here depends on the machine's speed.

#include "stress/stress_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <variant>

#include "stress/cpu_list.h"
#include "stress/pi_runner.h"
#include "tmpfs_dir.h"

namespace vardis::stress {
namespace {

using namespace std::chrono_literals;

// One parse_cpu_list case: the text, the CPUs the process may use, and either the expected CPUs
// or, when cpus is empty, the exact refusal message.
struct CpuListCase {
  const char* text;
  std::vector<int> allowed;
  std::vector<int> cpus;  // empty: refused
  const char* message = "";
};

class CpuListTest : public ::testing::TestWithParam<CpuListCase> {};

TEST_P(CpuListTest, ParsesOrRefuses) {
  const CpuListCase& c = GetParam();
  const auto parsed = parse_cpu_list(c.text, c.allowed);
  if (c.cpus.empty()) {
    ASSERT_TRUE(std::holds_alternative<CpuListError>(parsed)) << c.text;
    EXPECT_EQ(std::get<CpuListError>(parsed).message, c.message);
  } else {
    // GoogleTest evaluates the streamed message only on failure, so std::get<CpuListError> runs
    // only when the parse returned an error.
    ASSERT_TRUE(std::holds_alternative<std::vector<int>>(parsed)) << std::get<CpuListError>(parsed).message;
    EXPECT_EQ(std::get<std::vector<int>>(parsed), c.cpus);
  }
}

const std::vector<int> kEight = {0, 1, 2, 3, 4, 5, 6, 7};

// "all" gives the allowed CPUs sorted, in any letter case, and repeats collapse into one sorted
// list. A trailing comma, a descending range, a negative number or a letter is refused. A CPU
// outside the allowed set is named, with that set written back as ranges.
INSTANTIATE_TEST_SUITE_P(
    Lists, CpuListTest,
    ::testing::Values(CpuListCase{"all", {3, 1}, {1, 3}}, CpuListCase{"ALL", {0}, {0}},
                      CpuListCase{"0-3,6", kEight, {0, 1, 2, 3, 6}}, CpuListCase{"5,1,1,0-1", kEight, {0, 1, 5}},
                      CpuListCase{"7", kEight, {7}}, CpuListCase{"", kEight, {}, "an empty CPU list"},
                      CpuListCase{"1,", kEight, {}, "bad CPU list '1,' (CPU numbers and ranges such as 0-3,6)"},
                      CpuListCase{"3-1", kEight, {}, "bad CPU list '3-1' (CPU numbers and ranges such as 0-3,6)"},
                      CpuListCase{"-1", kEight, {}, "bad CPU list '-1' (CPU numbers and ranges such as 0-3,6)"},
                      CpuListCase{"a", kEight, {}, "bad CPU list 'a' (CPU numbers and ranges such as 0-3,6)"},
                      CpuListCase{
                          "0-2", {0, 1, 4, 5, 6}, {}, "CPU 2 is not one this process may use (allowed: 0-1,4-6)"}));

// What each run of the script comes to, by CPU; unscripted runs are verified.
struct Script {
  std::map<std::pair<int, int>, RunVerdict> verdicts;  // (cpu, run) -> verdict
  // Each run moves the clock on by this much and reports it as its elapsed time.
  std::int64_t run_ms = 1000;
  int unreachable_cpu = -1;  // enter() fails for this one
};

// Runs nothing: each run() records its CPU and size, advances a private clock by run_ms and
// returns the scripted verdict, so timing depends on the script alone.
class ScriptedRunner final : public StressRunner {
 public:
  explicit ScriptedRunner(Script script) : script_(std::move(script)) {}
  void enter(const StressCpu& cpu) override {
    // Throws only for the scripted CPU; the tests below count this as a failed run that ends the
    // turn.
    if (cpu.cpu == script_.unreachable_cpu) throw std::runtime_error("cannot pin a run to CPU 1: Invalid argument");
  }
  RunReport run(const StressCpu& cpu, int k, int run_number, bool inject_fault) override {
    // Guards order and now_ when runs for several CPUs arrive at once, as in all-at-once mode.
    const std::lock_guard lock(mutex_);
    order.push_back({cpu.cpu, k});
    now_ += script_.run_ms;
    RunReport report;
    report.elapsed_ms = script_.run_ms;
    const auto found = script_.verdicts.find({cpu.cpu, run_number});
    report.verdict = found != script_.verdicts.end() ? found->second : RunVerdict::Verified;
    // An injected fault overrides the script, and every Wrong report carries the same digit, which
    // verdict_table prints.
    if (inject_fault) report.verdict = RunVerdict::Wrong;
    if (report.verdict == RunVerdict::Wrong) report.first_wrong_digit = 524289;
    // A Stopped run sets the flag, so stop_requested() answers true from then on.
    if (report.verdict == RunVerdict::Stopped) stop_ = true;
    return report;
  }
  bool stop_requested() const override { return stop_; }
  std::int64_t now() {
    const std::lock_guard lock(mutex_);
    return now_;
  }

  std::vector<std::pair<int, int>> order;  // (cpu, k) of every run

 private:
  Script script_;
  std::mutex mutex_;
  std::int64_t now_ = 0;
  std::atomic<bool> stop_ = false;
};

// Counts both callbacks so stress() can check that every started run was also ended, whatever its
// verdict.
class CountingEvents final : public StressEvents {
 public:
  void run_started(const StressCpu&, int, int, int) override { ++started; }
  void run_ended(const StressCpu&, int, int, const RunReport&) override { ++ended; }
  std::atomic<int> started = 0;
  std::atomic<int> ended = 0;
};

// A 3 s turn with the default 1000 ms runs gives three runs per CPU per round.
StressPlan two_cpus() {
  StressPlan plan;
  plan.cpus = {{0, 0, 0}, {1, 1, 0}};
  plan.sizes = {16, 22};
  plan.per_cpu = 3s;
  return plan;
}

StressResult stress(const StressPlan& plan, ScriptedRunner& runner, const ResumePoint* resume = nullptr) {
  CountingEvents events;
  // The clock passed to run_stress is the runner's, so time passes only as runs are made.
  const StressResult result = run_stress(
      plan, runner, events, [&runner] { return runner.now(); }, resume);
  EXPECT_EQ(events.started, events.ended);
  return result;
}

TEST(StressCycle, RunsEachCpuForItsTimeWithTheSizesInTurn) {
  ScriptedRunner runner({});
  StressPlan plan = two_cpus();
  plan.rounds = 2;
  const StressResult result = stress(plan, runner);
  // Turns alternate sizes 16, 22, 16; in round 2 each CPU starts one size on, at 22, for six runs
  // each.
  const std::vector<std::pair<int, int>> expected = {{0, 16}, {0, 22}, {0, 16}, {1, 16}, {1, 22}, {1, 16},
                                                     {0, 22}, {0, 16}, {0, 22}, {1, 22}, {1, 16}, {1, 22}};
  EXPECT_EQ(runner.order, expected);
  EXPECT_EQ(result.exit_status(0), 0);
  EXPECT_EQ(verdict_table(result), "CPU 0 (core 0): 6 runs, no errors\nCPU 1 (core 1): 6 runs, no errors\n");
}

TEST(StressCycle, AFaultyCpuIsNamedAndSkippedWhileTheOthersGoOn) {
  ScriptedRunner runner({});
  StressPlan plan = two_cpus();
  plan.rounds = 2;
  plan.inject_fault_cpu = 1;
  const StressResult result = stress(plan, runner);
  // CPU 1's first run is made Wrong, so it runs no more in either round, while CPU 0 makes all
  // six. Wrong digits give exit status 3, and the line shows the digit, run 1, 64K and 1000 ms as
  // 1.00 s.
  EXPECT_EQ(result.cpus[0].runs, 6);
  EXPECT_EQ(result.cpus[1].runs, 1);
  EXPECT_EQ(result.exit_status(0), 3);
  EXPECT_EQ(verdict_table(result),
            "CPU 0 (core 0): 6 runs, no errors\n"
            "CPU 1 (core 1): 1 run, 1 error: first wrong digit 524289, run 1, 64K, 1.00 s into the run\n");
}

TEST(StressCycle, StopOnErrorEndsTheTestAtTheFirstError) {
  ScriptedRunner runner({{{{0, 2}, RunVerdict::Wrong}}});
  StressPlan plan = two_cpus();
  plan.stop_on_error = true;
  const StressResult result = stress(plan, runner);
  // CPU 0's second run is Wrong, and with stop_on_error nothing runs after it, so CPU 1 never
  // starts.
  EXPECT_EQ(runner.order.size(), 2u);
  EXPECT_EQ(result.cpus[1].runs, 0);
  EXPECT_EQ(result.exit_status(0), 3);
}

TEST(StressCycle, AFailedRunEndsTheCpusTurnButNotItsNext) {
  ScriptedRunner runner({{{{1, 1}, RunVerdict::Failed}}});
  StressPlan plan = two_cpus();
  plan.rounds = 2;
  const StressResult result = stress(plan, runner);
  // The failed run ends CPU 1's first turn but still counts as a run. One run in round 1 plus
  // three in round 2 makes four, with one failure, no errors and exit status 1.
  EXPECT_EQ(result.cpus[1].runs, 4);
  EXPECT_EQ(result.cpus[1].failures, 1);
  EXPECT_EQ(result.exit_status(0), 1);
  // The first 34 characters are CPU 0's line and its line feed, so only CPU 1's line is compared.
  EXPECT_EQ(verdict_table(result).substr(34), "CPU 1 (core 1): 4 runs, no errors; 1 failed run\n");
}

TEST(StressCycle, ACpuThatCannotBeEnteredFailsItsRunsWithTheReason) {
  // The braces fill verdicts, run_ms and unreachable_cpu in that order, making CPU 1 unreachable.
  ScriptedRunner runner({{}, 1000, 1});
  StressPlan plan = two_cpus();
  plan.rounds = 2;
  const StressResult result = stress(plan, runner);
  EXPECT_EQ(result.cpus[0].runs, 6);
  EXPECT_EQ(result.cpus[1].runs, 2);  // one try in each round
  EXPECT_EQ(result.cpus[1].failures, 2);
  EXPECT_EQ(result.exit_status(0), 1);
}

TEST(StressCycle, AStopEndsEverythingAndSaysSo) {
  // CPU 0's second run is Stopped: the result is marked stopped, that run is not counted, and
  // exit_status gives 128 plus the signal number it is passed.
  ScriptedRunner runner({{{{0, 2}, RunVerdict::Stopped}}});
  const StressResult result = stress(two_cpus(), runner);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.cpus[0].runs, 1);
  EXPECT_EQ(result.exit_status(2), 130);
  EXPECT_EQ(result.exit_status(15), 143);
}

TEST(StressCycle, ADurationEndsTheRoundsByTime) {
  ScriptedRunner runner({});
  StressPlan plan = two_cpus();
  // The time is checked between runs, so the test ends inside CPU 0's second turn rather than at a
  // round's end.
  plan.duration = 7s;
  const StressResult result = stress(plan, runner);
  EXPECT_EQ(runner.order.size(), 7u);  // 3 on CPU 0, 3 on CPU 1, the 7th reaches 7 s
}

TEST(StressCycle, AResumeStartsAtTheGivenCpuWithTheTalliesSoFar) {
  ScriptedRunner runner({});
  StressPlan plan = two_cpus();
  ResumePoint point;
  // CPU 0 already has two runs and an error in which the machine stopped during run 3, with no
  // digit and no time. Resuming at index 1 gives CPU 1 one turn of three runs and leaves CPU 0 as
  // it was.
  point.tallies = {{plan.cpus[0], 2, 1, 0, FirstError{3, 16, 0, std::nullopt, true}}, {plan.cpus[1], 0, 0, 0, {}}};
  point.cpu_index = 1;
  const StressResult result = stress(plan, runner, &point);
  EXPECT_EQ(runner.order.front().first, 1);
  EXPECT_EQ(runner.order.size(), 3u);
  EXPECT_EQ(verdict_table(result),
            "CPU 0 (core 0): 2 runs, 1 error: the machine stopped during run 3, 64K\n"
            "CPU 1 (core 1): 3 runs, no errors\n");
}

TEST(StressAllAtOnce, EveryCpuRunsAndAFaultyOneStopsAlone) {
  ScriptedRunner runner({});
  StressPlan plan = two_cpus();
  plan.all_at_once = true;
  plan.inject_fault_cpu = 0;
  const StressResult result = stress(plan, runner);
  EXPECT_EQ(result.cpus[0].runs, 1);
  EXPECT_EQ(result.cpus[0].errors, 1);
  // Only one run is required of CPU 1, since its count depends on how its runs and CPU 0's share
  // the one clock.
  EXPECT_GE(result.cpus[1].runs, 1);
  EXPECT_EQ(result.cpus[1].errors, 0);
  EXPECT_EQ(result.exit_status(0), 3);
}

TEST(StressVerdict, NamesThePackageOnlyWhereThereAreSeveral) {
  StressResult result;
  // With two packages, each line names its package. A first error with no digit reads as a digest
  // mismatch, exponent 20 as 1M, and 410 ms as 0.41 s.
  result.cpus = {{{0, 0, 0}, 1, 0, 0, {}}, {{8, 0, 1}, 2, 1, 0, FirstError{2, 20, 410, std::nullopt, false}}};
  EXPECT_EQ(verdict_table(result),
            "CPU 0 (core 0, package 0): 1 run, no errors\n"
            "CPU 8 (core 0, package 1): 2 runs, 1 error: the digits differ from the known digest, run 2, 1M, "
            "0.41 s into the run\n");
}

// A 16 MiB disk holds one 4M run in core beside its kept result (about 15
// MiB), not two at once; a budget with no work array for one of the sizes is
// refused first, naming it.
TEST(StressRefusal, DiskForTheRunsAtOnceAndMemoryForEverySize) {
  const auto tmpfs = testing::TmpfsDir::mount("size=16m");
  // mount() returns nullptr where mounting is not permitted, so the test skips instead of failing.
  if (!tmpfs) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(stress_refusal({16, 22}, 1, tmpfs->path(), std::nullopt), std::nullopt);
  const auto two = stress_refusal({16, 22}, 2, tmpfs->path(), std::nullopt);
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->starts_with("not enough disk space in " + tmpfs->path().string() +
                               ": the stress test (2 runs at once and a good result of each size) needs "))
      << *two;
  const auto memory = stress_refusal({14, 22}, 1, tmpfs->path(), 64 * 1024);
  ASSERT_TRUE(memory);
  EXPECT_TRUE(memory->starts_with("not enough memory for the work array: a 4M run needs")) << *memory;
  // Neither refusal may leave a file behind on the tmpfs.
  EXPECT_TRUE(tmpfs->files().empty());
}

}  // namespace
}  // namespace vardis::stress
