// The run service's policy, the one both front ends present: how a run ended,
// what enters the records file I, what goes into history.jsonl, and that a
// failure to write either never costs the other. Every run here is given its
// time through the service's seam, so nothing depends on the machine's speed.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

#include "records/history.h"
#include "run/run_service.h"
#include "summary/sizes.h"
#include "test_host.h"

namespace vardis::testing {
namespace {

constexpr int k16K = 14;
constexpr int k32K = 15;

// One line where any save writes twelve, so that a save cannot go unseen.
const std::string kTwoMinutes16K = "+ 000h 02m 00s    [  16K]\n";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

RunSeams timed(std::int64_t elapsed_ms, bool alter_result = false) {
  RunSeams seams;
  seams.run.alter_result = alter_result;
  seams.elapsed_ms = [elapsed_ms](std::int64_t) { return elapsed_ms; };
  return seams;
}

struct PolicyCase {
  const char* name;
  std::int64_t elapsed_ms;
  int threads = 1;
  bool alter_result = false;
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::int64_t> stop_at_pump;
  // Expected.
  RunEnd end = RunEnd::Done;
  std::string_view verdict = kVerdictVerified;
  std::optional<std::string> record_16k;  // I's 16K line after the run; unset: I untouched
  friend void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }
};

class RunPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(RunPolicy, RecordsAndHistoryOfOneRun) {
  const PolicyCase& c = GetParam();
  ScratchDir dir;
  write_file(dir / "I", kTwoMinutes16K);
  RunService service(dir.path(), "test", SystemInfo{}, timed(c.elapsed_ms, c.alter_result));
  TestHost host;
  if (c.stop_at_pump) {
    host.stop = true;
    host.on_pump = [at = *c.stop_at_pump](std::int64_t pump) { return pump == at; };
  }
  RunOptions options(dir.path(), c.memory_bytes);
  options.threads = c.threads;
  const RunOutcome outcome = service.run(k16K, host, Stopwatch(), options);

  EXPECT_EQ(outcome.end, c.end);
  EXPECT_EQ(outcome.elapsed_ms, c.elapsed_ms);
  EXPECT_EQ(outcome.records_error, "");
  EXPECT_EQ(outcome.history_error, "");
  const std::string records = read_file(dir / "I");
  if (c.record_16k) {
    const auto lines = lines_of(records);
    ASSERT_EQ(lines.size(), std::size_t{kRecordSizeCount}) << records;
    EXPECT_EQ(lines[0], *c.record_16k);
    EXPECT_EQ(service.records().text(), records) << "the service shows what I holds";
  } else {
    EXPECT_EQ(records, kTwoMinutes16K);
  }

