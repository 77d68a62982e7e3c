// Runs ended early: a stop at block transfers spread over a whole 64K run,
// a vardis-cli killed outright, and two runs started in one directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>
#include <vector>

#include "driver/calculate_pi.h"
#include "summary/sizes.h"
#include "driver/verify.h"
#include "fault_support.h"
#include "pi_reference.h"
#include "platform/clock.h"

namespace vardis::testing {
namespace {

// Size index passed to calculate_pi and digit_count, not a digit count; the 1M runs below use 20.
constexpr int k64K = 16;

// ---------------------------------------------------------------------------
// A stop at block transfers spread over a whole 64K run: the first ones, the
// last ones (while pi_data.txt.partial is written) and evenly between.

struct StopCase {
  const char* name;
  bool in_core;
  friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class StopAnywhere : public ::testing::TestWithParam<StopCase> {};

// Returns sorted, distinct transfer numbers; the set merges overlapping ranges. For 100 transfers
// it holds 1 to 8, 93 to 100, and 100*i/40 for i from 1 to 39 (2, 5, 7, 10, … 97). The spread
// points never reach the last transfer, because i stays below 40.
std::vector<std::int64_t> stop_points(std::int64_t transfers) {
  std::set<std::int64_t> points;
  for (std::int64_t at = 1; at <= 8; ++at) points.insert(at);
  for (std::int64_t at = transfers - 7; at <= transfers; ++at) points.insert(at);
  for (std::int64_t i = 1; i < 40; ++i) points.insert(transfers * i / 40);
  return {points.begin(), points.end()};
}

TEST_P(StopAnywhere, NoWorkFileEarlierFilesKeptAndTheNextRunIsRight) {
  ScratchDir dir;
  const RunOptions options = options_for(dir.path(), GetParam().in_core);
  TestHost counter;
  RunSummary summary;
  // An uninterrupted run counts every transfer, so the stop points can span the whole run. The
  // earlier files are put in place only after it.
  ASSERT_EQ(calculate_pi(k64K, counter, tick_ms(), options, &summary), kRunDone);
  ASSERT_EQ(summary.in_core, GetParam().in_core);
  const std::int64_t transfers = counter.pumps;
  put_earlier_files(dir.path());

  for (const std::int64_t at : stop_points(transfers)) {
    SCOPED_TRACE("stop at transfer " + std::to_string(at) + " of " + std::to_string(transfers));
    TestHost host;
    // on_pump returns true only at transfer `at`. The pump count checked below shows the run ended
    // at that transfer and made no further ones.
    host.stop = true;
    host.on_pump = [at](std::int64_t pump) { return pump == at; };
    ASSERT_EQ(calculate_pi(k64K, host, tick_ms(), options), kRunAbandoned);
    EXPECT_EQ(host.pumps, at);
    // A stopped run shows no message box, unlike a run that meets a failing write.
    EXPECT_TRUE(host.boxes.empty());
    // ASSERT so that a leftover file ends the loop before later stops run in a dirty directory.
    ASSERT_EQ(dir.files(), (std::vector<std::string>{"I", "pi_data.txt"}));
    ASSERT_EQ(read_file(dir / "pi_data.txt"), kEarlierResult);
    ASSERT_EQ(read_file(dir / "I"), kEarlierRecords);
  }

  // A full run after all the stopped ones must still verify, so no stopped run left anything that
  // harms the next one.
  TestHost after;
  ASSERT_EQ(calculate_pi(k64K, after, tick_ms(), options, &summary), kRunDone);
  EXPECT_EQ(summary.verdict, Verdict::Verified);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "pi_data.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Faults, StopAnywhere,
                         ::testing::Values(StopCase{"InCore", true}, StopCase{"OutOfCore", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// vardis-cli processes in one directory.

bool wait_for_file(const std::filesystem::path& path) {
  // Polls every 2 ms and gives up after 60 seconds, so a child that never makes the file fails the
  // test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// pi_data.txt holds the digits of pi of size k, up to the unverified tail.
void expect_digits_of_pi(const std::filesystem::path& file, int k) {
  const std::string text = read_file(file);
  ASSERT_TRUE(text.starts_with("PI=3.\r\n\r\n")) << text.substr(0, 20);
  std::string digits;
  // Skipping the five characters of "PI=3." leaves the leading 3 out of the count. Only digit
  // characters are kept, so spaces and CR LF drop out.
  for (const char c : text.substr(5))
    if (c >= '0' && c <= '9') digits.push_back(c);
  ASSERT_EQ(digits.size(), static_cast<std::size_t>(digit_count(k)));
  // The last kUnverifiedTailDigits digits are counted above but not compared with pi.
  const auto checked = static_cast<std::size_t>(digit_count(k) - kUnverifiedTailDigits);
  EXPECT_EQ(digits.substr(0, checked), pi_digits(digit_count(k)).substr(0, checked));
}

// The work files a killed run is expected to leave behind.
const std::vector<std::string> kWorkFiles = {"ia.dat", "ib.dat", "it.dat", "iv.dat", "iw.dat", "ix.dat", "iy.dat"};

TEST(KilledRun, TheNextRunInTheSameDirectorySucceedsAndLeavesNoStaleFile) {
  ScratchDir dir;
  put_earlier_files(dir.path());
  {
    CliProcess killed(VARDIS_CLI, {"-q", "-C", dir.path().string(), "1M"});
    // Once iy.dat exists, the run is past creating its work files, so the kill lands mid-run.
    ASSERT_TRUE(wait_for_file(dir / "iy.dat")) << killed.err();
    killed.signal(SIGKILL);
    // wait reports a death by signal as 1000 plus the signal number.
    ASSERT_EQ(killed.wait(), 1000 + SIGKILL);
  }
  // A kill cleans nothing up: the work files stay, and would stay locked
  // against a new run if the locks outlived the process.
  std::vector<std::string> left = kWorkFiles;
  left.insert(left.end(), {"I", "pi_data.txt"});
  std::sort(left.begin(), left.end());
  ASSERT_EQ(dir.files(), left);
  EXPECT_EQ(read_file(dir / "pi_data.txt"), kEarlierResult);
  EXPECT_EQ(read_file(dir / "I"), kEarlierRecords);
  // What a kill while the digits are written leaves as well.
  write_file(dir / "pi_data.txt.partial", "PI=3.\r\n\r\n1415926535 89");

  // This run must get past the stale work files and the stale partial file, and end with only
  // these three files.
  CliProcess next(VARDIS_CLI, {"-q", "-C", dir.path().string(), "64K"});
  ASSERT_EQ(next.wait(), 0) << next.err();
  EXPECT_EQ(next.err(), "");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl", "pi_data.txt"}));
  expect_digits_of_pi(dir / "pi_data.txt", k64K);
}

TEST(TwoRuns, TheSecondInTheSameDirectoryIsRefusedAndTheFirstFinishes) {
  constexpr int k1M = 20;
  ScratchDir dir;
  put_earlier_files(dir.path());
  CliProcess first(VARDIS_CLI, {"-q", "-C", dir.path().string(), "1M"});
  // The first run holds its work files once iy.dat exists, so the second one meets them in use at
  // ia.dat.
  ASSERT_TRUE(wait_for_file(dir / "iy.dat")) << first.err();

  CliProcess second(VARDIS_CLI, {"-q", "-C", dir.path().string(), "16K"});
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(second.err(), "vardis-cli: cannot create ia.dat: it is in use by another run in this directory (in " +
                              dir.path().string() + ")\n");
  // The refused run must leave the digits untouched while the first run is still going.
  EXPECT_EQ(read_file(dir / "pi_data.txt"), kEarlierResult);

  ASSERT_EQ(first.wait(), 0) << first.err();
  EXPECT_EQ(first.err(), "");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl", "pi_data.txt"}));
  expect_digits_of_pi(dir / "pi_data.txt", k1M);
  const std::string records = read_file(dir / "I");
  // Matching after a newline finds a recorded time on a line past the first; the 1M record is not
  // on the first line.
  EXPECT_NE(records.find("\n+ 000h "), std::string::npos) << "1M recorded:\n" << records;
  // The refused 16K run recorded nothing, so the 16K line keeps its earlier time.
  EXPECT_NE(records.find("+ 000h 00m 07s    [  16K]\n"), std::string::npos) << records;
}

}  // namespace
}  // namespace vardis::testing
