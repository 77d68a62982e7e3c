#include "records/records.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "platform/file.h"
#include "test_host.h"

namespace vardis {
namespace {

using testing::read_file;
using testing::write_file;

// Size exponents, as in the history tests: 14 is 16K and 25 is 32M.
constexpr int k16K = 14, k32K = 15, k64K = 16, k128K = 17, k32M = 25;

// Parses from a heap block of exactly the data's size, so that the address
// sanitizer catches any read past the end.
Records parse_exact(const std::string& data) {
  auto block = std::make_unique<char[]>(data.size());
  std::copy(data.begin(), data.end(), block.get());
  return Records::parse(std::string_view(block.get(), data.size()));
}

// An empty table writes twelve "Not calculated" lines; this text serves as an empty file's
// content.
std::string empty_lines() { return Records{}.text(); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RecordLine, FormsOfTheFile) {
  // Seconds are split into three-digit hours, minutes and seconds, and the size name is
  // right-aligned in five columns: 3723 s is 1 h 2 m 3 s.
  EXPECT_EQ(record_line(k16K, 3723, true), "+ 001h 02m 03s    [  16K]\n");
  // With a false flag the line has the "Not calculated" form whatever the seconds.
  EXPECT_EQ(record_line(k32M, 0, false), "- Not calculated. [  32M]\n");
  EXPECT_EQ(record_line(k128K, 0, true), "+ 000h 00m 00s    [ 128K]\n");
  // 999 h 59 m 59 s is the largest time the three hour digits hold.
  EXPECT_EQ(record_line(k64K, 999 * 3600 + 59 * 60 + 59, true), "+ 999h 59m 59s    [  64K]\n");
}

TEST(RecordsText, EmptyTableIsTwelveNotCalculatedLines) {
  const auto lines = lines_of(empty_lines());
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.front(), "- Not calculated. [  16K]");
  EXPECT_EQ(lines.back(), "- Not calculated. [  32M]");
}

struct ParseCase {
  const char* name;
  std::string data;
  std::array<Records::Entry, 12> expected;
};

constexpr auto none = std::nullopt;

// Each filler line is 26 bytes and names consecutive sizes from 16K, placing a following line at a
// chosen index.
std::string filler_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += record_line(k16K + i, 0, false);
  return text;
}

// A file whose twelfth line starts 8 bytes before the read limit, so that
// only "+ 001h 0" of "+ 001h 02m 03s" is read.
std::string twelfth_line_straddling_the_limit() {
  std::string text = filler_lines(10);
  // The padding and its line feed bring the text to exactly kRecordsReadLimit - 8 bytes, so the
  // twelfth line starts there.
  text += std::string(kRecordsReadLimit - 8 - text.size() - 1, 'x') + "\n";
  return text + "+ 001h 02m 03s    [  32M]\n";
}

