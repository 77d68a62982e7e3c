// vardis-cli as a user runs it: the real executable in a scratch directory.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "tmpfs_dir.h"
#include "records/history.h"
#include "test_host.h"

namespace {

using vardis::testing::CliProcess;
using vardis::testing::read_file;
using vardis::testing::ScratchDir;
using vardis::testing::TmpfsDir;
using vardis::testing::write_file;

// std::getline means a trailing newline adds no empty line, and a last line without one still
// counts. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True while any file in the folder ends in ".dat", as work files such as ia.dat do. Tests use it
// to see that a run is under way, and that a finished or stopped run removed its work files.
bool has_work_file(const ScratchDir& dir) {
  for (const auto& name : dir.files())
    if (name.ends_with(".dat")) return true;
  return false;
}

// The exit status from CliProcess::wait and all that the process wrote to stdout and stderr.
struct Result {
  int status;
  std::string out, err;
};

// Starts the executable with just these arguments and waits for it to end before taking its
// output, so the output is complete.
Result run_cli(const std::vector<std::string>& args) {
  CliProcess process(VARDIS_CLI_PATH, args);
  const int status = process.wait();
  return {status, process.out(), process.err()};
}

const std::string kNotCalculated16K = "- Not calculated. [  16K]";
// 16K is 16384 digits; less the 16 that are not checked, that leaves 16368.
const std::string kVerified16K = "Verified: 16368 of 16384 digits match pi (the last 16 are not checked)";
// Holds the newline so that a search matches the whole line.
const std::string kWrongDigits = "WRONG DIGITS: the result differs from pi; this machine made an error\n";

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The last line of a verified 16K run.
const std::regex kVerifiedResult16K(R"(Result: 16K \d+\.\d{3} s verified\n)");

// A known time in I, whatever it is (no test depends on the machine's speed).
const std::regex kRecordLine(R"(\+ \d{3}h [0-5]\dm [0-5]\ds    \[ *\d+[KM]\])");

// Each list is a usage error: no arguments, a size that is not offered, a memory that is not a
// byte count, an unknown option, a repeat count of zero, a negative or non-numeric count, or one
// that is missing. Each must exit 2, print nothing on stdout and print exactly one stderr line
// that names the program and points to --help.
TEST(CliUsage, BadUsageExitsTwoWithOneLineHint) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"17K"},
                                               {"--memory", "lots", "16K"},
                                               {"-x", "16K"},
                                               {"--repeat", "0", "16K"},
                                               {"--repeat", "-3", "16K"},
                                               {"--repeat", "junk", "16K"},
                                               {"16K", "--repeat"}}) {
    const Result result = run_cli(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(lines_of(result.err).size(), 1u) << result.err;
    EXPECT_TRUE(result.err.starts_with("vardis-cli: ")) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
  }
}

TEST(CliUsage, HelpAndVersion) {
  const Result help = run_cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: vardis-cli")) << help.out;
  const Result version = run_cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("vardis-cli ")) << version.out;
}

// A -C folder that does not exist is refused before anything is made; the scratch folder staying
// empty shows it.
TEST(CliUsage, MissingDirectoryIsAUsageError) {
  ScratchDir dir;
  const Result result = run_cli({"-C", (dir / "missing").string(), "16K"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("cannot use directory"), std::string::npos) << result.err;
  EXPECT_TRUE(dir.files().empty());
}

// With no records file the table still prints twelve lines, the first marked not calculated, and
// reading it creates no file.
TEST(CliRecords, PrintsTheTableAndCreatesNothing) {
  ScratchDir dir;
  const Result empty = run_cli({"--records", "-C", dir.path().string()});
  EXPECT_EQ(empty.status, 0);
  const auto lines = lines_of(empty.out);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], kNotCalculated16K);
  EXPECT_EQ(dir.files(), std::vector<std::string>{});

  // 1 h 2 min 3 s comes out as 3723 seconds. A size without a line comes out as null, not 0.
  write_file(dir / "I", "+ 001h 02m 03s    [  16K]\n");
  const Result json = run_cli({"--records", "--json", "-C", dir.path().string()});
  EXPECT_EQ(json.status, 0);
  EXPECT_TRUE(json.out.starts_with(R"({"records":[{"size":"16K","seconds":3723},{"size":"32K","seconds":null},)"))
      << json.out;
}

