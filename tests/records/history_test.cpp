/*
 * Checks the run history log, which holds one JSON object per line. history_line writes an entry
 * as a single line. parse_history reads text back into entries, numbered warnings and a count of
 * stress-test lines. read_history and append_history do the same on a file. best_runs picks the
 * fastest verified run per size on one machine, and history_csv renders the entries as a table.
 * Most tests serialize an entry, swap one member by string replacement and check whether the
 * parser keeps the line and what warning it gives. The file tests add memory, crash and
 * concurrent-writer conditions.
 */
#include "records/history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "platform/file.h"
#include "summary/sizes.h"
#include "test_host.h"

namespace vardis {
namespace {

using testing::read_file;
using testing::write_file;

// Size exponents: a size of exponent k has 2^k digits, so 14 gives the 16384 digits checked below
// and 25 gives 33554432.
constexpr int k16K = 14, k1M = 20, k32M = 25;

// The CPU name holds a comma and quotes so that both the JSON and the CSV escaping are exercised;
// best_runs compares runs against this value to tell this machine from another.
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

// Defaults describe a finished, verified, in-core run; tests change single fields afterwards.
// threads is left at its default, which the CSV test shows as 1.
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
  // A failed run with a message and three threads sets the optional members, so every member must
  // appear in the line.
  HistoryEntry failed = entry(k32M, 1234, kOutcomeFailed, kVerdictUnchecked);
  failed.message = "cannot write ia.dat: No space left on device";
  failed.threads = 3;
  const std::string line = history_line(failed);
  ASSERT_TRUE(line.ends_with("}\n"));
  // The first line feed being at the last index proves the terminating one is the only one.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  // Members are matched by their exact serialized text: the quotes in cpu_model must come out as
  // \" and the sizes as plain integers (24 << 30 is 25769803776, 1 << 30 is 1073741824).
  for (const char* member :
       {R"("time_utc":"2026-12-12T20:18:43Z")", R"("size":"32M")", R"("digits":33554432)", R"("threads":3)",
        R"("elapsed_ms":1234)", R"("outcome":"failed")", R"("verdict":"unchecked")", R"("in_core":true)",
        R"("work_array_bytes":131112)", R"("memory_budget_bytes":1073741824)",
        R"("cpu_model":"Test CPU, \"quoted\" model")", R"("cores":2)", R"("memory_bytes":25769803776)",
        R"j("os":"Debian GNU/Linux 12 (bookworm)")j", R"("kernel":"Linux 6.1.0 x86_64")", R"("version":"1.1.0")",
        R"("build":"GNU 12.2.0 -O3")", R"("program":"vardis-cli")",
        R"("message":"cannot write ia.dat: No space left on device")"})
    EXPECT_NE(line.find(member), std::string::npos) << member << " in " << line;

  // Writing the parsed entry again must give the same bytes, so parse and format agree on every
  // member, the message included.
  const History history = parse_history(line);
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_TRUE(history.warnings.empty());
  EXPECT_EQ(history_line(history.entries[0]), line);
}

// The extended sizes are read back like the twelve; a size past them, or a
// digit count that is not the size's, is a damaged line.
TEST(HistoryLine, ExtendedSizesReadBackAndOthersAreDamaged) {
  // Exponents above the record table's largest, up to the largest supported, must still parse and
  // round-trip.
  for (int k = kMaxRecordSizeExponent + 1; k <= kMaxSizeExponent; ++k) {
    const std::string line = history_line(entry(k, 1234));
    const History history = parse_history(line);
    ASSERT_EQ(history.entries.size(), 1u) << line;
    EXPECT_EQ(history.entries[0].k, k);
    EXPECT_EQ(history_line(history.entries[0]), line);
  }
  // Exponent 30 serializes as size "1G" with 1073741824 digits. Naming a size past the supported
  // ones, or a digit count that does not match the size, must drop the line.
  const std::string good = history_line(entry(30, 1234));
  for (const auto& [member, bad] :
       {std::pair{R"("size":"1G")", R"("size":"2G")"}, std::pair{R"("digits":1073741824)", R"("digits":536870912)"}}) {
    std::string line = good;
    line.replace(line.find(member), std::string_view(member).size(), bad);
    EXPECT_EQ(parse_history(line).entries.size(), 0u) << line;
  }
}

