// A whole run of an extended size: 64M, in core and out of core.

#include "whole_run.h"

namespace vardis::testing {
namespace {

// 64M, the smallest extended size, in core and with --memory 256M (b = 2n),
// checked by the digest the program carries (MPFR would take longer than
// the run); the files never take more than run_needs said.
class ExtendedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ExtendedRun, VerifiedAsPlanned) {
  ScratchDir dir;
  const std::optional<RunSummary> summary = run_as_planned(GetParam(), dir);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->verdict, Verdict::Verified);
  EXPECT_EQ(summary->verified_digits, digit_count(GetParam().k) - kUnverifiedTailDigits);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExtendedRun,
                         ::testing::Values(RunCase{26, 0, "64M in core"}, RunCase{26, 2, "64M b=2n"}), run_case_name);

}  // namespace
}  // namespace vardis::testing
