// Runs that meet a full disk or a stop request: each must end with one clear
// message (or none, for a stop), leave no work file and keep the earlier
// pi_data.txt and records file "I" byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "driver/calculate_pi.h"
#include "driver/sizes.h"
#include "fault_support.h"
#include "platform/clock.h"

namespace vardis::testing {
namespace {

constexpr int k64K = 16;
const std::string kEarlierResult = "PI=3.\r\n\r\n14159 (an earlier result)\r\n";
const std::string kEarlierRecords = "+ 000h 00m 07s    [  16K]\n- Not calculated. [  32K]\n";

// Taken as the machine's memory: a work array of 2n doubles, so every 64K
// product runs out of core through ix.dat and iy.dat (256 KiB each).
constexpr std::uint64_t kOutOfCoreMemory = (2 * 8192 + 5) * 8;

RunOptions options_for(const std::filesystem::path& directory, bool in_core) {
  RunOptions options{directory, std::nullopt};
  if (!in_core) options.memory_bytes = kOutOfCoreMemory;
  return options;
}

void put_earlier_files(const std::filesystem::path& directory) {
  write_file(directory / "pi_data.txt", kEarlierResult);
  write_file(directory / "I", kEarlierRecords);
}

// ---------------------------------------------------------------------------
// A full disk. On a tmpfs of a given size (as root) the writes fail with
// ENOSPC; under RLIMIT_FSIZE (anyone) with EFBIG. A 64K run keeps five work
// files of 40 KiB, ix.dat and iy.dat grow to 256 KiB each out of core, and
// pi_data.txt.partial to 72 KiB.

enum class Limit { Tmpfs, FileSize };

struct FullCase {
  const char* name;
  Limit limit;
  std::string tmpfs_options;  // Tmpfs
  std::uint64_t max_file_bytes = 0;  // FileSize
  bool in_core = true;
  // Another program takes all the free space once pi_data.txt.partial appears.
  bool fill_when_result_starts = false;
  std::string message;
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
    if (c.fill_when_result_starts)
      host.on_pump = [&](std::int64_t) {
        if (!filled && std::filesystem::exists(dir / "pi_data.txt.partial")) {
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
  for (const auto& name : std::filesystem::directory_iterator(dir))
    files.insert(name.path().filename().string());
  files.erase("filler");
  EXPECT_EQ(files, (std::set<std::string>{"I", "pi_data.txt"}));
  EXPECT_EQ(read_file(dir / "pi_data.txt"), kEarlierResult);
  EXPECT_EQ(read_file(dir / "I"), kEarlierRecords);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiskFull,
    ::testing::Values(
        // The root, pi_data.txt, I, ia.dat and ib.dat take the five inodes.
        FullCase{"TmpfsNoInodeForTheThirdWorkFile", Limit::Tmpfs, "size=1m,nr_inodes=5", 0, true,
                 false, "cannot create it.dat: No space left on device"},
        // pi_data.txt, I and ia.dat fit in 64 KiB, ib.dat does not.
        FullCase{"TmpfsFullWhileZeroingTheWorkFiles", Limit::Tmpfs, "size=64k", 0, true, false,
                 "cannot write ib.dat: No space left on device"},
        // The five work files fit in 320 KiB, the product files do not.
        FullCase{"TmpfsFullInAnOutOfCoreProduct", Limit::Tmpfs, "size=320k", 0, false, false,
                 "cannot write iy.dat: No space left on device"},
        FullCase{"TmpfsFullWhilePiDataIsWritten", Limit::Tmpfs, "size=1m", 0, true, true,
                 "cannot write pi_data.txt.partial: No space left on device"},
        FullCase{"FileSizeZeroAtTheFirstWorkFile", Limit::FileSize, "", 0, true, false,
                 "cannot write ia.dat: File too large"},
        FullCase{"FileSizeTooSmallForTheProductFiles", Limit::FileSize, "", 100'000, false, false,
                 "cannot write iy.dat: File too large"},
        FullCase{"FileSizeTooSmallForPiData", Limit::FileSize, "", 50'000, true, false,
                 "cannot write pi_data.txt.partial: File too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A stop at block transfers spread over a whole 64K run: the first ones, the
// last ones (while pi_data.txt.partial is written) and evenly between.

struct StopCase {
  const char* name;
  bool in_core;
  friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class StopAnywhere : public ::testing::TestWithParam<StopCase> {};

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
  ASSERT_EQ(calculate_pi(k64K, counter, tick_ms(), options, &summary), kRunDone);
  ASSERT_EQ(summary.in_core, GetParam().in_core);
  const std::int64_t transfers = counter.pumps;
  put_earlier_files(dir.path());

  for (const std::int64_t at : stop_points(transfers)) {
    SCOPED_TRACE("stop at transfer " + std::to_string(at) + " of " + std::to_string(transfers));
    TestHost host;
    host.stop = true;
    host.on_pump = [at](std::int64_t pump) { return pump == at; };
    ASSERT_EQ(calculate_pi(k64K, host, tick_ms(), options), kRunAbandoned);
    EXPECT_EQ(host.pumps, at);
    EXPECT_TRUE(host.boxes.empty());
    ASSERT_EQ(dir.files(), (std::vector<std::string>{"I", "pi_data.txt"}));
    ASSERT_EQ(read_file(dir / "pi_data.txt"), kEarlierResult);
    ASSERT_EQ(read_file(dir / "I"), kEarlierRecords);
  }

  TestHost after;
  ASSERT_EQ(calculate_pi(k64K, after, tick_ms(), options, &summary), kRunDone);
  EXPECT_EQ(summary.verdict, Verdict::Verified);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"I", "pi_data.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Faults, StopAnywhere,
                         ::testing::Values(StopCase{"InCore", true}, StopCase{"OutOfCore", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vardis::testing