TEST(HistoryParse, SkipsDamagedAndCutLinesWithAWarning) {
  const std::string good = history_line(entry(k16K, 40));
  std::string no_size = good;
  // 12 is the length of "size":"16K"; a 17K size is no known size.
  no_size.replace(no_size.find(R"("size":"16K")"), 12, R"("size":"17K")");
  // Warning numbers count every line: 1 good, 2 invalid JSON, 3 empty and passed over silently, 4
  // an unknown size, 5 JSON that is not an object, 6 good, 7 half a line with no line feed, which
  // is reported as cut off rather than damaged.
  const std::string text =
      good + "{\"time_utc\": garbage\n" + "\n" + no_size + "[1,2]\n" + good + good.substr(0, good.size() / 2);
  const History history = parse_history(text);
  EXPECT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.warnings,
            (std::vector<std::string>{
                "history.jsonl line 2 is damaged; skipped", "history.jsonl line 4 is damaged; skipped",
                "history.jsonl line 5 is damaged; skipped", "history.jsonl line 7 is cut off; skipped"}));
}

TEST(HistoryParse, AStressTestsLineIsCountedButIsNoRun) {
  const std::string good = history_line(entry(k16K, 40));
  // A stress-test line has a mode member and none of a run's members; it is counted in
  // stress_tests, with no entry and no warning.
  const std::string stress = R"({"time_utc":"2026-12-13T01:00:00Z","mode":"stress","cpus":[],"failing_cpus":[]})";
  const History history = parse_history(good + stress + "\n" + good);
  EXPECT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.stress_tests, 1u);
  EXPECT_TRUE(history.warnings.empty());
}

TEST(HistoryParse, NumbersMustBeWholeAndInRange) {
  const std::string good = history_line(entry(k16K, 40));
  // Each case swaps one valid member for a JSON value that is not a whole number in range. The
  // values are: far past any 64-bit integer, negative, a string, past the signed 64-bit range,
  // zero threads, a fraction, past 32 bits, an integral value written with a decimal point, and
  // negative cores.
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

// The run's own members must be there; every line this program has written
// holds in_core, so a line without it is damaged rather than read as either
// value. The machine's details and the rest may be missing (older lines).
TEST(HistoryParse, MissingMembers) {
  HistoryEntry full = entry(k16K, 40);
  full.message = "a message";
  // ordered_json keeps the written member order, so each member can be erased by name in turn.
  const nlohmann::ordered_json good = nlohmann::ordered_json::parse(history_line(full));
  const std::set<std::string> required = {"time_utc",   "size",    "digits",  "threads",
                                          "elapsed_ms", "outcome", "verdict", "in_core"};
  // Removing any one of the eight required members drops the line; removing any other member still
  // yields one entry.
  for (const auto& [name, value] : good.items()) {
    nlohmann::ordered_json line = good;
    line.erase(name);
    const History history = parse_history(line.dump());
    EXPECT_EQ(history.entries.size(), required.contains(name) ? 0u : 1u) << name;
  }
  // in_core must be a JSON boolean; an integer, a string or null is not coerced, and the line is
  // damaged.
  for (const char* in_core : {R"("in_core":1)", R"("in_core":"true")", R"("in_core":null)"}) {
    std::string line = history_line(full);
    line.replace(line.find(R"("in_core":true)"), 14, in_core);
    EXPECT_TRUE(parse_history(line).entries.empty()) << line;
  }
  // An explicit false is read as false, which contrasts with a missing in_core being rejected.
  nlohmann::ordered_json out_of_core = good;
  out_of_core["in_core"] = false;
  const History read = parse_history(out_of_core.dump());
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_FALSE(read.entries[0].in_core);
}

// Lines are read one at a time and none is held past the cap: a longer one is
// damaged (not cut off, even at the end), the lines after it are read, and a
// long line of this program's own (a long message) is well within it.
TEST(HistoryParse, LinesLongerThanTheCapAreDamaged) {
  HistoryEntry long_message = entry(k1M, 900);
  long_message.message = std::string(2000, 'm');
  const std::string good = history_line(entry(k16K, 40));
  const std::string text = std::string(kMaxHistoryLineBytes + 1, '{') + "\n" + history_line(long_message) + good +
                           std::string(kMaxHistoryLineBytes * 3, ' ') + "x";
  const History history = parse_history(text);
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.entries[0].message, long_message.message);
  EXPECT_EQ(history.warnings, (std::vector<std::string>{"history.jsonl line 1 is damaged; skipped",
                                                        "history.jsonl line 4 is damaged; skipped"}));
  // The second argument is the cap and good's size includes its line feed. A cap two bytes short
  // rejects both lines, and one byte short accepts both, so a line whose length without the feed
  // equals the cap is accepted.
  const History small_cap = parse_history(good + good, good.size() - 2);
  EXPECT_TRUE(small_cap.entries.empty());
  EXPECT_EQ(small_cap.warnings.size(), 2u);
  EXPECT_EQ(parse_history(good + good, good.size() - 1).entries.size(), 2u) << "the line feed is not counted";
}

