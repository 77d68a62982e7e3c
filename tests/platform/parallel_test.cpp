#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vardis {
namespace {

// ---- Shared loops

// Every index once, range ends on multiples of the grain, and static chunking
// at most one range per thread: for odd counts and thread counts too.
TEST(ForRanges, CoverEveryIndexOnce) {
  struct Case {
    std::int64_t count;
    std::int64_t grain;
    int threads;
    Schedule schedule;
  };
  const Case cases[] = {
      {1, 1, 2, Schedule::Static},       {7, 1, 3, Schedule::Static},    {1001, 16, 2, Schedule::Static},
      {4099, 1024, 3, Schedule::Static}, {4099, 7, 5, Schedule::Static}, {1001, 4, 3, Schedule::Dynamic},
      {17, 16, 2, Schedule::Dynamic},    {5, 1, 8, Schedule::Dynamic},   {999, 1, 1, Schedule::Static}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " grain " + std::to_string(c.grain) + " threads " +
                 std::to_string(c.threads) + (c.schedule == Schedule::Static ? " static" : " dynamic"));
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.count));
    std::atomic<int> calls = 0;
    std::atomic<bool> misaligned = false;
    for_ranges(c.threads, true, c.count, c.grain, c.schedule, [&](std::int64_t begin, std::int64_t end) {
      ++calls;
      if (begin % c.grain != 0 || (end != c.count && end % c.grain != 0)) misaligned = true;
      for (std::int64_t i = begin; i < end; ++i) ++seen[static_cast<std::size_t>(i)];
    });
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n == 1; }));
    EXPECT_FALSE(misaligned);
    if (c.schedule == Schedule::Static) {
      EXPECT_LE(calls, c.threads);
    }
  }
}

std::set<std::thread::id> threads_of(int threads, bool share, std::int64_t count, Schedule schedule) {
  std::mutex guard;
  std::set<std::thread::id> ids;
  for_ranges(threads, share, count, 1, schedule, [&](std::int64_t, std::int64_t) {
    const std::lock_guard<std::mutex> lock(guard);
    ids.insert(std::this_thread::get_id());
  });
  return ids;
}

// The count given is the count used: two threads really run a shared loop
// (static chunking gives each its own range), one or an unshared loop stays
// on the caller.
TEST(ForRanges, RunOnTheThreadsAsked) {
  EXPECT_EQ(threads_of(2, true, 100, Schedule::Static).size(), 2u);
  const std::set<std::thread::id> caller{std::this_thread::get_id()};
  EXPECT_EQ(threads_of(1, true, 100, Schedule::Static), caller);
  EXPECT_EQ(threads_of(2, false, 100, Schedule::Static), caller);
}

// A shared loop inside a shared loop's body stays on the body's thread.
TEST(ForRanges, NestedLoopStaysOnItsThread) {
  std::atomic<int> elsewhere = 0;
  std::atomic<std::int64_t> inner = 0;
  for_ranges(2, true, 2, 1, Schedule::Static, [&](std::int64_t, std::int64_t) {
    const std::thread::id outer = std::this_thread::get_id();
    for_ranges(2, true, 64, 1, Schedule::Static, [&](std::int64_t begin, std::int64_t end) {
      inner += end - begin;
      if (std::this_thread::get_id() != outer) ++elsewhere;
    });
  });
  EXPECT_EQ(inner, 128);
  EXPECT_EQ(elsewhere, 0);
}

// ---- Carry chains

TEST(ChainPieces, OnePiecePerThreadOnlyWhenLongEnough) {
  struct Case {
    std::int64_t links;
    std::size_t doubles;
    int threads;
    int pieces;
  };
  const Case cases[] = {{1000, 1000, 4, 1},
                        {100003, kSharedDoubles, 3, 3},
                        {100003, kSharedDoubles, 1, 1},
                        {100003, kSharedDoubles - 1, 3, 1},
                        {5, kSharedDoubles, 7, 7},
                        {100000, kSharedDoubles, 100, ChainPieces::kMaxChainPieces}};
  for (const Case& c : cases) {
    SCOPED_TRACE("links " + std::to_string(c.links) + " threads " + std::to_string(c.threads));
    const ChainPieces pieces(c.links, c.doubles, c.threads);
    ASSERT_EQ(pieces.count(), c.pieces);
    EXPECT_EQ(pieces.begin(0), 0);
    EXPECT_EQ(pieces.end(pieces.count() - 1), c.links);
    std::vector<std::atomic<int>> visits(static_cast<std::size_t>(pieces.count()));
    pieces.for_each([&](int p) { ++visits[static_cast<std::size_t>(p)]; });
    for (int p = 0; p < pieces.count(); ++p) {
      EXPECT_EQ(visits[static_cast<std::size_t>(p)], 1) << "piece " << p;
      EXPECT_LE(pieces.begin(p), pieces.end(p));
    }
  }
}

