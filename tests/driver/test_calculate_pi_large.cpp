// 256K and 1M digits against MPFR, in core and with the work array halved
// down to the smallest the out-of-core products can use.

#include "whole_run.h"

namespace vardis::testing {
namespace {

class LargeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(LargeRun, WritesTheDigitsOfPi) { expect_pi_run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Sizes, LargeRun,
                         ::testing::Values(RunCase{18, 0, "256K in core"}, RunCase{18, 4, "256K b=4n"},
                                           RunCase{18, 2, "256K b=2n"}, RunCase{18, 1, "256K b=n"},
                                           RunCase{20, 0, "1M in core"}, RunCase{20, 4, "1M b=4n"},
                                           RunCase{20, 2, "1M b=2n"}, RunCase{20, 1, "1M b=n"}),
                         run_case_name);

// b / n cannot go below one half at 1M: chunks of one block of 16384 words.
TEST(LargeRun, SmallestWorkArrayAtOneMillion) {
  ScratchDir dir;
  TestHost host;
  RunSummary summary;
  ASSERT_EQ(calculate_pi(20, host, tick_ms(), RunOptions(dir.path(), bytes_for(65536)), &summary), kRunDone);
  EXPECT_EQ(summary.work_array_bytes, bytes_for(65536));
  EXPECT_EQ(summary.verdict, Verdict::Verified);
}

}  // namespace
}  // namespace vardis::testing
