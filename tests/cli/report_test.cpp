/*
 * Checks the text builders behind the command line's reports: repeat_summary with spread_of for
 * the line after repeated runs, verdict_text for the digit check, and history_table with
 * newest_first for the --history listing. Each test builds its inputs by hand and compares exact
 * strings, so no process runs and nothing depends on the machine's speed. The history tests share
 * one entry from run_of_another_machine and change only the CPU model or the size, so any
 * difference between rows comes from that one field.
 */
#include "cli/report.h"

#include <gtest/gtest.h>

namespace vardis::cli {
namespace {

// One case: runs and failures go straight to repeat_summary, the times pass through spread_of
// first, and line is the whole expected text.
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

// With no verified times the line stops after the counts and has no best, median or worst part.
// "run" and "failure" are singular for a count of 1. For {61000, 59000} the median is the mean of
// the two, 60.000 s.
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
      // The name joins the three counts, as in runs3_failures1_times2. The six cases give six
      // different names, which gtest requires of a parameterized suite.
      return "runs" + std::to_string(info.param.runs) + "_failures" + std::to_string(info.param.failures) + "_times" +
             std::to_string(info.param.verified_ms.size());
    });

TEST(Verdict, SaysHowManyDigitsWereCheckedOrThatTheyAreWrong) {
  RunSummary summary;
  summary.verdict = Verdict::Verified;
  summary.verified_digits = 1048560;
  // With 20 the total is 1048576 digits, two to the 20th. 1048576 less the 1048560 verified digits
  // leaves the 16 named as not checked.
  EXPECT_EQ(verdict_text(summary, 20), "Verified: 1048560 of 1048576 digits match pi (the last 16 are not checked)");
  summary.verified_digits = 1048576;
  // When every digit is verified, the parenthesis about unchecked digits is left out.
  EXPECT_EQ(verdict_text(summary, 20), "Verified: 1048576 digits match pi");
  // Any verdict but Verified gives the same fixed line, whatever verified_digits still holds.
  for (const Verdict other : {Verdict::Wrong, Verdict::Unchecked}) {
    summary.verdict = other;
    EXPECT_EQ(verdict_text(summary, 20), kWrongDigitsLine);
  }
}

// ---- --history rows ----

HistoryEntry run_of_another_machine(std::string cpu_model) {
  // k 14 shows as "16K" and 52 ms as "0.052 s" in the expected row below.
  HistoryEntry entry;
  entry.time_utc = "2026-12-12T20:18:43Z";
  entry.k = 14;
  entry.elapsed_ms = 52;
  entry.outcome = kOutcomeDone;
  entry.verdict = kVerdictVerified;
  entry.program = "vardis-cli";
  entry.system.cpu_model = std::move(cpu_model);
  return entry;
}

// What a history field holds reaches the terminal as text that cannot steer
// it, and whole, however long: each run one row.
TEST(HistoryTable, ShowsEveryFieldWholeWithControlCharactersEscaped) {
  // Each pair is a raw model and how it must appear. Control bytes (ESC, BEL, tab, newline, CR,
  // DEL), the two-byte C1 character and the backslash turn into \xNN escapes, while other UTF-8
  // such as the accented letter passes through. The literal is split after \x9b because a hex
  // escape would otherwise swallow the following "2". The 700-character case checks that nothing
  // is cut short.
  const struct {
    std::string cpu_model, shown;
  } cases[] = {
      {"Plain CPU @ 2.0GHz", "Plain CPU @ 2.0GHz"},
      {"Evil\x1b[2J\x1b]0;title\x07 CPU", "Evil\\x1b[2J\\x1b]0;title\\x07 CPU"},
      {"tab\tnewline\ncr\rdel\x7f", "tab\\x09newline\\x0acr\\x0ddel\\x7f"},
      {"C1 \xc2\x9b"
       "2J and back\\slash, \xc3\xa9 stays",
       "C1 \\xc2\\x9b2J and back\\x5cslash, \xc3\xa9 stays"},
      {std::string(700, 'x') + "\x1b", std::string(700, 'x') + "\\x1b"},
  };
  SystemInfo here;
  here.cpu_model = "This machine";
  std::vector<HistoryEntry> entries;
  for (const auto& c : cases) entries.push_back(run_of_another_machine(c.cpu_model));
  // shown lists indexes into entries in display order. Here the order is 0, 1, 2..., so row i + 1
  // belongs to entry i.
  std::vector<std::size_t> shown(entries.size());
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = i;
  const std::string table = history_table(entries, shown, {}, here);

  std::vector<std::string> rows;
  // Only text that ends in '\n' becomes a row; row 0 is the header. An unescaped newline inside a
  // model would add a row and fail the count below.
  for (std::size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(table.substr(start, end - start));
  ASSERT_EQ(rows.size(), 1 + entries.size()) << table;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(rows[i + 1],
              "  2026-12-12 20:18:43    16K        1      0.052 s  done     verified   -            vardis-cli  " +
                  cases[i].shown);
  }
  // This scans the whole table, header included, so no raw control byte may survive anywhere.
  EXPECT_EQ(table.find_first_of("\x1b\x07\r\t\x7f"), std::string::npos);
  EXPECT_EQ(table.find("\xc2\x9b"), std::string::npos);
}

// --history SIZE takes an extended size like the others, and its rows keep
// the size column's width: "128M" and "1G" right-aligned in five.
TEST(HistoryTable, ExtendedSizesAreSelectedAndAligned) {
  SystemInfo here;
  here.cpu_model = "This machine";
  std::vector<HistoryEntry> entries;
  // k 14, 27, 30 and 30 are the sizes 16K, 128M, 1G and 1G.
  for (const int k : {14, 27, 30, 30}) {
    entries.push_back(run_of_another_machine("Other"));
    entries.back().k = k;
  }
  // Given a size, newest_first returns only the matching indexes, later entries first: both k = 30
  // entries, 3 before 2. The times are all equal, so the order comes from position alone.
  EXPECT_EQ(newest_first(entries, 30), (std::vector<std::size_t>{3, 2}));
  const std::string table = history_table(entries, newest_first(entries, std::nullopt), {}, here);
  std::vector<std::string> rows;
  for (std::size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(table.substr(start, end - start));
  // The header plus one row for each of the four entries.
  ASSERT_EQ(rows.size(), 5u) << table;
  // Newest first; the rows differ only in their size, so they are as long
  // as each other when the size column keeps its width.
  const std::vector<std::string> sizes = {"     1G ", "     1G ", "   128M ", "    16K "};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The size follows the time, padded on the left. Comparing every row's length with the first
    // row's shows that the column keeps one width for 16K, 128M and 1G.
    EXPECT_NE(rows[i + 1].find("20:18:43" + sizes[i]), std::string::npos) << rows[i + 1];
    EXPECT_EQ(rows[i + 1].size(), rows[1].size()) << table;
  }
}

}  // namespace
}  // namespace vardis::cli
