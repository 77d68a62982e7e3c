// Runs that meet a full disk: each must end with one clear message naming
// the file and the reason, leave no work file and keep the earlier
// pi_data.txt and records file "I" byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "driver/calculate_pi.h"
#include "summary/sizes.h"
#include "fault_support.h"
#include "platform/clock.h"

namespace vardis::testing {
namespace {

constexpr int k64K = 16;

// ---------------------------------------------------------------------------
// A full disk. A run checks the free space before it starts (the refusal
// is tested with the driver); here the disk fills during the run: on a
// tmpfs (as root) another program takes the space left once a given file is
// being written, and the writes fail with ENOSPC; under RLIMIT_FSIZE
// (anyone) with EFBIG. A 64K run keeps five work
// files of 40 KiB, ix.dat and iy.dat grow to 256 KiB each out of core, and
// pi_data.txt.partial to 72 KiB.

enum class Limit { Tmpfs, FileSize };

struct FullCase {
  const char* name;
  Limit limit;
  std::string tmpfs_options;         // Tmpfs
  std::uint64_t max_file_bytes = 0;  // FileSize
  bool in_core = true;
  // Another program takes all the free space once this file has its first
  // bytes (the space was there when the run checked it before starting).
  const char* fill_when_written = nullptr;
  std::string message;
  // Or once the log has a line that holds this.
  const char* fill_at_log = nullptr;
  friend void PrintTo(const FullCase& c, std::ostream* out) { *out << c.name; }
};

class DiskFull : public ::testing::TestWithParam<FullCase> {};

// Writes a file until the file system refuses more.
void take_all_space(const std::filesystem::path& path) {
  std::ofstream filler(path, std::ios::binary);
  const std::string chunk(1 << 16, 'x');
  while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) filler.flush();
}

TEST_P(DiskFull, ClearMessageNoWorkFileEarlierFilesKept) {
  const FullCase& c = GetParam();
  std::unique_ptr<TmpfsDir> tmpfs;
  ScratchDir scratch;
  std::filesystem::path dir = scratch.path();
  if (c.limit == Limit::Tmpfs) {
    tmpfs = TmpfsDir::mount(c.tmpfs_options);
    if (!tmpfs) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    dir = tmpfs->path();
  }
  put_earlier_files(dir);

  const auto limit = c.limit == Limit::FileSize ? std::optional(c.max_file_bytes) : std::nullopt;
  const ChildOutcome outcome = run_in_child(limit, [&](const auto& send) {
    TestHost host;
    bool filled = false;
    if (c.fill_at_log != nullptr)
      host.on_log = [&](std::string_view line) {
        if (line.find(c.fill_at_log) != std::string_view::npos) take_all_space(dir / "filler");
      };
    if (c.fill_when_written != nullptr)
      host.on_pump = [&](std::int64_t) {
        std::error_code absent;
        if (!filled && std::filesystem::file_size(dir / c.fill_when_written, absent) > 0 && !absent) {
          take_all_space(dir / "filler");
          filled = true;
        }
        return false;
      };
    const int result = calculate_pi(k64K, host, tick_ms(), options_for(dir, c.in_core));
    for (const auto& [text, caption] : host.boxes) send(caption + ": " + text + "\n");
    return result;
  });

  EXPECT_EQ(outcome.exit_code, kRunAbandoned);
  EXPECT_EQ(outcome.text, "ERROR: " + c.message + "\n");
  std::set<std::string> files;
  for (const auto& name : std::filesystem::directory_iterator(dir)) files.insert(name.path().filename().string());
  files.erase("filler");
  EXPECT_EQ(files, (std::set<std::string>{"I", "pi_data.txt"}));
  EXPECT_EQ(read_file(dir / "pi_data.txt"), kEarlierResult);
  EXPECT_EQ(read_file(dir / "I"), kEarlierRecords);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiskFull,
    ::testing::Values(
        // The root, pi_data.txt, I, ia.dat and ib.dat take the five inodes.
        FullCase{"TmpfsNoInodeForTheThirdWorkFile", Limit::Tmpfs, "size=1m,nr_inodes=5", 0, true, nullptr,
                 "cannot create it.dat: No space left on device"},
        // In core the five number files take their space as they are mapped,
        // before any is written; out of core they grow as they are written.
        FullCase{"TmpfsFullBeforeTheNumberFilesAreMapped", Limit::Tmpfs, "size=1m", 0, true, nullptr,
                 "cannot write ia.dat: No space left on device", "Kernel level"},
        FullCase{"TmpfsFullWhileZeroingTheWorkFiles", Limit::Tmpfs, "size=1m", 0, false, "ib.dat",
                 "cannot write ib.dat: No space left on device"},
        FullCase{"TmpfsFullInAnOutOfCoreProduct", Limit::Tmpfs, "size=1m", 0, false, "iy.dat",
                 "cannot write iy.dat: No space left on device"},
        FullCase{"TmpfsFullWhilePiDataIsWritten", Limit::Tmpfs, "size=1m", 0, true, "pi_data.txt.partial",
                 "cannot write pi_data.txt.partial: No space left on device"},
        FullCase{"FileSizeZeroAtTheFirstWorkFile", Limit::FileSize, "", 0, true, nullptr,
                 "cannot write ia.dat: File too large (the file-size limit, ulimit -f, is 0 bytes)"},
        FullCase{"FileSizeTooSmallForTheProductFiles", Limit::FileSize, "", 100'000, false, nullptr,
                 "cannot write iy.dat: File too large (the file-size limit, ulimit -f, is 100000 bytes)"},
        FullCase{"FileSizeTooSmallForPiData", Limit::FileSize, "", 50'000, true, nullptr,
                 "cannot write pi_data.txt.partial: File too large (the file-size limit, ulimit -f, is "
                 "50000 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the number files of an in-core run have their space, a disk that
// fills up costs the run nothing: it ends verified, its pi_data.txt in place
// of the earlier one, and no work file is left. (Written through the
// mappings, the words would otherwise meet the full disk as a fault.)
TEST(DiskFullAfterMapping, RunEndsVerified) {
  const auto tmpfs = TmpfsDir::mount("size=1m");
  if (!tmpfs) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const std::filesystem::path dir = tmpfs->path();
  put_earlier_files(dir);
  const ChildOutcome outcome = run_in_child(std::nullopt, [&](const auto& send) {
    TestHost host;
    bool filled = false;
    host.on_pump = [&](std::int64_t) {
      if (!filled) take_all_space(dir / "filler");
      filled = true;
      return false;
    };
    RunSummary summary;
    const int result = calculate_pi(k64K, host, tick_ms(), options_for(dir, true), &summary);
    send(std::string(summary.verdict == Verdict::Verified ? "verified" : "not verified") + "\n");
    for (const auto& [text, caption] : host.boxes) send(caption + ": " + text + "\n");
    return result;
  });
  EXPECT_EQ(outcome.exit_code, kRunDone);
  EXPECT_EQ(outcome.text, "verified\n");
  std::set<std::string> files;
  for (const auto& name : std::filesystem::directory_iterator(dir)) files.insert(name.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"I", "filler", "pi_data.txt"}));
  EXPECT_NE(read_file(dir / "pi_data.txt"), kEarlierResult);
}

}  // namespace
}  // namespace vardis::testing
