#include "cli/report.h"

#include <gtest/gtest.h>

namespace vardis::cli {
namespace {

struct SummaryCase {
  int runs;
  int failures;
  std::vector<std::int64_t> verified_ms;  // in the order the runs ended
  std::string_view line;
};

class RepeatSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(RepeatSummary, CountsRunsAndSpreadsTheVerifiedTimes) {
  const SummaryCase& c = GetParam();
  EXPECT_EQ(repeat_summary(c.runs, c.failures, spread_of(c.verified_ms)), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, RepeatSummary,
    ::testing::Values(
        SummaryCase{1, 0, {52}, "Summary: 1 run, 0 failures; best 0.052 s, median 0.052 s, worst 0.052 s"},
        SummaryCase{3, 0, {300, 100, 200}, "Summary: 3 runs, 0 failures; best 0.100 s, median 0.200 s, worst 0.300 s"},
        // An even count: the median lies between the middle two, unsorted input.
        SummaryCase{
            4, 0, {4000, 1000, 1500, 2000}, "Summary: 4 runs, 0 failures; best 1.000 s, median 1.750 s, worst 4.000 s"},
        SummaryCase{3, 1, {61000, 59000}, "Summary: 3 runs, 1 failure; best 59.000 s, median 60.000 s, worst 61.000 s"},
        SummaryCase{1, 1, {}, "Summary: 1 run, 1 failure"}, SummaryCase{0, 0, {}, "Summary: 0 runs, 0 failures"}),
    [](const auto& info) {
      return "runs" + std::to_string(info.param.runs) + "_failures" + std::to_string(info.param.failures) + "_times" +
             std::to_string(info.param.verified_ms.size());
    });

TEST(Verdict, SaysHowManyDigitsWereCheckedOrThatTheyAreWrong) {
  RunSummary summary;
  summary.verdict = Verdict::Verified;
  summary.verified_digits = 1048560;
  EXPECT_EQ(verdict_text(summary, 20), "Verified: 1048560 of 1048576 digits match pi (the last 16 are not checked)");
  summary.verified_digits = 1048576;
  EXPECT_EQ(verdict_text(summary, 20), "Verified: 1048576 digits match pi");
  for (const Verdict other : {Verdict::Wrong, Verdict::Unchecked}) {
    summary.verdict = other;
    EXPECT_EQ(verdict_text(summary, 20), kWrongDigitsLine);
  }
}

}  // namespace
}  // namespace vardis::cli
