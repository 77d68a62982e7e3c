// Whole runs: the digits against MPFR, in core and out of core, the progress
// log, and how stopped and failed runs leave the directory.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "driver/calculate_pi.h"
#include "driver/sizes.h"
#include "pi_reference.h"
#include "platform/clock.h"
#include "test_host.h"

namespace vardis::testing {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The digits after the point in a pi_data.txt.
std::string digits_of(const std::string& text) {
  std::string digits;
  for (char c : text.substr(text.find('.') + 1))
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

std::uint64_t bytes_for(std::int64_t doubles) { return static_cast<std::uint64_t>(doubles + 5) * 8; }

struct RunCase {
  int k;
  std::int64_t work_doubles_per_word;  // b / n; 0 for the whole machine
  const char* what;
};

class WholeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, WritesTheDigitsOfPiAndLeavesNoWorkFile) {
  const RunCase c = GetParam();
  const std::int32_t n = word_count(c.k);
  ScratchDir dir;
  TestHost host;
  RunOptions options{dir.path(), std::nullopt};
  if (c.work_doubles_per_word > 0) options.memory_bytes = bytes_for(c.work_doubles_per_word * n);
  RunSummary summary;
  ASSERT_EQ(calculate_pi(c.k, host, tick_ms(), options, &summary), kRunDone) << summary.failure;
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(dir.files(), std::vector<std::string>{"pi_data.txt"});
  const std::string digits = digits_of(read_all(dir / "pi_data.txt"));
  const std::string expected = pi_digits(digit_count(c.k));
  ASSERT_EQ(digits.size(), expected.size());
  std::size_t first_wrong = 0;
  while (first_wrong < digits.size() && digits[first_wrong] == expected[first_wrong]) ++first_wrong;
  EXPECT_GE(first_wrong, digits.size() - kUnverifiedTailDigits)
      << "digits differ from " << first_wrong << " of " << digits.size();
  EXPECT_EQ(summary.verdict, Verdict::Verified);
  EXPECT_EQ(summary.in_core, c.work_doubles_per_word == 0);
  if (c.work_doubles_per_word > 0) {
    EXPECT_EQ(summary.work_array_bytes, bytes_for(c.work_doubles_per_word * n));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WholeRun,
    ::testing::Values(RunCase{14, 0, "16K in core"}, RunCase{14, 4, "16K b=4n"},
                      RunCase{14, 2, "16K b=2n"}, RunCase{14, 1, "16K b=n"},
                      RunCase{16, 0, "64K in core"}, RunCase{16, 4, "64K b=4n"},
                      RunCase{16, 1, "64K b=n"}));

TEST(RunLog, LinesAndLoopCountOfASixteenKRun) {
  ScratchDir dir;
  TestHost host;
  ASSERT_EQ(calculate_pi(14, host, tick_ms(), {dir.path(), std::nullopt}), kRunDone);
  const std::regex expected(
      "Real memory           = *[0-9]+\n"
      "Available real memory = *[0-9]+\nAllocated memory      = *131112\n"
      "  0h 00m [0-9]{2}s The initial value finished\\.\n"
      "(  0h 00m [0-9]{2}s Loop ([1-9]|1[0-3]) finished\\.\n){13}");
  EXPECT_TRUE(std::regex_match(host.log, expected)) << host.log;
}

TEST(RunFailures, MemoryTooSmallForAnyWorkArrayShowsTheMessageAndCreatesNothing) {
  ScratchDir dir;
  TestHost host;
  RunSummary summary;
  EXPECT_EQ(calculate_pi(14, host, tick_ms(), {dir.path(), 1000}, &summary), kRunAbandoned);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].first, "メモリが確保できませんでした");
  EXPECT_TRUE(dir.files().empty());
}

TEST(RunFailures, UnwritableDirectoryIsAClearErrorNamingTheFile) {
  TestHost host;
  RunSummary summary;
  EXPECT_EQ(calculate_pi(14, host, tick_ms(), {"/nonexistent/vardis", std::nullopt}, &summary),
            kRunAbandoned);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].first, "cannot create ia.dat: No such file or directory");
  EXPECT_EQ(host.boxes[0].second, "ERROR");
}

TEST(RunFailures, AlteredResultIsReportedWrong) {
  ScratchDir dir;
  TestHost host;
  RunOptions options{dir.path(), std::nullopt};
  options.alter_result = true;
  RunSummary summary;
  ASSERT_EQ(calculate_pi(14, host, tick_ms(), options, &summary), kRunDone);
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
      ASSERT_EQ(read_all(dir / "pi_data.txt"), "earlier");
    }
    TestHost after;
    RunSummary summary;
    ASSERT_EQ(calculate_pi(14, after, tick_ms(), options, &summary), kRunDone);
    EXPECT_EQ(summary.verdict, Verdict::Verified);
  }
}

}  // namespace
}  // namespace vardis::testing