// A file of damaged lines gives a bounded list of warnings: the first hundred
// and a count of the rest.
TEST(HistoryParse, WarningsStopAtAHundredAndCountTheRest) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "garbage\n";
  const History history = parse_history(text + history_line(entry(k16K, 40)));
  EXPECT_EQ(history.entries.size(), 1u);
  ASSERT_EQ(history.warnings.size(), 101u);
  EXPECT_EQ(history.warnings[99], "history.jsonl line 100 is damaged; skipped");
  EXPECT_EQ(history.warnings[100], "history.jsonl: 150 more damaged lines skipped");
}

// The peak resident memory of this process in bytes ("VmHWM"), after
// resetting it to the present use when `reset`; nothing where /proc cannot.
std::optional<std::uint64_t> peak_memory(bool reset) {
  // Writing "5" to clear_refs resets the high-water mark to current use; a failed write or an
  // unreadable /proc gives nullopt.
  if (reset && !(std::ofstream("/proc/self/clear_refs") << "5").flush()) return std::nullopt;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return std::nullopt;
}

// A single line of many megabytes is called damaged without being read into
// memory: the reader's peak stays far below the file's size.
TEST(HistoryFile, AHugeLineIsDamagedAndReadWithBoundedMemory) {
  // 32 << 20 bytes of 'x' are written in 1 MiB pieces, then one good line after the line feed.
  constexpr std::size_t kHugeLine = 32 << 20;
  testing::ScratchDir dir;
  const auto path = dir / "history.jsonl";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string piece(1 << 20, 'x');
    for (std::size_t i = 0; i < kHugeLine / piece.size(); ++i) out << piece;
    out << "\n" << history_line(entry(k16K, 40));
  }
  const std::optional<std::uint64_t> before = peak_memory(true);
  const History history = read_history(path);
  const std::optional<std::uint64_t> after = peak_memory(false);
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.warnings, std::vector<std::string>{"history.jsonl line 1 is damaged; skipped"});
  if (!before || !after) GTEST_SKIP() << "the peak memory cannot be read here";
  // The peak may rise by less than a quarter of the line (8 MiB). The entry and warning checks
  // above still run on systems where the peak cannot be read.
  EXPECT_LT(*after - *before, kHugeLine / 4);
}

