// vardis-cli in directories it cannot use, under a file-size limit, and with
// records files that are damaged: a clear message and exit code 2 (a setting
// to correct) or 1 (a run that failed), or a run that goes on and rewrites
// "I" as the twelve record lines.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <sstream>

#include "summary/sizes.h"
#include "fault_support.h"

namespace vardis::testing {
namespace {

struct CliResult {
  int status;
  std::string out, err;
};

CliResult run_cli(std::vector<std::string> args) {
  CliProcess process(VARDIS_CLI, std::move(args));
  const int status = process.wait();
  return {status, process.out(), process.err()};
}

// ---------------------------------------------------------------------------
// Directories a run cannot use.

enum class Where { Missing, ReadOnly, Usable };

struct DirectoryCase {
  const char* name;
  Where where;
  std::vector<std::string> extra_args;
  std::string message;  // what stderr holds, with DIR for the directory given
  int status;           // 2 for a setting to correct, 1 for a run that failed
  bool is_a_run;        // a run was made: it ends with its result line and is in the history
  friend void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }
};

class UnusableDirectory : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(UnusableDirectory, ExitsOneWithTheReasonAndChangesNothing) {
  const DirectoryCase& c = GetParam();
  ScratchDir scratch;
  std::unique_ptr<TmpfsDir> tmpfs;
  std::filesystem::path dir = scratch.path();
  std::string message = c.message;
  if (c.where == Where::ReadOnly && ::geteuid() == 0) {
    // Permissions do not hold root back; a read-only mount does.
    tmpfs = TmpfsDir::mount("size=1m");
    if (!tmpfs) GTEST_SKIP() << "root, and mounting a read-only tmpfs is not permitted here";
    dir = tmpfs->path();
    message += "Read-only file system (in " + dir.string() + ")\n";
  } else if (c.where == Where::ReadOnly) {
    message += "Permission denied (in " + dir.string() + ")\n";
  }
  write_file(dir / "pi_data.txt", kEarlierResult);
  write_file(dir / "I", kEarlierRecords);
  const auto files_of = [&dir] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = files_of();
  if (c.where == Where::ReadOnly) {
    if (tmpfs) {
      ASSERT_TRUE(tmpfs->make_read_only());
    } else {
      ::chmod(dir.c_str(), 0555);
    }
  }
  const std::filesystem::path given = c.where == Where::Missing ? dir / "missing" : dir;

  std::vector<std::string> args{"-q", "-C", given.string()};
  args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
  args.push_back("16K");
  const CliResult run = run_cli(args);
  if (!tmpfs) ::chmod(dir.c_str(), 0700);

