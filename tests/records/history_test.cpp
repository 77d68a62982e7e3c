#include "records/history.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/file.h"
#include "test_host.h"

namespace vardis {
namespace {

using testing::read_file;
using testing::write_file;

constexpr int k16K = 14, k1M = 20, k32M = 25;

SystemInfo this_machine() {
  SystemInfo system;
  system.cpu_model = "Test CPU, \"quoted\" model";
  system.cores = 2;
  system.memory_bytes = 24ull << 30;
  system.os = "Debian GNU/Linux 12 (bookworm)";
  system.kernel = "Linux 6.1.0 x86_64";
  system.version = "1.1.0";
  system.build = "GNU 12.2.0 -O3";
  return system;
}

HistoryEntry entry(int k, std::int64_t elapsed_ms, std::string_view outcome = kOutcomeDone,
                   std::string_view verdict = kVerdictVerified) {
  HistoryEntry e;
  e.time_utc = "2026-12-12T20:18:43Z";
  e.k = k;
  e.elapsed_ms = elapsed_ms;
  e.outcome = outcome;
  e.verdict = verdict;
  e.in_core = true;
  e.work_array_bytes = 131112;
  e.memory_budget_bytes = 1 << 30;
  e.program = "vardis-cli";
  e.system = this_machine();
  return e;
}

TEST(HistoryLine, HoldsTheFieldsAndReadsBackTheSame) {
  HistoryEntry failed = entry(k32M, 1234, kOutcomeFailed, kVerdictUnchecked);
  failed.message = "cannot write ia.dat: No space left on device";
  failed.threads = 3;
  const std::string line = history_line(failed);
  ASSERT_TRUE(line.ends_with("}\n"));
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  for (const char* member :
       {R"("time_utc":"2026-12-12T20:18:43Z")", R"("size":"32M")", R"("digits":33554432)", R"("threads":3)",
        R"("elapsed_ms":1234)", R"("outcome":"failed")", R"("verdict":"unchecked")", R"("in_core":true)",
        R"("work_array_bytes":131112)", R"("memory_budget_bytes":1073741824)",
        R"("cpu_model":"Test CPU, \"quoted\" model")", R"("cores":2)", R"("memory_bytes":25769803776)",
        R"j("os":"Debian GNU/Linux 12 (bookworm)")j", R"("kernel":"Linux 6.1.0 x86_64")", R"("version":"1.1.0")",
        R"("build":"GNU 12.2.0 -O3")", R"("program":"vardis-cli")",
        R"("message":"cannot write ia.dat: No space left on device")"})
    EXPECT_NE(line.find(member), std::string::npos) << member << " in " << line;

  const History history = parse_history(line);
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_TRUE(history.warnings.empty());
  EXPECT_EQ(history_line(history.entries[0]), line);
}

TEST(HistoryParse, SkipsDamagedAndCutLinesWithAWarning) {
  const std::string good = history_line(entry(k16K, 40));
  std::string no_size = good;
  no_size.replace(no_size.find(R"("size":"16K")"), 12, R"("size":"17K")");
  const std::string text =
      good + "{\"time_utc\": garbage\n" + "\n" + no_size + "[1,2]\n" + good + good.substr(0, good.size() / 2);
  const History history = parse_history(text);
  EXPECT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.warnings,
            (std::vector<std::string>{
                "history.jsonl line 2 is damaged; skipped", "history.jsonl line 4 is damaged; skipped",
                "history.jsonl line 5 is damaged; skipped", "history.jsonl line 7 is cut off; skipped"}));
}

TEST(HistoryParse, NumbersMustBeWholeAndInRange) {
  const std::string good = history_line(entry(k16K, 40));
  const struct {
    std::string_view member, bad;
  } cases[] = {{R"("elapsed_ms":40)", R"("elapsed_ms":1e300)"},
               {R"("elapsed_ms":40)", R"("elapsed_ms":-5)"},
               {R"("elapsed_ms":40)", R"("elapsed_ms":"40")"},
               {R"("elapsed_ms":40)", R"("elapsed_ms":18446744073709551615)"},
               {R"("threads":1)", R"("threads":0)"},
               {R"("threads":1)", R"("threads":2.5)"},
               {R"("threads":1)", R"("threads":4294967297)"},
               {R"("digits":16384)", R"("digits":16384.0)"},
               {R"("cores":2)", R"("cores":-2)"}};
  for (const auto& c : cases) {
    std::string line = good;
    line.replace(line.find(c.member), c.member.size(), c.bad);
    EXPECT_EQ(parse_history(line).entries.size(), 0u) << line;
  }
}