TEST(CliRun, Computes16KAndUpdatesTheRecords) {
  ScratchDir dir;
  // A time for 16K no run of it can beat (a tie changes nothing), and one
  // for 1M that must survive untouched.
  const std::string zero_seconds = "+ 000h 00m 00s    [  16K]";
  const std::string one_m = "+ 000h 01m 40s    [   1M]";
  // The file holds only 16K, five not-calculated lines and 1M. The saved file has twelve lines, so
  // 1M stays at index 6, after 16K and the five sizes 32K to 512K.
  std::string file = zero_seconds + "\n";
  for (const char* name : {"  32K", "  64K", " 128K", " 256K", " 512K"})
    file += "- Not calculated. [" + std::string(name) + "]\n";
  write_file(dir / "I", file + one_m + "\n");

  // The lowercase "16k" is accepted as the size.
  const Result result = run_cli({"-C", dir.path().string(), "16k"});
  ASSERT_EQ(result.status, 0) << result.err;

  const std::string digits = read_file(dir / "pi_data.txt");
  // The exact length pins the layout of the digits file. The out-of-core run below expects the
  // same length.
  EXPECT_EQ(digits.size(), 18392u);
  EXPECT_TRUE(digits.starts_with("PI=3.\r\n\r\n1415926535 ")) << digits.substr(0, 40);
  // Only these three files remain, so no .dat work file outlives the run.
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl", "pi_data.txt"}));

  const std::string records = read_file(dir / "I");
  const auto record_lines = lines_of(records);
  ASSERT_EQ(record_lines.size(), 12u);
  // The zero-second record cannot be beaten, so its line stays byte for byte.
  EXPECT_EQ(record_lines[0], zero_seconds);
  EXPECT_EQ(record_lines[1], "- Not calculated. [  32K]");
  EXPECT_EQ(record_lines[6], one_m);

  const std::string& log = result.out;
  EXPECT_TRUE(log.starts_with("  16K Calculation Start.  13 iterations.\nReal memory           =")) << log;
  EXPECT_NE(log.find("s The initial value finished.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("s Loop 13 finished.\n"), std::string::npos) << log;
  const auto time_line = log.find("s PI value output -> pi_data.txt\n");
  ASSERT_NE(time_line, std::string::npos) << log;
  // 33 is the length of "s PI value output -> pi_data.txt\n", so after_time begins right after
  // that line.
  const std::string after_time = log.substr(time_line + 33);
  // Next come the verdict line and then the records file exactly as it was saved.
  EXPECT_TRUE(after_time.starts_with(kVerified16K + "\n" + records)) << after_time;
  // std::min keeps substr from throwing when after_time is shorter than expected. The
  // backreference \1 makes the result line repeat the Total time digit for digit.
  EXPECT_TRUE(std::regex_match(after_time.substr(std::min(after_time.size(), kVerified16K.size() + 1 + records.size())),
                               std::regex(R"(Total (\d+\.\d{3}) s\nResult: 16K \1 s verified\n)")))
      << "the verdict, the twelve record lines, the exact time and the result line close the log: " << after_time;
  EXPECT_EQ(result.err, "");
}

TEST(CliRun, SixtyFourKIsVerified) {
  ScratchDir dir;
  const Result result = run_cli({"-C", dir.path().string(), "64K"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out,
                       "s PI value output -> pi_data.txt\n"
                       "Verified: 65520 of 65536 digits match pi (the last 16 are not checked)\n"))
      << result.out;
  // Index 2 of the records file is 64K, after 16K and 32K. Its line must be a known time.
  EXPECT_TRUE(std::regex_match(lines_of(read_file(dir / "I")).at(2), kRecordLine));
}

TEST(CliRun, FirstRunWritesItsSizeInPlusForm) {
  ScratchDir dir;
  const Result result = run_cli({"-C", dir.path().string(), "-q", "16K"});
  ASSERT_EQ(result.status, 0) << result.err;
  // With -q the result line is all of stdout.
  EXPECT_TRUE(std::regex_match(result.out, kVerifiedResult16K)) << "-q leaves the result line: " << result.out;
  const auto lines = lines_of(read_file(dir / "I"));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_TRUE(std::regex_match(lines[0], kRecordLine)) << lines[0];
  // The first run of a size writes it in "+" form, with the size padded as "[  16K]".
  EXPECT_TRUE(lines[0].ends_with("s    [  16K]")) << lines[0];
}

// A 0-second record (a run of under one second) is a known time: shown as 0,
// not null. That it stays through runs of other sizes and a new start is the
// run service's to keep (tests/run), with a time that does not depend on this
// machine's speed.
TEST(CliRecords, ZeroSecondRecordIsAKnownTime) {
  ScratchDir dir;
  write_file(dir / "I", "+ 000h 00m 00s    [  16K]\n+ 000h 00m 00s    [  32K]\n");
  // A stored zero is reported as 0 seconds, not as null.
  const Result records = run_cli({"-C", dir.path().string(), "--records", "--json"});
  EXPECT_TRUE(records.out.starts_with(R"({"records":[{"size":"16K","seconds":0},{"size":"32K","seconds":0},)"))
      << records.out;
}

TEST(CliRun, JsonSummaryOutOfCore) {
  ScratchDir dir;
  // 16K needs 131112 bytes for a work array that holds its products whole.
  const Result result = run_cli({"-C", dir.path().string(), "--json", "--memory", "100K", "16K"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string& json = result.out;
  ASSERT_EQ(lines_of(json).size(), 1u) << json;
  for (const std::string_view member :
       {R"({"size":"16K","digits":16384,"status":"done",)", R"("loops":13,)",
        R"("memory":{"total":102400,"available":102400})",
        R"("products":"out-of-core","verified":true,"verdict":"verified","checked_digits":16368,)",
        R"("records":[{"size":"16K","seconds":)"})
    EXPECT_NE(json.find(member), std::string::npos) << member << " in " << json;
  // With --json stdout carries only the object; the log moves to stderr.
  EXPECT_NE(result.err.find("Calculation Start."), std::string::npos) << "log lines go to stderr";
  EXPECT_TRUE(contains(result.err, kVerified16K)) << result.err;
  EXPECT_TRUE(std::regex_search(result.err, std::regex(R"(\nResult: 16K \d+\.\d{3} s verified\n$)"))) << result.err;
  // The digits file has the same length as after the in-core run.
  EXPECT_EQ(read_file(dir / "pi_data.txt").size(), 18392u);
}

// A run on two threads is verified, says so, names its thread count in
// --json and history.jsonl, and leaves the single-thread records alone.
TEST(CliRun, ThreadedRunNeverEntersTheRecords) {
  ScratchDir dir;
  // A first single-thread run writes the records whose bytes the threaded run must leave alone.
  ASSERT_EQ(run_cli({"-C", dir.path().string(), "-q", "16K"}).status, 0);
  const std::string records = read_file(dir / "I");
  const Result result = run_cli({"-C", dir.path().string(), "--json", "--threads", "2", "128K"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, R"("threads":2)")) << result.out;
  EXPECT_TRUE(contains(result.out, R"("verified":true)")) << result.out;
  EXPECT_TRUE(contains(result.err, "Using 2 threads (not a single-thread record).")) << result.err;
  EXPECT_EQ(read_file(dir / "I"), records);
  // Two history lines: the single-thread run first, then the threaded one.
  const auto history = lines_of(read_file(dir / "history.jsonl"));
  ASSERT_EQ(history.size(), 2u);
  EXPECT_TRUE(contains(history[1], R"("threads":2)")) << history[1];
  EXPECT_TRUE(contains(history[1], R"("outcome":"done")")) << history[1];
}

// 1M is the smallest size whose operands (2n digits) are balanced in one
// piece per thread with the pieces' carries joined afterwards; its digits are
// checked against those of pi whatever a run on one thread would give.
TEST(CliRun, TwoThreadsAtTheFirstSizeThatBalancesInPiecesAreVerified) {
  ScratchDir dir;
  const Result result = run_cli({"-C", dir.path().string(), "-q", "--json", "--threads", "2", "1M"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, R"("threads":2)")) << result.out;
  // 1M is 1048576 digits; 1048560 of them are checked.
  EXPECT_TRUE(contains(result.out, R"("verdict":"verified","checked_digits":1048560,)")) << result.out;
}

// A save of "I" killed half-way leaves its temporary beside it; the next start
// deletes those whose writer is gone, and leaves alone a file that only looks
// like one and the temporary of a save still going on (this test's own id).
TEST(CliRun, TemporariesOfAKilledRecordsSaveAreRemovedAtTheNextStart) {
  ScratchDir dir;
  // A child that exits at once, reaped at once, gives a process id whose process has ended.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  // Temporaries are named "I.<process id>.<hex>.tmp"; this one names the ended child.
  const std::string dead = "I." + std::to_string(gone) + ".0badf00d.tmp";
  const std::string older_form = "I.1f3a9c0e.tmp";
  // The test's own id is a process still running, so this temporary must be kept.
  const std::string live = "I." + std::to_string(::getpid()) + ".0123abcd.tmp";
  // This id, but written before this process started: its writer had the id before.
  const std::string id_reused = "I." + std::to_string(::getpid()) + ".deadbeef.tmp";
  // It does not fit the temporary name pattern, so it must be left alone.
  const std::string not_ours = "I.notes.tmp";
  for (const std::string& name : {dead, older_form, live, id_reused, not_ours})
    write_file(dir / name, "+ 000h 00m 01s");
  // The older form has no id: only its age tells it was left by an earlier process.
  for (const std::string& name : {older_form, id_reused})
    std::filesystem::last_write_time(dir / name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

  // The run's start is what removes the leftovers.
  ASSERT_EQ(run_cli({"-C", dir.path().string(), "-q", "16K"}).status, 0);
  // dead, older_form and id_reused must be gone. The list is sorted to match the order dir.files()
  // returns.
  std::vector<std::string> kept = {"I", live, not_ours, "history.jsonl", "pi_data.txt"};
  std::ranges::sort(kept);
  EXPECT_EQ(dir.files(), kept);
}

// A work file that cannot be made: the run fails, says why once, and ends
// with its own result line instead of a time.
TEST(CliRun, FailedRunExitsOneWithItsMessage) {
  ScratchDir dir;
  const std::string records = "+ 000h 00m 05s    [  16K]\n";
  write_file(dir / "I", records);
  // A directory named ia.dat makes creating that work file fail.
  std::filesystem::create_directory(dir / "ia.dat");
  const Result result = run_cli({"-C", dir.path().string(), "16K"});
  EXPECT_EQ(result.status, 1);
  // The whole of stderr is one message, with the system error text and the folder.
  EXPECT_EQ(result.err, "vardis-cli: cannot create ia.dat: Is a directory (in " + dir.path().string() + ")\n");
  EXPECT_FALSE(contains(result.out, "PI value output")) << result.out;
  EXPECT_FALSE(contains(result.out, "Total")) << result.out;
  EXPECT_TRUE(result.out.ends_with("\nResult: 16K failed\n")) << result.out;
  EXPECT_EQ(read_file(dir / "I"), records);
  // The failed run still goes into the history, while the records file keeps its bytes.
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl", "ia.dat"}));
}

// A budget that holds no work array is a setting to correct: exit 2, one
// line, and nothing written, not even the history.
TEST(CliUsage, MemoryTooSmallForAnyWorkArrayIsAUsageError) {
  ScratchDir dir;
  const Result result = run_cli({"-C", dir.path().string(), "--memory", "1K", "16K"});
  EXPECT_EQ(result.status, 2);
  // 1K is 1024 bytes against the 16424 the run needs. The smallest --memory offered, 17K, is 17408
  // bytes and covers it.
  EXPECT_EQ(result.err,
            "vardis-cli: not enough memory for the work array: a 16K run needs a memory budget of at least 16.0 KiB "
            "(16424 bytes), and the budget is 1.00 KiB (1024 bytes): the total memory less 4.77 MiB (5000000 bytes), "
            "or the available memory if that is more; the smallest --memory that works is 17K\n");
  EXPECT_EQ(result.out, "");
  // Nothing is created, not even history.jsonl.
  EXPECT_TRUE(dir.files().empty());
}

// A folder on a 16 MiB disk holds none of the files of a 64M run (in core or
// out of core) nor of a stress test of it: each is a setting to correct,
// refused before anything is made, and the files of earlier runs keep their
// bytes.
TEST(CliUsage, TooLittleDiskForTheRunIsAUsageErrorAndLosesNothing) {
  // A 16 MiB tmpfs, or nothing where mounting is not allowed, in which case the test is skipped.
  const auto tmpfs = TmpfsDir::mount("size=16m");
  if (!tmpfs) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const TmpfsDir& disk = *tmpfs;
  const std::string result = "PI=3.14\r\n", records = "+ 000h 02m 00s    [  16K]\n", history = "{}\n";
  write_file(disk / "pi_data.txt", result);
  write_file(disk / "I", records);
  write_file(disk / "history.jsonl", history);
  const std::string folder = disk.path().string();
  // Each case needs more disk than 16 MiB: 64M given as a size, 64M given as a plain digit count
  // with a memory budget, a repeated 1G run named in lowercase, and a stress test whose sizes
  // reach 64M. Each names what it needs in its own words.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-C", folder, "64M"}, "a 64M run (its work files and pi_data.txt) needs "},
      {{"-C", folder, "--memory", "64M", "67108864"}, "a 64M run (its work files and pi_data.txt) needs "},
      {{"-C", folder, "--repeat", "2", "1g"}, "a 1G run (its work files and pi_data.txt) needs "},
      {{"-C", folder, "--stress", "64K,64M", "--cpus", "0"},
       "the stress test (one run and a good result of each size) needs "},
  };
  for (const auto& [args, needs] : cases) {
    const Result run = run_cli(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(run.err.starts_with("vardis-cli: not enough disk space in " + folder + ": " + needs)) << run.err;
    EXPECT_TRUE(run.err.ends_with(" is free there; free some space or choose another folder\n")) << run.err;
    EXPECT_EQ(run.out, "");
    // Checked after every case, so no refused run creates or changes a file.
    EXPECT_EQ(disk.files(), (std::vector<std::string>{"I", "history.jsonl", "pi_data.txt"})) << run.err;
    EXPECT_EQ(read_file(disk / "pi_data.txt"), result);
    EXPECT_EQ(read_file(disk / "I"), records);
    EXPECT_EQ(read_file(disk / "history.jsonl"), history);
  }
}

// A history or records file that cannot be written fails the run, said once;
// the other is written all the same.
TEST(CliRun, UnwritableHistoryOrRecordsFailsTheRunAndKeepsTheOther) {
  const struct {
    const char* blocked;
    // DIR is replaced with the scratch folder's path before the message is compared.
    std::string message;  // DIR: the folder
  } cases[] = {
      {"history.jsonl",
       "vardis-cli: cannot append to history.jsonl: Is a directory (in DIR); the run is not in the history\n"},
      {"I", "vardis-cli: cannot save I: Is a directory (in DIR); the earlier records are kept\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    ScratchDir dir;
    // A directory in place of the file makes the write fail with "Is a directory".
    std::filesystem::create_directory(dir / c.blocked);
    const Result result = run_cli({"-C", dir.path().string(), "-q", "16K"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::regex_replace(c.message, std::regex("DIR"), dir.path().string()));
    // stdout still ends with a verified result line: only the file write failed.
    EXPECT_TRUE(std::regex_match(result.out, kVerifiedResult16K)) << result.out;
    // Whichever file is blocked, the other one is still written: one history entry, or a known
    // time in the records.
    if (std::string_view(c.blocked) == "I") {
      EXPECT_EQ(vardis::read_history(dir / "history.jsonl").entries.size(), 1u);
    } else {
      EXPECT_TRUE(std::regex_match(lines_of(read_file(dir / "I")).at(0), kRecordLine));
    }
  }
}

// One line where any save writes twelve, so that an update cannot go unseen.
const std::string kOneRecordLine = "+ 000h 02m 00s    [  16K]\n";

// name becomes the test's name; options go before the size; stdout must hold each of out_parts and
// none of out_absent.
struct WrongCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> out_parts;
  std::vector<std::string> out_absent;
};

// Lets gtest show the case's name in failure messages in place of the struct's raw bytes.
void PrintTo(const WrongCase& c, std::ostream* out) { *out << c.name; }

class CliWrongDigits : public ::testing::TestWithParam<WrongCase> {};

TEST_P(CliWrongDigits, ExitThreeSayItOnStderrAndKeepTheRecords) {
  const WrongCase& c = GetParam();
  ScratchDir dir;
  write_file(dir / "I", kOneRecordLine);
  // With --test-alter-result the run's digits fail the check, as exit 3 and the message below
  // require.
  std::vector<std::string> args = {"-C", dir.path().string(), "--test-alter-result"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back("16K");
  const Result result = run_cli(args);

  EXPECT_EQ(result.status, 3) << result.err;
  // Still the one line, so no save of the records took place.
  EXPECT_EQ(read_file(dir / "I"), kOneRecordLine);
  const auto at = result.err.find(kWrongDigits);
  ASSERT_NE(at, std::string::npos) << result.err;
  // Searching again from at + 1 shows that the message appears only once.
  EXPECT_EQ(result.err.find(kWrongDigits, at + 1), std::string::npos) << "said once: " << result.err;
  for (const std::string& part : c.out_parts) EXPECT_TRUE(contains(result.out, part)) << part << " in " << result.out;
  for (const std::string& part : c.out_absent) EXPECT_FALSE(contains(result.out, part)) << part << " in " << result.out;
  EXPECT_FALSE(contains(result.out, "Verified")) << result.out;
  // The work files are removed even though the result is wrong.
  EXPECT_FALSE(has_work_file(dir));
}

// Log: the message follows the output line and no records table is printed. Quiet: only a "wrong"
// result line, with the message on stderr. Json: the stored 2 min stays 120 seconds. Repeat: the
// summary counts the one run that failed.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliWrongDigits,
    ::testing::Values(WrongCase{"Log", {}, {"s PI value output -> pi_data.txt\n" + kWrongDigits}, {"[  16K]"}},
                      WrongCase{"Quiet", {"-q"}, {"Result: 16K ", " s wrong\n"}, {"WRONG"}},
                      WrongCase{"Json",
                                {"--json"},
                                {R"("status":"done",)", R"("verified":false,"verdict":"wrong","checked_digits":16368,)",
                                 R"("records":[{"size":"16K","seconds":120},)"},
                                {}},
                      // Stops at the wrong run; the log is the one line per run.
                      WrongCase{"Repeat",
                                {"--repeat", "3"},
                                {"\nRun 1 of 3: ", " s. " + kWrongDigits + "Summary: 1 run, 1 failure\nResult: 16K ",
                                 " s wrong\n"},
                                {"Run 2", "Loop"}}),
    [](const auto& info) { return std::string(info.param.name); });

// "Run 2 of 3: 0.052 s. Verified: ..." for the lines of a repeated 16K.
std::regex verified_run_line(int run, int count) {
  // Parentheses and dots in kVerified16K are escaped with a backslash ($& puts back the matched
  // character), so that they match literally.
  return std::regex("Run " + std::to_string(run) + " of " + std::to_string(count) + ": [0-9]+\\.[0-9]{3} s\\. " +
                    std::regex_replace(kVerified16K, std::regex(R"([().])"), R"(\$&)"));
}

// The three groups capture best, median and worst.
const std::regex kThreeRunSummary(
    "Summary: 3 runs, 0 failures; best ([0-9.]+) s, median ([0-9.]+) s, worst ([0-9.]+) s");

TEST(CliRepeat, ThreeVerifiedRunsASummaryAndTheRecord) {
  ScratchDir dir;
  const Result result = run_cli({"-C", dir.path().string(), "--repeat", "3", "16K"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto lines = lines_of(result.out);
  // The header, three run lines, the summary and the result line.
  ASSERT_EQ(lines.size(), 6u) << result.out;
  EXPECT_EQ(lines[0], "  16K Calculation Start.  13 iterations, 3 runs in a row.");
  for (int run = 1; run <= 3; ++run) EXPECT_TRUE(std::regex_match(lines[run], verified_run_line(run, 3))) << lines[run];
  std::smatch times;
  ASSERT_TRUE(std::regex_match(lines[4], times, kThreeRunSummary)) << lines[4];
  // The spread must be ordered: best ≤ median ≤ worst.
  EXPECT_LE(std::stod(times[1]), std::stod(times[2]));
  EXPECT_LE(std::stod(times[2]), std::stod(times[3]));
  // The result line repeats the best of the three times.
  EXPECT_EQ(lines[5], "Result: 16K " + times[1].str() + " s verified") << "the best time";
  const auto records = lines_of(read_file(dir / "I"));
  ASSERT_EQ(records.size(), 12u);
  EXPECT_TRUE(std::regex_match(records[0], kRecordLine)) << records[0];
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl", "pi_data.txt"}));
}

TEST(CliRepeat, JsonIsOneObjectAndQuietLeavesOnlyTheSummary) {
  ScratchDir dir;
  const Result json = run_cli({"-C", dir.path().string(), "--json", "--repeat", "2", "16K"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(lines_of(json.out).size(), 1u) << json.out;
  for (const std::string_view member :
       {R"({"size":"16K","digits":16384,"repeat":2,"runs":[{"run":1,"status":"done",)",
        R"("verified":true,"verdict":"verified","checked_digits":16368},{"run":2,"status":"done",)",
        R"("verified":true,"verdict":"verified","checked_digits":16368}],"summary":{"runs":2,"failures":0,)",
        R"("records":[{"size":"16K","seconds":)"})
    EXPECT_TRUE(contains(json.out, member)) << member << " in " << json.out;
  const auto err_lines = lines_of(json.err);
  // On stderr: the header, two run lines, the summary and the result line.
  ASSERT_EQ(err_lines.size(), 5u) << "header, runs, summary and result go to stderr: " << json.err;
  EXPECT_TRUE(std::regex_match(err_lines[2], verified_run_line(2, 2))) << err_lines[2];

  // A second command in the same folder: with -q only the summary and the result line remain, on
  // stdout.
  const Result quiet = run_cli({"-C", dir.path().string(), "-q", "--repeat", "2", "16K"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  const auto lines = lines_of(quiet.out);
  ASSERT_EQ(lines.size(), 2u) << quiet.out;
  EXPECT_TRUE(lines[0].starts_with("Summary: 2 runs, 0 failures; best ")) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1] + "\n", kVerifiedResult16K)) << lines[1];
}

TEST(CliRepeat, StopsAtTheFirstFailedRun) {
  ScratchDir dir;
  write_file(dir / "I", kOneRecordLine);
  std::filesystem::create_directory(dir / "ia.dat");
  const Result result = run_cli({"-C", dir.path().string(), "--repeat", "3", "16K"});
  // Run 1 fails on the ia.dat directory, so the command exits 1 and runs 2 and 3 never start.
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(
      result.out.ends_with("\nRun 1 of 3: failed: cannot create ia.dat: Is a directory\n"
                           "Summary: 1 run, 1 failure\nResult: 16K failed\n"))
      << result.out;
  EXPECT_FALSE(contains(result.out, "Run 2")) << result.out;
  EXPECT_EQ(read_file(dir / "I"), kOneRecordLine);
}

TEST(CliJson, UsageAndSetUpErrorsAreObjectsWithTheExitCode) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string error_part;
  } cases[] = {
      {{"--json", "17K"}, 2, "unknown size '17K'"},
      {{"--json", "--memory"}, 2, "'--memory' needs a byte count"},
      {{"--json", "-x", "16K"}, 2, "unknown option '-x'"},
      {{"--json", "-C", (dir / "missing").string(), "16K"}, 2, "cannot use directory"},
      {{"--json", "--memory", "1K", "16K"}, 2, "not enough memory for the work array"},
  };
  for (const auto& c : cases) {
    const Result result = run_cli(c.args);
    // c.args[1] names the failing case in the message.
    EXPECT_EQ(result.status, c.status) << c.args[1];
    ASSERT_EQ(lines_of(result.out).size(), 1u) << result.out;
    EXPECT_TRUE(result.out.starts_with(R"({"error":")")) << result.out;
    EXPECT_TRUE(contains(result.out, c.error_part)) << result.out;
    EXPECT_TRUE(result.out.ends_with(R"(","exit_code":)" + std::to_string(c.status) + "}\n")) << result.out;
    EXPECT_EQ(lines_of(result.err).size(), 1u) << "and one line on stderr: " << result.err;
  }
}

TEST(CliJson, RunCarriesTheSystemBlock) {
  ScratchDir dir;
  const Result result = run_cli({"-C", dir.path().string(), "--json", "-q", "16K"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The system block as a run reports it, including a Linux kernel and one thread.
  for (const char* member : {R"("system":{"cpu_model":")", R"("cores":)", R"("memory_bytes":)", R"("os":")",
                             R"("kernel":"Linux )", R"("version":")", R"("build":")", R"("threads":1,)"})
    EXPECT_TRUE(contains(result.out, member)) << member << " in " << result.out;
}

// The history after runs of two sizes and a failed one, each line as vardis-cli --history prints it.
class CliHistory : public ::testing::Test {
 protected:
  // Leaves four history lines: three good runs, then a 16K run that fails because ia.dat is a
  // directory. Removing ia.dat afterwards leaves only the history as the failure's trace.
  void SetUp() override {
    for (const char* size : {"16K", "32K", "16K"}) run_cli({"-q", "-C", dir.path().string(), size});
    // A failed run: a work file cannot be made.
    std::filesystem::create_directory(dir / "ia.dat");
    run_cli({"-q", "-C", dir.path().string(), "16K"});
    std::filesystem::remove(dir / "ia.dat");
  }
  Result history(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-C", dir.path().string(), "--history"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_cli(args);
  }
  ScratchDir dir;
};

TEST_F(CliHistory, NewestFirstWithTheBestOfEachSizeMarked) {
  const Result result = history();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto lines = lines_of(result.out);
  // The header, four runs (newest first, so the failed 16K run comes first), and the legend line.
  ASSERT_EQ(lines.size(), 6u) << result.out;
  EXPECT_TRUE(lines[0].starts_with("  Ended (UTC)")) << lines[0];
  EXPECT_TRUE(std::regex_search(
      lines[1], std::regex(R"(^  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d +16K +1 +\d+\.\d{3} s  failed +unchecked)")))
      << lines[1];
  EXPECT_TRUE(contains(lines[3], "  32K ")) << lines[3];
  EXPECT_TRUE(lines[3].starts_with("* ")) << "the only 32K run is the best: " << lines[3];
  EXPECT_TRUE(lines[1].starts_with("  ")) << "a failed run is never the best";
  // Of the two verified 16K runs exactly one is marked.
  EXPECT_NE(lines[2].starts_with("* "), lines[4].starts_with("* ")) << result.out;
  EXPECT_EQ(lines[5], "* this machine's best time for its size");

  // 32768 names 32K as a digit count. The header, its one row and the legend make three lines.
  const Result only_32k = history({"32768"});
  EXPECT_EQ(lines_of(only_32k.out).size(), 3u) << only_32k.out;
}

TEST_F(CliHistory, DamagedAndCutLinesAreSkippedWithAWarning) {
  const std::string text = read_file(dir / "history.jsonl");
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 4u);
  write_file(dir / "history.jsonl", lines[0] + "\n#garbage\n" + lines[1] + "\n" + lines[2].substr(0, 40));
  const Result result = history();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "vardis-cli: history.jsonl line 2 is damaged; skipped\n"
            "vardis-cli: history.jsonl line 4 is cut off; skipped\n");
  EXPECT_EQ(lines_of(result.out).size(), 4u) << result.out;
}

TEST_F(CliHistory, JsonHasTheRunsAndTheSystem) {
  const Result result = history({"--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(lines_of(result.out).size(), 1u);
  EXPECT_TRUE(result.out.starts_with(R"({"system":{"cpu_model":)")) << result.out;
  EXPECT_TRUE(contains(result.out, R"("outcome":"failed")")) << result.out;
  EXPECT_TRUE(contains(result.out, R"("best":true)")) << result.out;
  // The file here is intact, so the JSON lists no warnings.
  EXPECT_TRUE(result.out.ends_with(R"("warnings":[]})"
                                   "\n"))
      << result.out;
}

TEST(CliHistoryFile, MissingOrEmptyShowsNoRuns) {
  ScratchDir dir;
  const Result missing = run_cli({"-C", dir.path().string(), "--history"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.out, "No runs in history.jsonl.\n");
  EXPECT_EQ(missing.err, "");
  EXPECT_TRUE(dir.files().empty()) << "reading creates nothing";
  write_file(dir / "history.jsonl", "");
  const Result empty = run_cli({"-C", dir.path().string(), "--history", "16K"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "No runs in history.jsonl.\n");
  EXPECT_EQ(empty.err, "");
}

struct StopCase {
  // exit_status is 128 plus the signal's number: SIGHUP 1 gives 129, SIGINT 2 gives 130, SIGPIPE
  // 13 gives 141 and SIGTERM 15 gives 143.
  int signal_number;
  int exit_status;
  bool repeat = false;  // the first of --repeat 3
  int threads = 1;
};

class CliStop : public ::testing::TestWithParam<StopCase> {};

// "Sigint" for SIGINT.
std::string signal_name(int signal_number) {
  // sigabbrev_np gives the abbreviation without "SIG", such as "INT"; its letters are lowercased
  // after "Sig".
  std::string name = "Sig";
  for (const char* c = sigabbrev_np(signal_number); *c != '\0'; ++c) name += static_cast<char>(std::tolower(*c));
  return name;
}

TEST_P(CliStop, SignalStopsTheRunAndKeepsEarlierFiles) {
  ScratchDir dir;
  const std::string records = "+ 000h 02m 00s    [  16K]\n";
  write_file(dir / "I", records);
  write_file(dir / "pi_data.txt", "earlier result");

  // 1M runs long enough for the signal to arrive while the work files exist.
  std::vector<std::string> args = {"-C", dir.path().string(), "1M"};
  if (GetParam().repeat) args.insert(args.end(), {"--repeat", "3"});
  if (GetParam().threads > 1) args.insert(args.end(), {"--threads", std::to_string(GetParam().threads)});
  CliProcess process(VARDIS_CLI_PATH, args);
  // Stop once the run is under way: its work files exist.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!has_work_file(dir) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(has_work_file(dir)) << process.err();
  process.signal(GetParam().signal_number);

  EXPECT_EQ(process.wait(), GetParam().exit_status) << process.err();
  // After the stop the work files are removed, the earlier records and digits keep their bytes,
  // and stdout ends with "stopped" in place of a time.
  EXPECT_FALSE(has_work_file(dir));
  EXPECT_EQ(read_file(dir / "I"), records);
  EXPECT_EQ(read_file(dir / "pi_data.txt"), "earlier result");
  EXPECT_EQ(process.out().find("PI value output"), std::string::npos);
  EXPECT_FALSE(contains(process.out(), "Total")) << process.out();
  EXPECT_TRUE(process.out().ends_with("\nResult: 1M stopped\n")) << process.out();
  if (GetParam().repeat) {
    // Stopped during run 1 of 3, no run has ended, so the summary counts none.
    EXPECT_TRUE(process.out().ends_with(" 3 runs in a row.\nSummary: 0 runs, 0 failures\nResult: 1M stopped\n"))
        << process.out();
  }
  EXPECT_TRUE(process.err().ends_with("vardis-cli: calculation stopped\n")) << process.err();
  // A stopped run still adds one history line, marked stopped and unchecked.
  const auto history = lines_of(read_file(dir / "history.jsonl"));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(contains(history[0], R"("size":"1M")")) << history[0];
  EXPECT_TRUE(contains(history[0], R"("outcome":"stopped","verdict":"unchecked")")) << history[0];
}

// SIGHUP: the terminal or the SSH link went away; SIGPIPE: the reader of the
// output did.
INSTANTIATE_TEST_SUITE_P(Cli, CliStop,
                         ::testing::Values(StopCase{SIGINT, 130}, StopCase{SIGTERM, 143}, StopCase{SIGTERM, 143, true},
                                           StopCase{SIGINT, 130, false, 2}, StopCase{SIGHUP, 129},
                                           StopCase{SIGPIPE, 141}, StopCase{SIGHUP, 129, true}),
                         [](const auto& info) {
                           // Gives names such as Sigint, RepeatSigterm and SigintTwoThreads. No
                           // two cases share repeat, signal and thread count, so each name is
                           // unique.
                           return std::string(info.param.repeat ? "Repeat" : "") +
                                  signal_name(info.param.signal_number) + (info.param.threads > 1 ? "TwoThreads" : "");
                         });

// `vardis-cli 1M | head -1`: once nobody reads the log, the next line fails
// with EPIPE (SIGPIPE is ignored, so it kills nothing), and the run stops as
// SIGPIPE would stop it.
TEST(CliStopPipe, ClosedOutputStopsTheRunAndKeepsEarlierFiles) {
  ScratchDir dir;
  const std::string records = "+ 000h 02m 00s    [  16K]\n";
  write_file(dir / "I", records);
  write_file(dir / "pi_data.txt", "earlier result");
  CliProcess process(VARDIS_CLI_PATH, {"-C", dir.path().string(), "1M"},
                     {.file_size_limit = std::nullopt, .out_to_pipe = true});
  const std::optional<std::string> first = process.read_out_line();
  ASSERT_TRUE(first.has_value()) << process.err();
  // The first log line of 1M, which runs 19 iterations.
  EXPECT_EQ(*first, "   1M Calculation Start.  19 iterations.");
  // Once the reading end is closed, the program's next write to stdout fails with EPIPE.
  process.close_out();

  // 141 is the status SIGPIPE would give, 128 + 13, even though the signal itself kills nothing.
  EXPECT_EQ(process.wait(), 141) << process.err();
  EXPECT_TRUE(process.err().ends_with("vardis-cli: calculation stopped\n")) << process.err();
  EXPECT_FALSE(has_work_file(dir));
  // Only the earlier files and the new history remain; no work file is left.
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "history.jsonl", "pi_data.txt"}));
  EXPECT_EQ(read_file(dir / "I"), records);
  EXPECT_EQ(read_file(dir / "pi_data.txt"), "earlier result");
  const auto history = lines_of(read_file(dir / "history.jsonl"));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_TRUE(contains(history[0], R"("outcome":"stopped","verdict":"unchecked")")) << history[0];
}

}  // namespace