  // A run that could start is in the history; where the directory cannot be
  // written, the history cannot be either, and the terminal says so.
  std::vector<std::string> after = before;
  if (c.where == Where::Usable && c.is_a_run) {
    after.push_back("history.jsonl");
    std::sort(after.begin(), after.end());
  } else if (c.where == Where::ReadOnly) {
    message += "vardis-cli: cannot append to history.jsonl: " +
               std::string(tmpfs ? "Read-only file system" : "Permission denied") + " (in " + dir.string() +
               "); the run is not in the history\n";
  }
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.is_a_run ? "Result: 16K failed\n" : "");
  EXPECT_EQ(run.err, std::regex_replace(message, std::regex("DIR"), given.string()));
  EXPECT_EQ(files_of(), after);
  EXPECT_EQ(read_file(dir / "pi_data.txt"), kEarlierResult);
  EXPECT_EQ(read_file(dir / "I"), kEarlierRecords);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnusableDirectory,
    ::testing::Values(DirectoryCase{"Missing",
                                    Where::Missing,
                                    {},
                                    "vardis-cli: cannot use directory DIR: No such file or directory\n",
                                    2,
                                    false},
                      DirectoryCase{"ReadOnly", Where::ReadOnly, {}, "vardis-cli: cannot create ia.dat: ", 1, true},
                      DirectoryCase{"MemoryTooSmallForAnyWorkArray",
                                    Where::Usable,
                                    {"--memory", "1K"},
                                    "vardis-cli: not enough memory for the work array: a 16K run needs a memory "
                                    "budget of at least 16.0 KiB (16424 bytes), and the budget is 1.00 KiB (1024 "
                                    "bytes): the total memory less 4.77 MiB (5000000 bytes), or the available memory "
                                    "if that is more; the smallest --memory that works is 17K\n",
                                    2,
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damaged records files: the run goes on, and "I" comes back as twelve lines.

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string twelve_lines(const std::string& ending, int record_at, const std::string& record) {
  std::string text;
  for (int i = 0; i < kRecordSizeCount; ++i)
    text += (i == record_at ? record : "- Not calculated. [" + std::string(kSizeNames[i]) + "]") + ending;
  return text;
}

std::string binary_garbage() {
  std::mt19937 random(7);
  std::string data(1500, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Every line starts with '+' so that each is read as a time.
    data[i] = i % 61 == 0 ? '\n' : i % 61 == 1 ? '+' : static_cast<char>(random() % 256);
  }
  return data;
}

const std::string kOneMRecord = "+ 000h 01m 40s    [   1M]";

struct RecordsCase {
  const char* name;
  std::string file;
  std::vector<std::pair<int, std::string>> kept;  // line index, line expected after the run
  friend void PrintTo(const RecordsCase& c, std::ostream* out) { *out << c.name; }
};

class DamagedRecords : public ::testing::TestWithParam<RecordsCase> {};

TEST_P(DamagedRecords, RunSucceedsAndRewritesTwelveRecordLines) {
  ScratchDir dir;
  write_file(dir / "I", GetParam().file);
  const CliResult run = run_cli({"-q", "-C", dir.path().string(), "16K"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl", "pi_data.txt"}));

  const std::string records = read_file(dir / "I");
  EXPECT_EQ(records.find('\r'), std::string::npos);
  ASSERT_TRUE(records.ends_with('\n'));
  const auto lines = split_lines(records);
  ASSERT_EQ(lines.size(), std::size_t{kRecordSizeCount}) << records;
  for (int i = 0; i < kRecordSizeCount; ++i) {
    const std::regex form(R"((\+ [0-9]{3}h [0-5][0-9]m [0-5][0-9]s    |- Not calculated\. )\[)" +
                          std::string(kSizeNames[i]) + R"(\])");
    EXPECT_TRUE(std::regex_match(lines[i], form)) << "line " << i + 1 << ": " << lines[i];
  }
  EXPECT_TRUE(lines[0].starts_with("+ ")) << "the 16K run is recorded: " << lines[0];
  for (const auto& [index, line] : GetParam().kept) EXPECT_EQ(lines[index], line);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedRecords,
    ::testing::Values(
        RecordsCase{"Empty", "", {}}, RecordsCase{"BinaryGarbage", binary_garbage(), {}},
        RecordsCase{"TimesOfNonDigits", "+ ab:h !!m ??s    [  16K]\n+  00h 00m 00s    [  32K]\n+ 999h 59m 5:s\n", {}},
        RecordsCase{"CutInTheMiddleOfALine",
                    "+ 000h 01m 40s    [  16K]\n- Not calculated. [  32K]\n+ 001h 0",
                    // The 16K line holds the better of its time and the run's, whatever this machine's speed.
                    {{2, "+ 001h 00m 00s    [  64K]"}}},
        RecordsCase{"LongerThan2048Bytes",
                    twelve_lines("\n", 6, kOneMRecord) + std::string(3000, '+') + "\n",
                    {{6, kOneMRecord}}},
        RecordsCase{
            "ThirteenLines", twelve_lines("\n", 6, kOneMRecord) + "+ 000h 00m 01s    [  64M]\n", {{6, kOneMRecord}}},
        RecordsCase{"CrLfLineEnds", twelve_lines("\r\n", 6, kOneMRecord), {{6, kOneMRecord}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A file-size limit (`ulimit -f`): a write past it fails with EFBIG rather than
// killing the program with SIGXFSZ, and the run ends like any failed write.

constexpr std::uint64_t kFileSizeLimit = 100 * 1024;

struct FileSizeCase {
  const char* name;
  std::string args;           // the size, and any options before it
  std::uint64_t limit;        // bytes
  std::size_t history_bytes;  // an earlier history this long (0: none)
  bool computed;              // the run itself finished: new digits and record
  std::string message;        // on stderr, before the limit named
  friend void PrintTo(const FileSizeCase& c, std::ostream* out) { *out << c.name; }
};

class FileSizeLimit : public ::testing::TestWithParam<FileSizeCase> {};

TEST_P(FileSizeLimit, ExitsOneNamesTheLimitAndLosesNothing) {
  const FileSizeCase& c = GetParam();
  ScratchDir dir;
  put_earlier_files(dir.path());
  const std::string earlier_history =
      c.history_bytes == 0 ? std::string() : std::string(c.history_bytes - 1, 'x') + "\n";
  if (c.history_bytes > 0) write_file(dir / "history.jsonl", earlier_history);

  std::vector<std::string> args = {"-q", "-C", dir.path().string()};
  std::istringstream words(c.args);
  for (std::string word; words >> word;) args.push_back(word);
  CliProcess process(VARDIS_CLI, args, {.file_size_limit = c.limit, .out_to_pipe = false});
  EXPECT_EQ(process.wait(), 1) << process.err();

  const std::string limit = "File too large (the file-size limit, ulimit -f, is " + std::to_string(c.limit) + " bytes)";
  EXPECT_NE(process.err().find(c.message + limit), std::string::npos) << process.err();
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl", "pi_data.txt"}));
  const std::string history = read_file(dir / "history.jsonl");
  if (c.history_bytes > 0) {
    EXPECT_TRUE(history == earlier_history)
        << "a history over the limit keeps its size; one under it gets no part line";
  } else {
    EXPECT_NE(history.find(R"("outcome":"failed")"), std::string::npos) << history;
    EXPECT_NE(history.find(limit), std::string::npos) << history;
  }
  if (c.computed) {
    // A history the run cannot add to costs neither its digits nor its record.
    EXPECT_TRUE(read_file(dir / "pi_data.txt").starts_with("PI=3.\r\n\r\n1415926535 "));
    EXPECT_EQ(split_lines(read_file(dir / "I")).at(0), "+ 000h 00m 00s    [  16K]");
  } else {
    EXPECT_EQ(read_file(dir / "pi_data.txt"), kEarlierResult);
    EXPECT_EQ(read_file(dir / "I"), kEarlierRecords);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileSizeLimit,
    ::testing::Values(
        // A work file of 1M (512 KiB) outgrows the limit at its first writes.
        FileSizeCase{"WorkFiles", "1M", kFileSizeLimit, 0, false, "vardis-cli: cannot write ia.dat: "},
        // 16K's work files (10240 bytes) fit 12 KiB; its result of 18392 bytes does not...
        FileSizeCase{"ResultFile", "16K", 12 * 1024, 0, false, "vardis-cli: cannot write pi_data.txt.partial: "},
        // ...and a history already past the limit takes no line.
        FileSizeCase{"HistoryPastTheLimit", "16K", kFileSizeLimit, kFileSizeLimit + 4096, true,
                     "vardis-cli: cannot append to history.jsonl: "},
        // A line that would cross the limit is taken back whole.
        FileSizeCase{"HistoryLineCrossingTheLimit", "16K", kFileSizeLimit, kFileSizeLimit - 100, true,
                     "vardis-cli: cannot append to history.jsonl: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vardis::testing
