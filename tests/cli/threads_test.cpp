// vardis-cli's threads as the runtime and the system allow them: the idle
// spin setting, threads that cannot be made, small thread stacks, a start
// through the dynamic loader and a run confined to one CPU; the kernel levels
// the processor runs.

#include <gtest/gtest.h>
#include <link.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli_process.h"
#include "platform/kernel_level.h"
#include "platform/parallel.h"
#include "test_host.h"

namespace {

using vardis::testing::CliProcess;
using vardis::testing::read_file;
using vardis::testing::ScratchDir;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Sets (or with nullopt removes) environment variables for the processes
// this test starts; the old values come back at the end of the scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> settings) {
    for (const auto& [name, value] : settings) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set(it->first, it->second);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct Result {
  int status;
  std::string out, err;
};

Result run(const std::string& program, const std::vector<std::string>& args) {
  CliProcess process(program, args);
  const int status = process.wait();
  return {status, process.out(), process.err()};
}

Result run_cli(const std::vector<std::string>& args) { return run(VARDIS_CLI_PATH, args); }

// The dynamic loader named in this program's headers (the same toolchain
// built vardis-cli).
std::string dynamic_loader() {
  std::string path;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_INTERP) {
            *static_cast<std::string*>(out) =
                reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          }
        }
        return 1;  // the program itself comes first
      },
      &path);
  return path;
}

// The last line of history.jsonl.
std::string last_history_line(const ScratchDir& dir) {
  const std::string text = read_file(dir / "history.jsonl");
  const std::size_t end = text.find_last_not_of('\n');
  return text.substr(text.rfind('\n', end) + 1, end - text.rfind('\n', end));
}

constexpr bool kGccRuntime =
#if defined(__GNUC__) && !defined(__clang__)
    true;
#else
    false;
#endif

// GCC's runtime reads its spin setting once, when the program starts; the
// program's own setting (10000 rounds) must reach it whatever the user set,
// unless the user set a valid one, and also when started by the loader.
TEST(CliThreads, SpinSettingReachesTheRuntime) {
  if (!kGccRuntime) GTEST_SKIP() << "the displayed settings are those of GCC's runtime";
  using Value = std::optional<std::string>;
  struct Case {
    Value wait_policy;
    Value spin_count;
    bool through_loader;
    const char* shown;
  };
  const Case cases[] = {{std::nullopt, std::nullopt, false, "GOMP_SPINCOUNT = '10000'"},
                        {std::nullopt, std::nullopt, true, "GOMP_SPINCOUNT = '10000'"},
                        {"", "", false, "GOMP_SPINCOUNT = '10000'"},
                        {"sometimes", "many", false, "GOMP_SPINCOUNT = '10000'"},
                        {std::nullopt, " 5k ", false, "GOMP_SPINCOUNT = '5000'"},
                        {std::nullopt, "777", true, "GOMP_SPINCOUNT = '777'"},
                        {"passive", std::nullopt, false, "GOMP_SPINCOUNT = '0'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("OMP_WAIT_POLICY ") + (c.wait_policy ? "'" + *c.wait_policy + "'" : "unset") +
                 ", GOMP_SPINCOUNT " + (c.spin_count ? "'" + *c.spin_count + "'" : "unset") +
                 (c.through_loader ? ", through the loader" : ""));
    const ScopedEnvironment environment{
        {"OMP_DISPLAY_ENV", "verbose"}, {"OMP_WAIT_POLICY", c.wait_policy}, {"GOMP_SPINCOUNT", c.spin_count}};
    const Result result =
        c.through_loader ? run(dynamic_loader(), {VARDIS_CLI_PATH, "--version"}) : run_cli({"--version"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, c.shown)) << result.err;
  }
}

TEST(CliThreads, StartedThroughTheDynamicLoaderComputes) {
  const std::string loader = dynamic_loader();
  if (loader.empty()) GTEST_SKIP() << "a program without a dynamic loader";
  ScratchDir dir;
  const Result result = run(loader, {VARDIS_CLI_PATH, "-C", dir.path().string(), "--threads", "2", "16K"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "Verified: 16368 of 16384 digits match pi")) << result.out;
}