TEST(HistoryFile, MissingIsEmptyUnreadableWarns) {
  testing::ScratchDir dir;
  const History missing = read_history(dir / "history.jsonl");
  EXPECT_TRUE(missing.entries.empty());
  EXPECT_TRUE(missing.warnings.empty());
  write_file(dir / "history.jsonl", "");
  EXPECT_TRUE(read_history(dir / "history.jsonl").warnings.empty());
  std::filesystem::create_directory(dir / "folder");
  // A directory at the path cannot be read as a file and gives exactly one warning, while a
  // missing or empty file gives none.
  EXPECT_EQ(read_history(dir / "folder").warnings.size(), 1u);
}

TEST(HistoryFile, AppendAfterACutLineStartsALineOfItsOwn) {
  testing::ScratchDir dir;
  const auto path = dir / "history.jsonl";
  append_history(path, entry(k16K, 40));
  const std::string whole = read_file(path);
  // Adding the first 30 bytes of a line with no line feed leaves an unterminated fragment at the
  // end of the file.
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
      // The elapsed value w * 1000 + i differs for every line. If any two appends interleaved, a
      // line would be damaged and the count would fall short of 400.
      for (int i = 0; i < kLines; ++i) append_history(path, entry(k16K, w * 1000 + i));
    });
  for (auto& writer : writers) writer.join();
  const History history = read_history(path);
  EXPECT_EQ(history.entries.size(), std::size_t{kWriters * kLines});
  EXPECT_TRUE(history.warnings.empty());
}

TEST(HistoryFile, AppendToAMissingDirectoryIsReported) {
  testing::ScratchDir dir;
  // A missing parent directory throws FileError instead of being created.
  EXPECT_THROW(append_history(dir / "missing" / "history.jsonl", entry(k16K, 1)), FileError);
}

TEST(BestRuns, FastestVerifiedRunPerSizeOnThisMachine) {
  SystemInfo other = this_machine();
  // The other machine differs from this_machine() only in its core count, and that alone keeps its
  // runs apart.
  other.cores = 64;
  std::vector<HistoryEntry> entries = {entry(k16K, 50),                                     // 0
                                       entry(k16K, 30),                                     // 1: best 16K
                                       entry(k16K, 10, kOutcomeDone, kVerdictWrong),        // wrong digits never count
                                       entry(k16K, 5, kOutcomeStopped, kVerdictUnchecked),  // nor stopped runs
                                       entry(k1M, 700),                                     // 4: best 1M here
                                       entry(k1M, 100),                                     // 5: faster, other machine
                                       entry(k32M, 1, kOutcomeFailed, kVerdictUnchecked)};
  entries[5].system = other;
  // Keys are size exponents and values are indexes into entries. The failed 32M run adds no key,
  // so a size without a done and verified run is absent.
  EXPECT_EQ(best_runs(entries, this_machine()), (std::map<int, std::size_t>{{k16K, 1}, {k1M, 4}}));
  EXPECT_EQ(best_runs(entries, other), (std::map<int, std::size_t>{{k1M, 5}}));
}

TEST(HistoryCsv, HeaderAndQuotedFields) {
  const std::string csv = history_csv({entry(k16K, 40)});
  EXPECT_TRUE(csv.starts_with("time_utc,size,digits,threads,elapsed_ms,outcome,verdict,")) << csv;
  // The data row follows a CRLF header. A field holding a comma is quoted and its inner quotes are
  // doubled.
  EXPECT_NE(csv.find("\r\n2026-12-12T20:18:43Z,16K,16384,1,40,done,verified,true,131112,1073741824,"
                     "\"Test CPU, \"\"quoted\"\" model\",2,25769803776,"),
            std::string::npos)
      << csv;
  // The row ends with the program, an empty message field and CRLF.
  EXPECT_TRUE(csv.ends_with(",vardis-cli,\r\n")) << csv;
}

}  // namespace
}  // namespace vardis
