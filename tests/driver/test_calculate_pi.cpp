// Whole runs: the digits against MPFR, in core and out of core, the progress
// log, and how stopped and failed runs leave the directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "whole_run.h"
#include "driver/progress.h"
#include "summary/sizes.h"
#include "pi_reference.h"
#include "platform/clock.h"
#include "test_host.h"

namespace vardis::testing {
namespace {

class WholeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, WritesTheDigitsOfPiAndLeavesNoWorkFile) { expect_pi_run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Sizes, WholeRun,
                         ::testing::Values(RunCase{14, 0, "16K in core"}, RunCase{14, 4, "16K b=4n"},
                                           RunCase{14, 2, "16K b=2n"}, RunCase{14, 1, "16K b=n"},
                                           RunCase{16, 0, "64K in core"}, RunCase{16, 4, "64K b=4n"},
                                           RunCase{16, 1, "64K b=n"}),
                         run_case_name);

// A run on two threads writes pi_data.txt byte for byte as on one, in core
// and out of core, at a size whose products are too short to share and at one
// whose longer transforms, products and carries are shared (512K: transforms
// of 2^18 doubles in core, chunk transforms of 2^18 with b = 4n).
TEST(RunThreads, TwoThreadsWriteTheFileOfOne) {
  struct Case {
    int k;
    std::int64_t work_doubles_per_word;  // 0: in core
  };
  for (const Case c : {Case{14, 0}, Case{14, 1}, Case{19, 0}, Case{19, 4}}) {
    SCOPED_TRACE("k " + std::to_string(c.k) + " b/n " + std::to_string(c.work_doubles_per_word));
    std::vector<std::string> files;
    for (const int threads : {1, 2}) {
      ScratchDir dir;
      TestHost host;
      RunOptions options(dir.path());
      options.threads = threads;
      if (c.work_doubles_per_word > 0) options.memory_bytes = bytes_for(c.work_doubles_per_word * word_count(c.k));
      RunSummary summary;
      ASSERT_EQ(calculate_pi(c.k, host, tick_ms(), options, &summary), kRunDone) << summary.failure;
      EXPECT_EQ(summary.verdict, Verdict::Verified);
      files.push_back(read_file(dir / "pi_data.txt"));
    }
    EXPECT_TRUE(files[0] == files[1]);
  }
}

TEST(RunLog, LinesAndLoopCountOfASixteenKRun) {
  ScratchDir dir;
  TestHost host;
  ASSERT_EQ(calculate_pi(14, host, tick_ms(), {dir.path(), std::nullopt}), kRunDone);
  const std::regex expected(
      "Real memory           = *[0-9]+\n"
      "Available real memory = *[0-9]+\nAllocated memory      = *131112\n"
      "Kernel level: (baseline \\(SSE2\\)|x86-64-v[234] \\((SSE4\\.2|AVX2|AVX-512)\\))\n"
      "  0h 00m [0-9]{2}s The initial value finished\\.\n"
      "(  0h 00m [0-9]{2}s Loop ([1-9]|1[0-3]) finished\\.\n){13}");
  EXPECT_TRUE(std::regex_match(host.log, expected)) << host.log;
}

// Each size converges in the step its length calls for, and not earlier.
TEST(RunLog, LoopsToConvergence) {
  for (const auto& [k, loops] : std::vector<std::pair<int, int>>{{14, 13}, {15, 14}, {16, 15}}) {
    ScratchDir dir;
    TestHost host;
    RunSummary summary;
    ASSERT_EQ(calculate_pi(k, host, tick_ms(), {dir.path(), std::nullopt}, &summary), kRunDone);
    EXPECT_EQ(summary.loops, loops) << "k = " << k;
  }
}

TEST(RunSteps, LeadingWordsOfTheFirstSteps) {
  using Lead = RunHooks::LeadingWords;
  std::map<int, std::array<Lead, 3>> seen;
  ScratchDir dir;
  TestHost host;
  RunHooks hooks;
  hooks.on_step = [&seen](int step, const Lead& a, const Lead& b, const Lead& t) { seen[step] = {a, b, t}; };
  ASSERT_EQ(calculate_pi(14, host, tick_ms(), {dir.path(), std::nullopt}, nullptr, hooks), kRunDone);
  EXPECT_EQ(seen[0][1], (Lead{70710678, 11865475, 24400844}));  // b = sqrt(1/2)
  EXPECT_EQ(seen[1][0], (Lead{85355339, 5932737, 62200422}));
  EXPECT_EQ(seen[1][1], (Lead{84089641, 52537145, 43031125}));
  EXPECT_EQ(seen[1][2], (Lead{22855339, 5932737, 62200422}));
  EXPECT_EQ(seen[2][0][0], 84722490);
  EXPECT_EQ(seen[2][0][1], 29234941);
  EXPECT_EQ(seen[2][1][0], 84720126);
  EXPECT_EQ(seen[2][1][1], 67468914);
}

TEST(MemoryText, LargestUnitItFillsAndTheExactBytes) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.00 KiB (1024 bytes)"},
      {16424, "16.0 KiB (16424 bytes)"},
      {5'000'000, "4.77 MiB (5000000 bytes)"},
      {1'610'612'736, "1.50 GiB (1610612736 bytes)"},
      {25'276'018'688, "23.5 GiB (25276018688 bytes)"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(memory_text(bytes), text) << bytes;
}

TEST(RunFailures, MemoryTooSmallForAnyWorkArrayShowsTheMessageAndCreatesNothing) {
  ScratchDir dir;
  TestHost host;
  RunSummary summary;
  EXPECT_EQ(calculate_pi(14, host, tick_ms(), {dir.path(), 1000}, &summary), kRunAbandoned);
  ASSERT_EQ(host.boxes.size(), 1u);
  // The box keeps its own text, with the reason in English under it.
  const std::string why =
      "not enough memory for the work array: a 16K run needs a memory budget of at least 16.0 KiB (16424 bytes), "
      "and the budget is 1000 bytes: the total memory less 4.77 MiB (5000000 bytes), or the available memory if "
      "that is more";
  EXPECT_EQ(host.boxes[0].first, "メモリが確保できませんでした\n" + why);
  EXPECT_EQ(host.boxes[0].second, "Error");
  EXPECT_EQ(summary.failure, why);
  EXPECT_TRUE(dir.files().empty());
}

// The smallest work array holds four blocks, one per chunk of the out-of-core
// products: one byte less is the memory message, not a run that cannot work;
// four blocks exactly give a verified run.
TEST(RunFailures, WorkArrayOfFourBlocksIsTheSmallestThatRuns) {
  constexpr int k = 14;
  const std::int64_t four_blocks = 4 * std::int64_t{std::min(word_count(k) / 4, kMaxBlockLength)};
  {
    ScratchDir dir;
    TestHost host;
    RunSummary summary;
    EXPECT_EQ(calculate_pi(k, host, tick_ms(), {dir.path(), bytes_for(four_blocks) - 1}, &summary), kRunAbandoned);
    EXPECT_TRUE(summary.failure.starts_with("not enough memory for the work array")) << summary.failure;
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.boxes[0].first.starts_with("メモリが確保できませんでした\n")) << host.boxes[0].first;
    EXPECT_EQ(host.boxes[0].second, "Error");
    EXPECT_TRUE(dir.files().empty());
  }
  ScratchDir dir;
  TestHost host;
  RunSummary summary;
  ASSERT_EQ(calculate_pi(k, host, tick_ms(), {dir.path(), bytes_for(four_blocks)}, &summary), kRunDone)
      << summary.failure;
  EXPECT_EQ(summary.work_array_bytes, bytes_for(four_blocks));
  EXPECT_FALSE(summary.in_core);
  EXPECT_EQ(summary.verdict, Verdict::Verified);
}

TEST(RunFailures, UnwritableDirectoryIsAClearErrorNamingTheFile) {
  TestHost host;
  RunSummary summary;
  EXPECT_EQ(calculate_pi(14, host, tick_ms(), {"/nonexistent/vardis", std::nullopt}, &summary), kRunAbandoned);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].first, "cannot create ia.dat: No such file or directory");
  EXPECT_EQ(host.boxes[0].second, "ERROR");
}