  const History history = read_history(dir / "history.jsonl");
  ASSERT_EQ(history.entries.size(), 1u);
  const HistoryEntry& entry = history.entries[0];
  EXPECT_EQ(entry.outcome, outcome.outcome_name());
  EXPECT_EQ(entry.verdict, c.verdict);
  EXPECT_EQ(entry.elapsed_ms, c.elapsed_ms);
  EXPECT_EQ(entry.threads, c.threads);
  EXPECT_EQ(entry.program, "test");
  EXPECT_EQ(entry.message, outcome.summary.failure);
  EXPECT_EQ(c.end == RunEnd::Failed, !entry.message.empty()) << entry.message;
}

const std::string kRecordOf999Ms = "+ 000h 00m 00s    [  16K]";
const std::string kTwoMinutesLine = "+ 000h 02m 00s    [  16K]";
constexpr auto kMachineMemory = std::nullopt;
constexpr auto kNoStop = std::nullopt;
constexpr auto kUntouched = std::nullopt;

// name, elapsed ms, threads, altered result, memory, stop at pump, then what comes of it.
INSTANTIATE_TEST_SUITE_P(
    Run, RunPolicy,
    ::testing::Values(PolicyCase{"VerifiedAndFasterIsTheNewRecord", 999, 1, false, kMachineMemory, kNoStop,
                                 RunEnd::Done, kVerdictVerified, kRecordOf999Ms},
                      // Every verified run writes I back whole, a slower one without changing its line.
                      PolicyCase{"VerifiedButSlowerKeepsTheRecord", 3'600'000, 1, false, kMachineMemory, kNoStop,
                                 RunEnd::Done, kVerdictVerified, kTwoMinutesLine},
                      PolicyCase{"EqualSecondsKeepTheRecord", 120'999, 1, false, kMachineMemory, kNoStop, RunEnd::Done,
                                 kVerdictVerified, kTwoMinutesLine},
                      PolicyCase{"ThreadedIsNoRecord", 10, 2, false, kMachineMemory, kNoStop, RunEnd::Done,
                                 kVerdictVerified, kTwoMinutesLine},
                      PolicyCase{"WrongDigitsAreNoRecord", 10, 1, true, kMachineMemory, kNoStop, RunEnd::Done,
                                 kVerdictWrong, kUntouched},
                      PolicyCase{"Stopped", 10, 1, false, kMachineMemory, 50, RunEnd::Stopped, kVerdictUnchecked,
                                 kUntouched},
                      PolicyCase{"Failed", 10, 1, false, 1024, kNoStop, RunEnd::Failed, kVerdictUnchecked, kUntouched}),
    [](const auto& info) { return std::string(info.param.name); });

// A run of under a second is a record of 0 s, a known time: it stays through
// a run of another size and a new start, and is not taken for "no record".
TEST(RunRecords, ZeroSecondRecordSurvivesAnotherSizeAndARestart) {
  ScratchDir dir;
  {
    RunService service(dir.path(), "test", SystemInfo{}, timed(400));
    TestHost host;
    ASSERT_TRUE(service.run(k16K, host, Stopwatch(), RunOptions(dir.path())).verified());
    ASSERT_TRUE(service.run(k32K, host, Stopwatch(), RunOptions(dir.path())).verified());
  }
  const auto lines = lines_of(read_file(dir / "I"));
  ASSERT_EQ(lines.size(), std::size_t{kRecordSizeCount});
  EXPECT_EQ(lines[0], "+ 000h 00m 00s    [  16K]");
  EXPECT_EQ(lines[1], "+ 000h 00m 00s    [  32K]");
  const RunService restarted(dir.path(), "test", SystemInfo{});
  EXPECT_EQ(restarted.records().seconds(k16K), Records::Entry{0});
  EXPECT_EQ(restarted.records().seconds(k32K), Records::Entry{0});
}

// The record goes to I before the line goes to the history, and neither
// write depends on the other: each failure is in the outcome, once.
TEST(RunRecords, AnUnwritableHistoryKeepsTheRecord) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "history.jsonl");
  RunService service(dir.path(), "test", SystemInfo{}, timed(400));
  TestHost host;
  const RunOutcome outcome = service.run(k16K, host, Stopwatch(), RunOptions(dir.path()));
  EXPECT_TRUE(outcome.verified());
  EXPECT_EQ(outcome.history_error, "cannot append to history.jsonl: Is a directory; the run is not in the history");
  EXPECT_TRUE(outcome.history_line_lost);
  EXPECT_EQ(outcome.records_error, "");
  EXPECT_FALSE(outcome.record_lost);
  EXPECT_EQ(lines_of(read_file(dir / "I")).at(0), "+ 000h 00m 00s    [  16K]");
  EXPECT_EQ(service.records().seconds(k16K), Records::Entry{0});
}

TEST(RunRecords, AnUnwritableRecordsFileKeepsTheHistoryAndTheEarlierRecords) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "I");
  RunService service(dir.path(), "test", SystemInfo{}, timed(400));
  TestHost host;
  const RunOutcome outcome = service.run(k16K, host, Stopwatch(), RunOptions(dir.path()));
  EXPECT_TRUE(outcome.verified());
  EXPECT_TRUE(outcome.records_error.starts_with("cannot save I: ")) << outcome.records_error;
  EXPECT_TRUE(outcome.records_error.ends_with("; the earlier records are kept")) << outcome.records_error;
  EXPECT_TRUE(outcome.record_lost);
  EXPECT_EQ(outcome.history_error, "");
  EXPECT_EQ(service.records().seconds(k16K), std::nullopt) << "a record not saved is not shown either";
  const History history = read_history(dir / "history.jsonl");
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_TRUE(history.entries[0].verified());
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl", "pi_data.txt"})) << "no temporary left";
}