TEST(HistoryFile, MissingIsEmptyUnreadableWarns) {
  testing::ScratchDir dir;
  const History missing = read_history(dir / "history.jsonl");
  EXPECT_TRUE(missing.entries.empty());
  EXPECT_TRUE(missing.warnings.empty());
  write_file(dir / "history.jsonl", "");
  EXPECT_TRUE(read_history(dir / "history.jsonl").warnings.empty());
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(read_history(dir / "folder").warnings.size(), 1u);
}

TEST(HistoryFile, AppendAfterACutLineStartsALineOfItsOwn) {
  testing::ScratchDir dir;
  const auto path = dir / "history.jsonl";
  append_history(path, entry(k16K, 40));
  const std::string whole = read_file(path);
  write_file(path, whole + whole.substr(0, 30));  // a write cut off by a crash
  append_history(path, entry(k1M, 900));
  const History history = read_history(path);
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.entries[1].k, k1M);
  EXPECT_EQ(history.warnings, std::vector<std::string>{"history.jsonl line 2 is damaged; skipped"});
}

TEST(HistoryFile, AppendsFromManyWritersNeverMix) {
  testing::ScratchDir dir;
  const auto path = dir / "history.jsonl";
  constexpr int kWriters = 4, kLines = 100;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) append_history(path, entry(k16K, w * 1000 + i));
    });
  for (auto& writer : writers) writer.join();
  const History history = read_history(path);
  EXPECT_EQ(history.entries.size(), std::size_t{kWriters * kLines});
  EXPECT_TRUE(history.warnings.empty());
}

TEST(HistoryFile, AppendToAMissingDirectoryIsReported) {
  testing::ScratchDir dir;
  EXPECT_THROW(append_history(dir / "missing" / "history.jsonl", entry(k16K, 1)), FileError);
}

TEST(BestRuns, FastestVerifiedRunPerSizeOnThisMachine) {
  SystemInfo other = this_machine();
  other.cores = 64;
  std::vector<HistoryEntry> entries = {entry(k16K, 50),                                     // 0
                                       entry(k16K, 30),                                     // 1: best 16K
                                       entry(k16K, 10, kOutcomeDone, kVerdictWrong),        // wrong digits never count
                                       entry(k16K, 5, kOutcomeStopped, kVerdictUnchecked),  // nor stopped runs
                                       entry(k1M, 700),                                     // 4: best 1M here
                                       entry(k1M, 100),                                     // 5: faster, other machine
                                       entry(k32M, 1, kOutcomeFailed, kVerdictUnchecked)};
  entries[5].system = other;
  EXPECT_EQ(best_runs(entries, this_machine()), (std::map<int, std::size_t>{{k16K, 1}, {k1M, 4}}));
  EXPECT_EQ(best_runs(entries, other), (std::map<int, std::size_t>{{k1M, 5}}));
}

TEST(HistoryCsv, HeaderAndQuotedFields) {
  const std::string csv = history_csv({entry(k16K, 40)});
  EXPECT_TRUE(csv.starts_with("time_utc,size,digits,threads,elapsed_ms,outcome,verdict,")) << csv;
  EXPECT_NE(csv.find("\r\n2026-12-12T20:18:43Z,16K,16384,1,40,done,verified,true,131112,1073741824,"
                     "\"Test CPU, \"\"quoted\"\" model\",2,25769803776,"),
            std::string::npos)
      << csv;
  EXPECT_TRUE(csv.ends_with(",vardis-cli,\r\n")) << csv;
}

}  // namespace
}  // namespace vardis
