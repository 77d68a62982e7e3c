// A run on two threads really computes on two: the other thread does a share
// of the work (its CPU time, not the wall-clock time, so a busy machine does
// not matter).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "driver/calculate_pi.h"
#include "summary/sizes.h"
#include "test_host.h"
#include "whole_run.h"

namespace vardis::testing {
namespace {

// CPU time in nanoseconds of every thread of this process, by thread id.
std::map<int, std::uint64_t> thread_cpu_ns() {
  std::map<int, std::uint64_t> times;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::uint64_t ns = 0;
    if (std::ifstream(task.path() / "schedstat") >> ns) times[std::stoi(task.path().filename().string())] = ns;
  }
  return times;
}

TEST(RunThreads, TheSecondThreadDoesAShareOfTheWork) {
  if (!std::filesystem::exists("/proc/self/task/" + std::to_string(gettid()) + "/schedstat")) {
    GTEST_SKIP() << "no per-thread CPU times";
  }
  ScratchDir dir;
  TestHost host;
  RunOptions options(dir.path());
  options.threads = 2;
  RunSummary summary;
  const std::map<int, std::uint64_t> before = thread_cpu_ns();
  ASSERT_EQ(calculate_pi(19, host, tick_ms(), options, &summary), kRunDone) << summary.failure;
  const std::map<int, std::uint64_t> after = thread_cpu_ns();
  EXPECT_EQ(summary.threads, 2);
  std::uint64_t caller = 0;
  std::uint64_t others = 0;
  for (const auto& [tid, ns] : after) {
    const auto earlier = before.find(tid);
    const std::uint64_t spent = ns - (earlier == before.end() ? 0 : earlier->second);
    (tid == gettid() ? caller : others) += spent;
  }
  // The transforms, products and carries of 2^18 doubles are shared evenly;
  // the many short products of the Newton steps stay on the caller.
  EXPECT_GT(others, caller / 10) << "caller " << caller << " ns, other threads " << others << " ns";
}

}  // namespace
}  // namespace vardis::testing
