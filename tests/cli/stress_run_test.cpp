// vardis-cli --stress as a user or a wrapper script runs it: the real
// executable, real pinned runs of the smallest sizes. Nothing here depends on
// how fast the machine is: a CPU's share of time ends after at least one run.

#include <sched.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "test_host.h"

namespace {

using vardis::testing::CliProcess;
using vardis::testing::ScratchDir;
using Json = nlohmann::json;

// Returns the CPUs in this process's affinity mask in ascending order. If sched_getaffinity fails,
// it returns an empty list, so SetUp skips the test rather than failing.
std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Uses the throwing parse, so the test fails on any partial last line. A test that calls it
// therefore also checks that every log line was written whole.
std::vector<Json> log_events(const std::filesystem::path& path) {
  std::vector<Json> events;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) events.push_back(Json::parse(line));  // throws on a cut line
  return events;
}

struct Result {
  int status;
  std::string out, err;
};

// Puts "--stress -C <dir>" before the caller's arguments, so {"16K"} becomes --stress -C <dir> 16K
// and every file lands in the scratch folder. It blocks until the child exits.
Result stress(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--stress", "-C", dir.path().string()});
  CliProcess process(VARDIS_CLI_PATH, args);
  const int status = process.wait();
  return {status, process.out(), process.err()};
}