// Threads the system refuses (a stack larger than any address space) or the
// runtime's limit allows: the run computes on fewer, says so in the log, and
// the summary and the history give the count it really used.
TEST(CliThreads, ThreadsThatCannotBeStartedLeaveFewerWithAWarning) {
  struct Case {
    const char* name;
    const char* value;
    const char* warning;
  };
  const Case cases[] = {
      {"OMP_STACKSIZE", "1000000G",
       "Could start only 1 of 2 threads (the system refused more); computing on 1 thread.\n"},
      {"OMP_THREAD_LIMIT", "1",
       "Could start only 1 of 2 threads (OMP_THREAD_LIMIT or the runtime allowed no more); computing on 1 "
       "thread.\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const ScopedEnvironment environment{{c.name, c.value}};
    ScratchDir dir;
    const Result result = run_cli({"-C", dir.path().string(), "--json", "--threads", "2", "16K"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, c.warning)) << result.err;
    EXPECT_FALSE(contains(result.err, "Using 2 threads")) << result.err;
    EXPECT_TRUE(contains(result.out, R"("threads":1)")) << result.out;
    EXPECT_TRUE(contains(last_history_line(dir), R"("threads":1)")) << last_history_line(dir);
  }
}

// The long transforms' window buffers are not on the thread's stack: small
// stacks for the runtime's threads are enough for a run whose transforms go
// window by window (2M: transforms of 2^20 doubles).
TEST(CliThreads, SmallThreadStacksAreEnough) {
  const ScopedEnvironment environment{{"OMP_STACKSIZE", "128K"}};
  ScratchDir dir;
  const Result result = run_cli({"-C", dir.path().string(), "--threads", "2", "2M"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "Using 2 threads")) << result.out;
  EXPECT_TRUE(contains(result.out, "Verified:")) << result.out;
}

// Confined to one CPU, 'all' means one thread: a single-thread run that
// enters the records, with the count in the history.
TEST(CliThreads, AllCoresOfARunConfinedToOneCpuIsOneThread) {
  if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no taskset";
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &set)) ++cpu;
  ScratchDir dir;
  const Result result = run("/usr/bin/taskset", {"-c", std::to_string(cpu), VARDIS_CLI_PATH, "-C", dir.path().string(),
                                                 "--threads", "all", "16K"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(contains(result.out, "threads")) << result.out;
  EXPECT_TRUE(contains(last_history_line(dir), R"("threads":1)")) << last_history_line(dir);
  EXPECT_FALSE(contains(read_file(dir / "I"), "- Not calculated. [  16K]")) << read_file(dir / "I");
}

}  // namespace

// Every kernel level this processor runs computes the same digits, byte for
// byte, and says which it was in the log, --json and the history.
TEST(CliKernels, EveryLevelThisProcessorRunsGivesTheSameDigits) {
  std::optional<std::string> first_digits;
  for (const vardis::KernelLevel level :
       {vardis::KernelLevel::Baseline, vardis::KernelLevel::V2, vardis::KernelLevel::V3, vardis::KernelLevel::V4}) {
    if (!vardis::kernel_level_runs(level)) continue;
    const std::string name(vardis::kernel_level_name(level));
    SCOPED_TRACE(name);
    const ScopedEnvironment environment{{"VARDIS_KERNELS", name}};
    // In core, and out of core (a budget of a quarter of the in-core work array).
    for (const std::string products : {"in-core", "out-of-core"}) {
      SCOPED_TRACE(products);
      ScratchDir dir;
      std::vector<std::string> args = {"64K", "--json", "-C", dir.path().string()};
      if (products == "out-of-core") args.insert(args.end(), {"--memory", "128K"});
      const Result result = run_cli(args);
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(contains(result.err, "Kernel level: " + vardis::kernel_level_text(level) + "\n")) << result.err;
      EXPECT_TRUE(contains(result.out, "\"products\":\"" + products + "\"")) << result.out;
      EXPECT_TRUE(contains(result.out, "\"kernel_level\":\"" + name + "\"")) << result.out;
      EXPECT_TRUE(contains(read_file(dir / "history.jsonl"), "\"kernel_level\":\"" + name + "\""));
      const std::string digits = read_file(dir / "pi_data.txt");
      ASSERT_FALSE(digits.empty());
      if (!first_digits) first_digits = digits;
      EXPECT_TRUE(digits == *first_digits) << "pi_data.txt differs from the baseline kernels' in-core one";
    }
  }
}

// A level that is not one, or that this processor lacks, is refused before
// any work: a usage error, nothing in the history.
TEST(CliKernels, ALevelThatCannotRunIsRefused) {
  std::vector<std::string> refused = {"v9", "avx"};
  if (!vardis::kernel_level_runs(vardis::KernelLevel::V4)) refused.push_back("v4");
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    const ScopedEnvironment environment{{"VARDIS_KERNELS", name}};
    ScratchDir dir;
    const Result result = run_cli({"16K", "-C", dir.path().string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "VARDIS_KERNELS=" + name + ": ")) << result.err;
    EXPECT_TRUE(dir.files().empty());
  }
}

// More threads than the usable cores is allowed, with a warning; the run
// computes on them.
TEST(CliThreads, MoreThreadsThanUsableCoresRunWithAWarning) {
  ScratchDir dir;
  const int threads = vardis::usable_cores() + 3;
  const Result result = run_cli({"--threads", std::to_string(threads), "-C", dir.path().string(), "16K"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.err.starts_with("vardis-cli: " + std::to_string(threads) + " threads on " +
                                     std::to_string(vardis::usable_cores()) + " usable cores; "))
      << result.err;
  EXPECT_TRUE(contains(result.out, "Using " + std::to_string(threads) + " threads")) << result.out;
}
