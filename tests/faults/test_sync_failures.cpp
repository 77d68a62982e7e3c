// A disk whose syncs fail: the data a sync follows is either not in place (the
// earlier file is kept and the failure is said) or in place, and then the
// message says it may not be on disk rather than that it was not written.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "driver/calculate_pi.h"
#include "fault_support.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "records/history.h"
#include "records/records.h"

namespace {

// fsync fails with EIO for a file or folder whose path ends so; empty: never.
std::string failing_sync_of;

}  // namespace

// This program's fsync, which the code under test calls in its place.
extern "C" int fsync(int fd) {
  if (!failing_sync_of.empty()) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length > 0 && std::string_view(path, static_cast<std::size_t>(length)).ends_with(failing_sync_of)) {
      errno = EIO;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace vardis::testing {
namespace {

class SyncFailure : public ::testing::Test {
 protected:
  void TearDown() override { failing_sync_of.clear(); }
  ScratchDir dir;
};

TEST_F(SyncFailure, OfTheHistoryAfterItsLineWasWritten) {
  HistoryEntry entry;
  entry.time_utc = "2026-12-12T20:18:43Z";
  entry.k = 14;
  entry.outcome = kOutcomeDone;
  entry.verdict = kVerdictVerified;
  failing_sync_of = "history.jsonl";
  try {
    append_history(dir / "history.jsonl", entry);
    ADD_FAILURE() << "the failed sync was not reported";
  } catch (const UnsyncedError& error) {
    EXPECT_STREQ(error.what(), "cannot sync history.jsonl: Input/output error");
  }
  EXPECT_EQ(read_file(dir / "history.jsonl"), history_line(entry));
}

TEST_F(SyncFailure, OfTheRecordsTemporaryKeepsTheEarlierRecords) {
  put_earlier_files(dir.path());
  failing_sync_of = ".tmp";
  try {
    Records::save(dir / "I", "+ 000h 00m 01s    [  16K]\n");
    ADD_FAILURE() << "the failed sync was not reported";
  } catch (const UnsyncedError&) {
    ADD_FAILURE() << "nothing was put in place";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "cannot save I: Input/output error");
  }
  EXPECT_EQ(read_file(dir / "I"), kEarlierRecords);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "pi_data.txt"}));
}

TEST_F(SyncFailure, OfTheFolderAfterTheRecordsWereRenamedIntoPlace) {
  put_earlier_files(dir.path());
  failing_sync_of = dir.path().filename().string();
  EXPECT_THROW(Records::save(dir / "I", "+ 000h 00m 01s    [  16K]\n"), UnsyncedError);
  EXPECT_EQ(read_file(dir / "I"), "+ 000h 00m 01s    [  16K]\n");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "pi_data.txt"}));
}

// The digits' temporary: the run fails and the earlier digits stay. The
// folder after the rename: the new digits are whole and in place, so the run
// is verified, and a warning says they may not be on disk yet.
TEST_F(SyncFailure, OfTheResult) {
  struct Case {
    std::string failing;
    int result;
    std::string box;
  };
  const Case cases[] = {
      {"pi_data.txt.partial", kRunAbandoned, "cannot sync pi_data.txt.partial: Input/output error"},
      {dir.path().filename().string(), kRunDone,
       "cannot sync the folder of pi_data.txt: Input/output error; the new pi_data.txt is in place but may not "
       "be on disk yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    put_earlier_files(dir.path());
    TestHost host;
    RunSummary summary;
    failing_sync_of = c.failing;
    EXPECT_EQ(calculate_pi(14, host, tick_ms(), {dir.path(), std::nullopt}, &summary), c.result);
    failing_sync_of.clear();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, c.box);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "pi_data.txt"}));
    if (c.result == kRunDone) {
      EXPECT_EQ(summary.verdict, Verdict::Verified);
      EXPECT_TRUE(read_file(dir / "pi_data.txt").starts_with("PI=3.\r\n\r\n1415926535 "));
    } else {
      EXPECT_EQ(read_file(dir / "pi_data.txt"), kEarlierResult);
    }
  }
}

}  // namespace
}  // namespace vardis::testing
