// What a run takes, said before it starts: the figures of run_needs (whole
// runs measure theirs against it: whole_run.h), the smallest --memory a
// refusal names, and a directory too small for the run's files (a small
// tmpfs) refused before anything is created.

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <string>

#include "driver/calculate_pi.h"
#include "driver/progress.h"
#include "platform/clock.h"
#include "summary/sizes.h"
#include "test_host.h"
#include "tmpfs_dir.h"

namespace vardis::testing {
namespace {

// The result file's length, exactly: the header, whole lines, the empty line
// after every thousand digits and a last line however short.
TEST(RunNeeds, ResultFileBytes) {
  EXPECT_EQ(result_file_bytes(14), 9u + 16384 / 50 * 56 + 16384 / 1000 * 2 + (34 + 3) + 2);
  EXPECT_EQ(result_file_bytes(30), 9u + 1073741824ull / 50 * 56 + 1073741824ull / 1000 * 2 + (24 + 2) + 2);
}

// The extended sizes in core and with the smallest work array: the figures
// the README and the size dialog give.
TEST(RunNeeds, ExtendedSizesInCoreAndOutOfCore) {
  for (int k = kMaxRecordSizeExponent + 1; k <= kMaxSizeExponent; ++k) {
    const std::uint64_t n = static_cast<std::uint64_t>(word_count(k));
    const std::uint64_t number = (n / 16384 + 1) * 16384 * 4;
    const RunNeeds in_core = in_core_needs(k);
    EXPECT_TRUE(in_core.in_core);
    EXPECT_EQ(in_core.work_array_bytes, (8 * n + 5) * 8) << short_size_name(k);
    EXPECT_EQ(in_core.disk_bytes, 5 * number) << short_size_name(k);
    const RunNeeds smallest = smallest_needs(k);
    EXPECT_FALSE(smallest.in_core);
    EXPECT_EQ(smallest.work_array_bytes, (4 * 16384 + 5) * 8u) << short_size_name(k);
    EXPECT_EQ(smallest.disk_bytes, 5 * number + 64 * n) << short_size_name(k);
  }
}

// The value a refusal names, in bytes: "17K" is 17 KiB.
std::uint64_t named_memory(const std::string& text) {
  const std::string key = "the smallest --memory that works is ";
  const auto at = text.find(key);
  if (at == std::string::npos) return 0;
  std::uint64_t count = 0;
  const char* first = text.data() + at + key.size();
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), count);
  if (error != std::errc{} || end == text.data() + text.size()) return 0;
  return count * (*end == 'K' ? 1024 : *end == 'M' ? 1024 * 1024 : 0);
}

// For every size: a budget one byte short of the smallest work array is
// refused with the smallest --memory that works, which does work, while one
// step of its unit less does not.
TEST(MemoryRefusal, NamesTheSmallestMemoryThatWorks) {
  for (int k = kMinSizeExponent; k <= kMaxSizeExponent; ++k) {
    const std::uint64_t smallest = smallest_needs(k).work_array_bytes;
    const auto refusal = memory_refusal(k, RunOptions(".", smallest - 1));
    ASSERT_TRUE(refusal) << short_size_name(k);
    EXPECT_TRUE(refusal->starts_with("not enough memory for the work array: a " + std::string(short_size_name(k)) +
                                     " run needs a memory budget of at least "))
        << *refusal;
    const std::uint64_t named = named_memory(*refusal);
    ASSERT_NE(named, 0u) << *refusal;
    const std::uint64_t unit = named % (1024 * 1024) == 0 && named > 1024 * 1024 ? 1024 * 1024 : 1024;
    EXPECT_EQ(memory_refusal(k, RunOptions(".", named)), std::nullopt) << *refusal;
    EXPECT_TRUE(memory_refusal(k, RunOptions(".", named - unit))) << *refusal;
    EXPECT_EQ(start_refusal(k, RunOptions(".", smallest - 1)), refusal) << "the memory is said first";
  }
}

// A tmpfs of 16 MiB holds a 4M run (about 11 MiB of files in core) but not a
// 64M one, in core or out: refused before any file is made or memory taken,
// the earlier result untouched, and the message says what is needed and free.
TEST(DiskRefusal, TooSmallADiskRefusesTheRunAndKeepsTheEarlierResult) {
  const auto tmpfs = TmpfsDir::mount("size=16m");
  if (!tmpfs) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const TmpfsDir& disk = *tmpfs;
  write_file(disk / "pi_data.txt", "PI=3.14\r\n");
  const std::string where = "not enough disk space in " + disk.path().string() +
                            ": a 64M run (its work files and "
                            "pi_data.txt) needs ";

  EXPECT_EQ(disk_refusal(22, RunOptions(disk.path())), std::nullopt);
  for (const std::optional<std::uint64_t> memory :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(64 << 20)}) {
    const RunOptions options(disk.path(), memory);
    const auto refusal = start_refusal(26, options);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->starts_with(where)) << *refusal;
    EXPECT_NE(refusal->find(memory_text(run_needs(26, options).disk_bytes)), std::string::npos) << *refusal;
    EXPECT_TRUE(refusal->ends_with(" is free there; free some space or choose another folder")) << *refusal;

    TestHost host;
    RunSummary summary;
    EXPECT_EQ(calculate_pi(26, host, tick_ms(), options, &summary), kRunAbandoned);
    EXPECT_EQ(summary.failure, *refusal);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first, *refusal);
    EXPECT_EQ(summary.work_array_bytes, 0u) << "no memory taken";
    EXPECT_EQ(disk.files(), std::vector<std::string>{"pi_data.txt"});
    EXPECT_EQ(read_file(disk / "pi_data.txt"), "PI=3.14\r\n");
  }
}

}  // namespace
}  // namespace vardis::testing