// Waits until the log has a line for which `wanted` holds (never long: the
// runs are of the smallest sizes).
void wait_for_event(const std::filesystem::path& log, const std::function<bool(const Json&)>& wanted) {
  // There is no timeout; the whole log is reread on each pass. The non-throwing parse discards a
  // line still being written instead of aborting, and the 20 ms sleep keeps the loop from
  // spinning.
  for (;;) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      const Json event = Json::parse(line, nullptr, false);
      if (!event.is_discarded() && wanted(event)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class StressCli : public ::testing::Test {
 protected:
  // These are the first two CPUs this process may use, not necessarily 0 and 1, so pair_ may read
  // "2,5".
  void SetUp() override {
    cpus_ = allowed_cpus();
    if (cpus_.size() < 2) GTEST_SKIP() << "needs two CPUs";
    first_ = std::to_string(cpus_[0]);
    second_ = std::to_string(cpus_[1]);
    pair_ = first_ + "," + second_;
  }
  std::vector<int> cpus_;
  std::string first_, second_, pair_;
  ScratchDir dir_;
};

TEST_F(StressCli, AnInjectedFaultNamesItsCpuAndTheOtherStaysClean) {
  // The fault is injected on cpus_[1] only. Exit status 3 is the outcome whenever a CPU had an
  // error, in this test and in the ones below.
  const Result result = stress(dir_, {"16K", "--cpus", pair_, "--per-cpu", "1s", "--inject-fault", second_, "--json"});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_TRUE(contains(result.err, "CPU " + first_ + " (core ")) << result.err;
  EXPECT_TRUE(contains(result.err, "): 1 run, 1 error: first wrong digit 16, run 1, 16K, ")) << result.err;
  const Json verdict = Json::parse(result.out);
  EXPECT_EQ(verdict["failing_cpus"], Json::array({cpus_[1]}));
  EXPECT_EQ(verdict["cpus"][0]["errors"], 0);
  EXPECT_GE(verdict["cpus"][0]["runs"], 1);
  EXPECT_EQ(verdict["cpus"][1]["first_error"]["first_wrong_digit"], 16);
  EXPECT_EQ(verdict["exit_code"], 3);
  // The log and one history line are left in the folder; no records file.
  EXPECT_EQ(dir_.files(), (std::vector<std::string>{"history.jsonl", "stress-log.jsonl"}));
  std::ifstream history(dir_ / "history.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(history, line));
  const Json entry = Json::parse(line);
  EXPECT_EQ(entry["mode"], "stress");
  EXPECT_EQ(entry["outcome"], "done");
  EXPECT_EQ(entry["failing_cpus"], Json::array({cpus_[1]}));
  EXPECT_EQ(entry["sizes"], Json::array({"16K"}));
  // History must hold exactly one line for this single stress session.
  EXPECT_FALSE(std::getline(history, line));
  const std::vector<Json> events = log_events(dir_ / "stress-log.jsonl");
  EXPECT_EQ(events.front()["event"], "begin");
  EXPECT_EQ(events.back()["event"], "end");
}

TEST_F(StressCli, StopOnErrorEndsAtTheFirstWrongRun) {
  // There is no --per-cpu here. Because the fault is on the first CPU and --stop-on-error is set,
  // the session ends after that CPU's first run, so the second CPU never runs.
  const Result result = stress(dir_, {"16K", "--cpus", pair_, "--inject-fault", first_, "--stop-on-error", "--json"});
  EXPECT_EQ(result.status, 3) << result.err;
  const Json verdict = Json::parse(result.out);
  EXPECT_EQ(verdict["cpus"][0]["runs"], 1);
  EXPECT_EQ(verdict["cpus"][1]["runs"], 0);
}

TEST_F(StressCli, WithoutAFaultEveryRunIsVerified) {
  const Result result = stress(dir_, {"16K,32K", "--cpus", pair_, "--per-cpu", "1s"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "CPU " + second_ + " (core ")) << result.out;
  EXPECT_TRUE(contains(result.out, "no errors\n")) << result.out;
  EXPECT_FALSE(contains(result.out, "error:")) << result.out;
}

TEST_F(StressCli, TheRunsArePinnedToTheirCpu) {
  CliProcess process(VARDIS_CLI_PATH,
                     {"--stress", "-C", dir_.path().string(), "1M", "--cpus", second_, "--per-cpu", "1h"});
  // The "start" event shows a run is under way, so the affinity read from /proc reflects the
  // pinned run.
  wait_for_event(dir_ / "stress-log.jsonl", [](const Json& event) { return event["event"] == "start"; });
  // The run computes on the main thread, pinned; look at every thread.
  int pinned = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process.pid()) + "/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("Cpus_allowed_list:")) pinned += line.ends_with("\t" + second_) ? 1 : 0;
  }
  EXPECT_GE(pinned, 1);
  process.signal(SIGTERM);
  // 143 is 128 + SIGTERM(15). The CLI catches the signal, still prints the per-CPU summary, then
  // exits with that status.
  EXPECT_EQ(process.wait(), 143);
  EXPECT_TRUE(contains(process.out(), "CPU " + second_ + " (core ")) << process.out();
}

TEST_F(StressCli, TheLogSurvivesAKillAndResumeMarksTheCpuCrashed) {
  const auto log = dir_ / "stress-log.jsonl";
  {
    CliProcess process(VARDIS_CLI_PATH,
                       {"--stress", "-C", dir_.path().string(), "1M", "--cpus", pair_, "--per-cpu", "1s"});
    wait_for_event(log, [](const Json& event) { return event["event"] == "start"; });
    process.signal(SIGKILL);
    // An uncaught kill is expected as 1000 + signal number. This keeps it distinct from the 143
    // exit status that the CLI chooses for SIGTERM.
    EXPECT_EQ(process.wait(), 1000 + SIGKILL);
  }
  const std::vector<Json> events = log_events(log);  // every line whole
  ASSERT_GE(events.size(), 2u);
  // If the last line is "start", a run had begun without an end line. Resume must then count that
  // run as a crash on the first CPU. Otherwise the kill fell between runs, and only the checks
  // after the if apply.
  const bool killed_mid_run = events.back()["event"] == "start";

  // The resumed session appends to the same log, which is why its last event is checked for "end".
  const Result resumed = stress(dir_, {"--resume", log.string(), "--json"});
  const Json verdict = Json::parse(resumed.out);
  if (killed_mid_run) {
    EXPECT_EQ(resumed.status, 3) << resumed.err;
    EXPECT_TRUE(contains(resumed.err, "when the machine stopped: counted as an error")) << resumed.err;
    EXPECT_EQ(verdict["cpus"][0]["first_error"]["crashed"], true);
    EXPECT_GE(verdict["cpus"][1]["runs"], 1);
  }
  EXPECT_EQ(verdict["cpus"][1]["errors"], 0);
  EXPECT_EQ(log_events(log).back()["event"], "end");
  EXPECT_EQ(dir_.files(), (std::vector<std::string>{"history.jsonl", "stress-log.jsonl"}));
}

TEST_F(StressCli, ACpuOutsideTheAllowedSetIsRefused) {
  cpu_set_t old_set, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof old_set, &old_set), 0);
  CPU_ZERO(&one);
  CPU_SET(cpus_[0], &one);
  // The mask is restored right after the run, before any EXPECT. If this ASSERT fails, nothing has
  // changed yet.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the child inherits it, as under taskset
  const Result result = stress(dir_, {"16K", "--cpus", second_});
  sched_setaffinity(0, sizeof old_set, &old_set);
  // Status 2 is a usage error, refused before any work, so the folder stays empty.
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(contains(result.err, "CPU " + second_ + " is not one this process may use (allowed: " + first_ + ")"))
      << result.err;
  EXPECT_TRUE(dir_.files().empty());
}

}  // namespace