std::string thirteen_plus_lines() {
  std::string text;
  // The seconds run from 10 to 22 and every line is labelled 16K. The table is filled by position,
  // not by the bracketed size, and stops after twelve.
  for (int i = 0; i < 13; ++i) text += "+ 000h 00m " + std::to_string(10 + i) + "s    [  16K]\n";
  return text;
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Sizes not listed in a case's expected array are nullopt.
TEST_P(ParseTest, GivesTheTable) { EXPECT_EQ(parse_exact(GetParam().data).table(), GetParam().expected); }

// Cut '+' lines count missing digits as zero. In "+ 002h 00m 1", the lone 1 is a tens digit,
// giving 7200 + 10 = 7210 s, and a bare "+" is 0 s.
INSTANTIATE_TEST_SUITE_P(
    Records, ParseTest,
    ::testing::Values(
        ParseCase{"HoursMinutesSeconds", "+ 001h 02m 03s    [  16K]\n", {3723}},
        ParseCase{"WithoutFinalLineFeed", "+ 001h 02m 03s    [  16K]", {3723}},
        ParseCase{
            "LineIndexAdvancesOnEveryLine", filler_lines(3) + "+ 000h 01m 05s    [ 128K]\n", {none, none, none, 65}},
        // The step of at least one byte past a line's start jumps over the
        // line feed of an empty line, so it is read together with the next.
        ParseCase{"EmptyLineJoinsTheNext", "\n\n+ 000h 00m 07s    [  64K]\n", {none, 7}},
        // A '+' line is a known time, however short the run was.
        ParseCase{"ZeroSecondPlusLine", "+ 000h 00m 00s    [  16K]\n", {0}}, ParseCase{"Empty", "", {}},
        ParseCase{"CrLf", "+ 001h 02m 03s    [  16K]\r\n+ 000h 00m 09s    [  32K]\r\n", {3723, 9}},
        ParseCase{"ThirteenLinesLastIgnored", thirteen_plus_lines(), {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        ParseCase{"CutAfterHours", "+ 001h 0", {3600}}, ParseCase{"CutAfterPlus", "+", {0}},
        ParseCase{"CutBeforeLastDigit", "- Not calculated. [  16K]\n+ 002h 00m 1", {none, 7210}},
        ParseCase{"BytesPastReadLimitIgnored",
                  twelfth_line_straddling_the_limit(),
                  {none, none, none, none, none, none, none, none, none, none, none, 3600}},
        // Characters are not checked: ':' counts as 10 and ' ' as -16, modulo 2^32.
        ParseCase{"UncheckedCharacters", "+ 00:h  0m 0:s\n", {10 * 3600 - 16 * 600 + 10}},
        ParseCase{"UncheckedCharactersWrap", "+  00h 00m 00s\n", {0u - 16 * 360000u}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordsParse, GarbageNeverReadsPastTheData) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    // Inputs are 0 to 79 bytes. The fixed seed makes any failing round reproducible, and every
    // input must still give a twelve-line text.
    std::string data(random() % 80, '\0');
    for (char& byte : data) {
      // Mostly '+' and line feeds, so that cut '+' lines come up often.
      const unsigned pick = random() % 8;
      byte = pick == 0 ? '+' : pick == 1 ? '\n' : static_cast<char>(random() % 256);
    }
    const Records records = parse_exact(data);
    EXPECT_EQ(lines_of(records.text()).size(), 12u) << "seed round " << round;
  }
}

TEST(RecordsText, RoundTripsAFileOfBothForms) {
  const std::string file =
      "+ 001h 02m 03s    [  16K]\n" + filler_lines(12).substr(26, 26 * 10) + "+ 123h 45m 06s    [  32M]\n";
  ASSERT_EQ(file.size(), 12u * 26);
  EXPECT_EQ(parse_exact(file).text(), file);
}

TEST(RecordsText, ZeroSecondRecordReadsBackAsItself) {
  // A '+' line of zero seconds must write back as '+', not as "Not calculated".
  const std::string file = "+ 000h 00m 00s    [  16K]\n" + filler_lines(12).substr(26);
  EXPECT_EQ(parse_exact(file).text(), file);
}

struct UpdateCase {
  const char* name;
  Records::Entry before;
  std::uint64_t elapsed_ms;
  int threads;
  Records::Entry after;
};

class UpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateTest, KeepsTheBestTime) {
  const auto& c = GetParam();
  Records records =
      parse_exact(record_line(k16K, 0, false) + record_line(k32K, c.before.value_or(0), c.before.has_value()));
  EXPECT_EQ(records.update(k32K, c.elapsed_ms, c.threads), c.after != c.before);
  EXPECT_EQ(records.seconds(k32K), c.after);
  EXPECT_EQ(records.seconds(k16K), std::nullopt);
}

// Milliseconds are truncated to seconds (1500 to 1, 9999 to 9), and only strictly fewer seconds
// replace a record. Threaded runs never enter. 1000 * 3600 * 1000 ms is 1000 hours, past what a
// line can show.
INSTANTIATE_TEST_SUITE_P(
    Records, UpdateTest,
    ::testing::Values(UpdateCase{"FirstTime", none, 1500, 1, 1}, UpdateCase{"FirstTimeUnderASecond", none, 999, 1, 0},
                      UpdateCase{"Better", 10, 9999, 1, 9}, UpdateCase{"Equal", 10, 10000, 1, 10},
                      UpdateCase{"Worse", 10, 12000, 1, 10}, UpdateCase{"UnderASecondBeatsARecord", 10, 999, 1, 0},
                      UpdateCase{"NothingBeatsZero", 0, 0, 1, 0}, UpdateCase{"SlowerThanZero", 0, 1000, 1, 0},
                      UpdateCase{"ThreadedRunNeverEnters", none, 500, 2, none},
                      UpdateCase{"ThreadedRunNeverBeats", 10, 500, 4, 10},
                      UpdateCase{"LongerThanALineHolds", none, 1000ull * 1000 * 3600, 1, none}),
    [](const auto& info) { return std::string(info.param.name); });

// The extended sizes have no line in I: a run of one changes no record and
// leaves the text the twelve lines it was.
TEST(RecordsUpdate, AnExtendedSizeNeverEntersTheTable) {
  Records records = parse_exact(record_line(k16K, 5, true));
  const std::string before = records.text();
  // Every extended size is refused, and the text stays the twelve lines it was.
  for (int k = kMaxRecordSizeExponent + 1; k <= kMaxSizeExponent; ++k) {
    EXPECT_FALSE(records.update(k, 0, 1)) << short_size_name(k);
    EXPECT_EQ(records.text(), before) << short_size_name(k);
  }
  EXPECT_EQ(records.table().size(), 12u);
}

// A run of another size, written and read back, keeps a 0-second record.
TEST(RecordsText, ZeroSecondRecordSurvivesARunOfAnotherSize) {
  testing::ScratchDir dir;
  Records first;
  // 400 ms truncates to a 0 s record. It must survive save, load and an update of another size,
  // which gives 2500 ms truncated to 2 s.
  first.update(k16K, 400, 1);
  Records::save(dir / "I", first.text());
  Records second = Records::load(dir / "I");
  second.update(k32M, 2500, 1);
  Records::save(dir / "I", second.text());
  const auto lines = lines_of(read_file(dir / "I"));
  EXPECT_EQ(lines[0], "+ 000h 00m 00s    [  16K]");
  EXPECT_EQ(lines[11], "+ 000h 00m 02s    [  32M]");
  EXPECT_EQ(Records::load(dir / "I").seconds(k16K), 0u);
}

TEST(RecordsLoad, MissingFileIsCreatedEmpty) {
  testing::ScratchDir dir;
  // Loading a missing file creates it empty on disk and gives an empty table.
  EXPECT_EQ(Records::load(dir / "I").table(), Records{}.table());
  EXPECT_TRUE(std::filesystem::exists(dir / "I"));
  EXPECT_EQ(read_file(dir / "I"), "");
}

TEST(RecordsLoad, ReadsOnlyTheFirst2048Bytes) {
  testing::ScratchDir dir;
  write_file(dir / "I", twelfth_line_straddling_the_limit());
  // Only the first kRecordsReadLimit bytes are read, so the 32M line is seen cut as "+ 001h 0",
  // which is 3600 s.
  EXPECT_EQ(Records::load(dir / "I").seconds(k32M), 3600u);
}

TEST(RecordsLoad, UnreadableFileGivesEmptyTable) {
  testing::ScratchDir dir;
  std::filesystem::create_directory(dir / "I");
  // A directory named I, or a path in a missing directory, loads as an empty table without
  // throwing.
  EXPECT_EQ(Records::load(dir / "I").table(), Records{}.table());
  EXPECT_EQ(Records::load(dir / "missing" / "I").table(), Records{}.table());
}

TEST(RecordsSave, ReplacesTheFileAndLeavesNoTemporary) {
  testing::ScratchDir dir;
  write_file(dir / "I", "old");
  Records records;
  // 3723'000 ms is 3723 s. The save replaces "old" entirely, and the directory listing shows no
  // temporary left.
  records.update(k16K, 3723'000, 1);
  Records::save(dir / "I", records.text());
  EXPECT_EQ(read_file(dir / "I"), records.text());
  EXPECT_EQ(dir.files(), std::vector<std::string>{"I"});
  EXPECT_EQ(Records::load(dir / "I").table(), records.table());
}

// Makes every write past `bytes` fail with EFBIG for the scope's lifetime.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored so that writing past RLIMIT_FSIZE fails with EFBIG instead of ending the
    // process; only the soft limit is lowered.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit and the handler are restored here, and copying is deleted so that they are restored
  // once.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(RecordsSave, FailedWriteKeepsTheOldFile) {
  testing::ScratchDir dir;
  const std::string old = "+ 001h 02m 03s    [  16K]\n";
  write_file(dir / "I", old);
  {
    // 100 bytes lets the 26-byte old file stand but is below twelve lines (312 bytes). The save
    // must fail with the limit named in its message, keep the old content and remove its
    // temporary.
    FileSizeLimit limit(100);
    try {
      Records::save(dir / "I", empty_lines());
      ADD_FAILURE() << "save did not fail";
    } catch (const FileError& error) {
      EXPECT_STREQ(error.what(), "cannot save I: File too large (the file-size limit, ulimit -f, is 100 bytes)");
    }
  }
  EXPECT_EQ(read_file(dir / "I"), old);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"I"});
}

TEST(RecordsSave, MissingDirectoryIsReported) {
  testing::ScratchDir dir;
  // A missing parent directory throws FileError.
  EXPECT_THROW(Records::save(dir / "missing" / "I", empty_lines()), FileError);
}

}  // namespace
}  // namespace vardis