TEST(RunFailures, AlteredResultIsReportedWrong) {
  ScratchDir dir;
  TestHost host;
  RunHooks hooks;
  hooks.alter_result = true;
  RunSummary summary;
  ASSERT_EQ(calculate_pi(14, host, tick_ms(), {dir.path(), std::nullopt}, &summary, hooks), kRunDone);
  EXPECT_EQ(summary.verdict, Verdict::Wrong);
}

// Stops at transfers spread over a whole run, in core and out of core.
TEST(RunStop, StopAtAnyTransferLeavesNoWorkFileAndKeepsTheEarlierResult) {
  for (std::int64_t work_doubles : {std::int64_t{0}, std::int64_t{2048}}) {
    ScratchDir dir;
    std::ofstream(dir / "pi_data.txt") << "earlier";
    RunOptions options{dir.path(), std::nullopt};
    if (work_doubles > 0) options.memory_bytes = bytes_for(work_doubles);
    TestHost counter;
    ASSERT_EQ(calculate_pi(14, counter, tick_ms(), options), kRunDone);
    const std::int64_t transfers = counter.pumps;
    std::ofstream(dir / "pi_data.txt") << "earlier";
    for (std::int64_t at = 1; at <= transfers; at += std::max<std::int64_t>(1, transfers / 40)) {
      SCOPED_TRACE("stop at transfer " + std::to_string(at) + " of " + std::to_string(transfers));
      TestHost host;
      host.stop = true;
      host.on_pump = [at](std::int64_t pump) { return pump == at; };
      ASSERT_EQ(calculate_pi(14, host, tick_ms(), options), kRunAbandoned);
      EXPECT_EQ(host.pumps, at);
      EXPECT_TRUE(host.boxes.empty());
      ASSERT_EQ(dir.files(), std::vector<std::string>{"pi_data.txt"});
      ASSERT_EQ(read_file(dir / "pi_data.txt"), "earlier");
    }
    TestHost after;
    RunSummary summary;
    ASSERT_EQ(calculate_pi(14, after, tick_ms(), options, &summary), kRunDone);
    EXPECT_EQ(summary.verdict, Verdict::Verified);
  }
}

}  // namespace
}  // namespace vardis::testing
