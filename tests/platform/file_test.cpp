// The file layer's rules for what the kernel rarely gives: a call interrupted
// by a signal is made again, and a close that fails is a failed write that
// loses nothing. The system calls are replaced through the layer's seam.

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_calls.h"
#include "test_host.h"
#include "tmpfs_dir.h"

namespace vardis::testing {
namespace {

// Puts other system calls in for the life of a test.
class ScopedFileCalls {
 public:
  explicit ScopedFileCalls(FileCalls calls) : saved_(file_calls()) { file_calls() = calls; }
  ~ScopedFileCalls() { file_calls() = saved_; }
  ScopedFileCalls(const ScopedFileCalls&) = delete;
  ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

 private:
  FileCalls saved_;
};

// Every other call of a replaced kind fails with EINTR before doing anything.
int calls_made = 0;
bool interrupt_this_call() { return ++calls_made % 2 == 1; }

ssize_t interrupted_pread(int fd, void* buffer, std::size_t bytes, off_t offset) {
  if (interrupt_this_call()) return errno = EINTR, -1;
  return ::pread(fd, buffer, bytes, offset);
}
ssize_t interrupted_pwrite(int fd, const void* buffer, std::size_t bytes, off_t offset) {
  if (interrupt_this_call()) return errno = EINTR, -1;
  return ::pwrite(fd, buffer, bytes, offset);
}
ssize_t interrupted_write(int fd, const void* buffer, std::size_t bytes) {
  if (interrupt_this_call()) return errno = EINTR, -1;
  return ::write(fd, buffer, bytes);
}
// Closes, then says the data did not reach the disk, as NFS may.
int failing_close(int fd) {
  ::close(fd);
  return errno = EIO, -1;
}

struct InterruptCase {
  const char* name;
  FileCalls calls;
  friend void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }
};

class FileInterrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(FileInterrupted, CallsAreMadeAgainAndLoseNothing) {
  ScratchDir dir;
  const std::string block(5000, 'x');
  const std::string line = "{\"run\":1}\n";
  std::string read_back(block.size(), '\0');
  {
    const ScopedFileCalls interrupted(GetParam().calls);
    calls_made = 0;
    File file = File::create(dir / "a.dat");
    file.write_at(3, block.data(), block.size());
    file.read_at(3, read_back.data(), read_back.size());
    file.close();
    append_line(dir / "log.jsonl", line);
    append_line(dir / "log.jsonl", line);
    EXPECT_GT(calls_made, 1) << "the replaced call was used";
  }
  EXPECT_EQ(read_back, block);
  EXPECT_EQ(read_file(dir / "a.dat"), std::string(3, '\0') + block);
  EXPECT_EQ(read_file(dir / "log.jsonl"), line + line);
}

const FileCalls kSystem = system_file_calls();

INSTANTIATE_TEST_SUITE_P(
    File, FileInterrupted,
    ::testing::Values(InterruptCase{"Pread", {interrupted_pread, kSystem.pwrite, kSystem.write, kSystem.close}},
                      InterruptCase{"Pwrite", {kSystem.pread, interrupted_pwrite, kSystem.write, kSystem.close}},
                      InterruptCase{"Write", {kSystem.pread, kSystem.pwrite, interrupted_write, kSystem.close}}),
    [](const auto& info) { return std::string(info.param.name); });

FileCalls with_failing_close() {
  FileCalls calls = system_file_calls();
  calls.close = failing_close;
  return calls;
}

TEST(FileClose, AFailedCloseIsAFailedWriteThatKeepsTheEarlierFile) {
  ScratchDir dir;
  write_file(dir / "pi_data.txt", "earlier");
  try {
    ReplacingFile file(dir / "pi_data.txt", dir / "pi_data.txt.tmp");
    file.append("new", 3);
    const ScopedFileCalls failing(with_failing_close());
    file.commit();
    ADD_FAILURE() << "the commit went through";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "cannot write pi_data.txt: Input/output error");
    EXPECT_EQ(error.error_number(), EIO);
  }
  EXPECT_EQ(read_file(dir / "pi_data.txt"), "earlier");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"pi_data.txt"}) << "the temporary is gone";
}

TEST(FileClose, AFailedCloseOfAnAppendIsSaid) {
  ScratchDir dir;
  const ScopedFileCalls failing(with_failing_close());
  try {
    append_line(dir / "history.jsonl", "{}\n");
    ADD_FAILURE() << "the append went through";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "cannot append to history.jsonl: Input/output error");
  }
}

TEST(FileClose, AFileOnlyReadOrDiscardedClosesWithoutAWord) {
  ScratchDir dir;
  write_file(dir / "I", "text");
  const ScopedFileCalls failing(with_failing_close());
  { const File read = File::open_read(dir / "I"); }
  File work = File::create(dir / "ia.dat");
  EXPECT_NO_THROW(work.discard());
  EXPECT_FALSE(work.is_open());
}

// The free space of a 1 MiB tmpfs, less what a file takes from it; a folder
// that is not there is an error naming it.
TEST(FreeDisk, FreeBytesOfTheFileSystemAndAMissingFolder) {
  const auto tmpfs = TmpfsDir::mount("size=1m");
  if (!tmpfs) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  EXPECT_EQ(free_disk_bytes(tmpfs->path()), 1u << 20);
  write_file(*tmpfs / "file", std::string(300 * 1024, 'x'));
  EXPECT_EQ(free_disk_bytes(tmpfs->path()), (1u << 20) - 300 * 1024);
  try {
    free_disk_bytes(*tmpfs / "missing");
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    // As every file error, it names the file; the front ends add the folder.
    EXPECT_EQ(std::string(error.what()), "cannot look at missing: No such file or directory");
  }
}

}  // namespace
}  // namespace vardis::testing