// A run of 32M or more is far too long for a test: the computation is
// replaced by one that ends as the case says, so that only the service's own
// decisions are tested. The records file holds the twelve sizes up to 32M
// and keeps its bytes through a run of an extended size, however fast; the
// history takes every run.
struct SizeCase {
  int k;
  bool verified;
  int threads;
  bool records_saved;  // I rewritten (a 32M run is a record size: the contrast)
};

class RunOfSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RunOfSize, OnlyTheTwelveSizesTouchTheRecordsFile) {
  const SizeCase& c = GetParam();
  ScratchDir dir;
  write_file(dir / "I", kTwoMinutes16K);
  RunSeams seams = timed(1);
  int computed_k = 0;
  seams.compute = [&](int k, Host&, std::int64_t, const RunOptions&, RunSummary* summary, const RunHooks&) {
    computed_k = k;
    summary->threads = c.threads;
    summary->verdict = c.verified ? Verdict::Verified : Verdict::Wrong;
    summary->verified_digits = digit_count(k) - 16;
    return kRunDone;
  };
  RunService service(dir.path(), "test", SystemInfo{}, seams);
  TestHost host;
  const RunOutcome outcome = service.run(c.k, host, Stopwatch(), RunOptions(dir.path()));
  EXPECT_EQ(computed_k, c.k);
  EXPECT_EQ(outcome.verified(), c.verified);
  EXPECT_EQ(outcome.records_error, "");
  EXPECT_EQ(outcome.history_error, "");

  const std::string records = read_file(dir / "I");
  if (c.records_saved) {
    const auto lines = lines_of(records);
    ASSERT_EQ(lines.size(), std::size_t{kRecordSizeCount}) << records;
    EXPECT_EQ(lines.back(), "+ 000h 00m 00s    [  32M]");
  } else {
    EXPECT_EQ(records, kTwoMinutes16K) << "I is not touched";
  }
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl"})) << "no temporary of I either";

  const History history = read_history(dir / "history.jsonl");
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.entries[0].k, c.k);
  EXPECT_EQ(history.entries[0].threads, c.threads);
  EXPECT_EQ(history.entries[0].verified(), c.verified);
  EXPECT_EQ(history.entries[0].elapsed_ms, 1);
}

INSTANTIATE_TEST_SUITE_P(Run, RunOfSize,
                         ::testing::Values(SizeCase{25, true, 1, true}, SizeCase{26, true, 1, false},
                                           SizeCase{27, true, 2, false}, SizeCase{28, false, 1, false},
                                           SizeCase{29, true, 1, false}, SizeCase{30, true, 1, false}),
                         [](const auto& info) {
                           return std::string(short_size_name(info.param.k)) + (info.param.verified ? "" : "Wrong") +
                                  std::to_string(info.param.threads) + "Threads";
                         });

// The records a service shows stay those of the twelve sizes after an
// extended run, and a later record-size run still saves them.
TEST(RunRecords, AnExtendedRunLeavesTheServiceRecordsAlone) {
  ScratchDir dir;
  RunSeams seams = timed(1);
  seams.compute = [](int, Host&, std::int64_t, const RunOptions&, RunSummary* summary, const RunHooks&) {
    summary->verdict = Verdict::Verified;
    return kRunDone;
  };
  RunService service(dir.path(), "test", SystemInfo{}, seams);
  TestHost host;
  const std::string before = service.records().text();
  ASSERT_TRUE(service.run(30, host, Stopwatch(), RunOptions(dir.path())).verified());
  EXPECT_EQ(service.records().text(), before);
  ASSERT_TRUE(service.run(k16K, host, Stopwatch(), RunOptions(dir.path())).verified());
  EXPECT_EQ(lines_of(read_file(dir / "I")).at(0), "+ 000h 00m 00s    [  16K]");
  EXPECT_EQ(read_history(dir / "history.jsonl").entries.size(), 2u);
}

}  // namespace
}  // namespace vardis::testing
