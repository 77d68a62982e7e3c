// The progress of a run as its log lines show it, and the time left.

#include "driver/progress.h"

#include <gtest/gtest.h>

namespace vardis {
namespace {

// A 1M run: 19 loops announced, 21 steps with the initial value and the output.
constexpr int k1M = 20;

struct EstimateCase {
  const char* name;
  int loops_finished;  // -1: not even the initial value
  std::int64_t elapsed_ms;
  std::optional<std::int64_t> expected_ms;
  double fraction;
  std::optional<std::int64_t> left_ms;
};

class Estimate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(Estimate, FromHistoryWhileWithinItElseFromThePace) {
  const EstimateCase& c = GetParam();
  ProgressTracker tracker(k1M, c.expected_ms);
  // A loops_finished of -1 skips even the initial value, so the tracker has seen no step at all.
  if (c.loops_finished >= 0) {
    EXPECT_TRUE(tracker.note("  0h 00m 00s The initial value finished.\n"));
  }
  for (int loop = 1; loop <= c.loops_finished; ++loop) {
    EXPECT_TRUE(tracker.note("  0h 00m 01s Loop " + std::to_string(loop) + " finished.\n"));
  }
  const ProgressEstimate estimate = tracker.estimate(c.elapsed_ms);
  EXPECT_NEAR(estimate.fraction, c.fraction, 1e-9);
  EXPECT_EQ(estimate.left_ms, c.left_ms);
}

// Pace divides elapsed time by the steps done: after 10 steps in 1000 ms that is 100 ms a step, so
// 11 steps left give 1100. With history, 1000 of 4000 ms gives 0.25 and 3000 left, until elapsed
// passes it: 5000 ms falls back to 500 ms a step, so 5500 left. Loop 20 exceeds the 19 announced,
// so the total grows to 22 and one step is left.
INSTANTIATE_TEST_SUITE_P(
    Progress, Estimate,
    ::testing::Values(EstimateCase{"nothing_known_yet", -1, 500, std::nullopt, 0.0, std::nullopt},
                      EstimateCase{"pace_after_the_initial_value", 0, 100, std::nullopt, 1.0 / 21, 2000},
                      EstimateCase{"pace_halfway", 9, 1000, std::nullopt, 10.0 / 21, 1100},
                      EstimateCase{"history_before_any_step", -1, 500, 2000, 0.25, 1500},
                      EstimateCase{"history_over_pace", 9, 1000, 4000, 0.25, 3000},
                      EstimateCase{"slower_than_history_falls_back_to_pace", 9, 5000, 4000, 10.0 / 21, 5500},
                      EstimateCase{"a_loop_beyond_the_announced_ones", 20, 2100, std::nullopt, 21.0 / 22, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// Only "finished" lines count as steps. With no step and no history the estimate gives no text,
// while 65000 ms prints as 1 minute 5 seconds.
TEST(ProgressTracker, OtherLinesAreNoSteps) {
  ProgressTracker tracker(k1M);
  EXPECT_FALSE(tracker.note("   1M Calculation Start.  19 iterations.\n"));
  EXPECT_FALSE(tracker.note("  0h 00m 03s PI value output -> pi_data.txt\n"));
  EXPECT_EQ(tracker.steps_done(), 0);
  EXPECT_EQ(time_left_text(tracker.estimate(10)), "");
  EXPECT_EQ(time_left_text(ProgressEstimate{0.5, 65000}), "  0h 01m 05s left");
}

}  // namespace
}  // namespace vardis