// ---- Starting threads

TEST(StartThreads, StartsTheCountAsked) {
  EXPECT_EQ(start_threads(1).threads, 1);
  EXPECT_EQ(start_threads(0).threads, 1);
  const ThreadStart two = start_threads(2);
  EXPECT_EQ(two.threads, 2);
  EXPECT_EQ(two.warning, "");
}

// ---- CPUs

// Cpus_allowed_list of thread `tid` of this process, as the kernel reports it.
std::string allowed_list(int tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Cpus_allowed_list:")) return line.substr(line.find_first_not_of(" \t", 18));
  }
  return "";
}

// The threads of a two-thread shared loop and the CPU each ran on, by thread id.
std::map<int, int> team_cpus() {
  std::mutex guard;
  std::map<int, int> cpus;
  for_ranges(2, true, 2, 1, Schedule::Static, [&](std::int64_t, std::int64_t) {
    const std::lock_guard<std::mutex> lock(guard);
    cpus[gettid()] = sched_getcpu();
  });
  return cpus;
}

// Restores the calling thread's CPUs when a test ends.
class CallerCpus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sched_getaffinity(0, sizeof before_, &before_), 0); }
  void TearDown() override { sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_{};
};

// The usable count is the affinity mask's, one CPU and two alike; allowed_cpus
// lists those CPUs, with the core and package the kernel gives them.
TEST_F(CallerCpus, UsableCoresFollowTheAffinityMask) {
  const std::vector<CpuInfo> all = allowed_cpus();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(static_cast<int>(all.size()), usable_cores());
  for (const CpuInfo& info : all) {
    const std::filesystem::path topology = "/sys/devices/system/cpu/cpu" + std::to_string(info.cpu) + "/topology";
    int core = -1;
    int package = -1;
    if (std::ifstream(topology / "core_id") >> core) {
      EXPECT_EQ(info.core, core) << "cpu " << info.cpu;
    }
    if (std::ifstream(topology / "physical_package_id") >> package) {
      EXPECT_EQ(info.package, package) << "cpu " << info.cpu;
    }
  }
  const std::size_t subsets = std::min<std::size_t>(all.size(), 2);
  for (std::size_t size = 1; size <= subsets; ++size) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < size; ++i) CPU_SET(all[all.size() - 1 - i].cpu, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(usable_cores(), static_cast<int>(size));
    EXPECT_EQ(allowed_cpus().size(), size);
  }
}

TEST_F(CallerCpus, PinnedThreadRunsOnItsCpu) {
  const int cpu = allowed_cpus().back().cpu;
  pin_current_thread(cpu);
  EXPECT_EQ(current_thread_cpus(), std::vector<int>{cpu});
  EXPECT_EQ(sched_getcpu(), cpu);
  EXPECT_THROW(pin_current_thread(-1), std::system_error);
}

// A pinned run: every thread of the team (the caller among them) on its
// CPU, as the kernel reports it, while the run lives; afterwards on the CPUs
// it had.
TEST_F(CallerCpus, PinnedRunKeepsEveryThreadOnItsCpus) {
  const std::vector<CpuInfo> all = allowed_cpus();
  start_threads(2);
  std::map<int, std::string> before;
  for (const auto& [tid, cpu] : team_cpus()) before[tid] = allowed_list(tid);
  ASSERT_EQ(before.size(), 2u);
  const auto lists_now = [&] {
    std::map<int, std::string> lists;
    for (const auto& [tid, list] : before) lists[tid] = allowed_list(tid);
    return lists;
  };
  std::vector<std::vector<int>> pinnings{{all.back().cpu}};
  if (all.size() >= 2) pinnings.push_back({all[0].cpu, all[1].cpu});
  for (const std::vector<int>& cpus : pinnings) {
    SCOPED_TRACE("pinned to " + std::to_string(cpus.size()) + " CPUs");
    {
      const PinnedRun run(2, cpus);
      const std::map<int, int> ran_on = team_cpus();
      std::set<int> cpus_used;
      std::set<std::string> lists;
      for (const auto& [tid, cpu] : ran_on) {
        cpus_used.insert(cpu);
        lists.insert(allowed_list(tid));
      }
      const std::set<int> pinned(cpus.begin(), cpus.end());
      EXPECT_EQ(cpus_used, pinned);
      std::set<std::string> pinned_lists;
      for (const int cpu : cpus) pinned_lists.insert(std::to_string(cpu));
      EXPECT_EQ(lists, pinned_lists);
      EXPECT_EQ(allowed_list(gettid()), std::to_string(cpus[0]));
    }
    EXPECT_EQ(lists_now(), before);
  }
  EXPECT_THROW(PinnedRun(2, {}), std::invalid_argument);
  EXPECT_THROW(PinnedRun(2, {-1}), std::system_error);
  EXPECT_EQ(lists_now(), before);
}

}  // namespace
}  // namespace vardis
