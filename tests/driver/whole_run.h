#pragma once
// A whole run checked against MPFR's digits of pi, with the work array sized
// for in-core products or small enough to send them out of core.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "driver/calculate_pi.h"
#include "summary/sizes.h"
#include "multiply/multiply.h"
#include "pi_reference.h"
#include "platform/clock.h"
#include "test_host.h"
#include "test_names.h"

namespace vardis::testing {

// The digits after the point in a pi_data.txt.
inline std::string digits_of(const std::string& text) {
  std::string digits;
  for (char c : text.substr(text.find('.') + 1))
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

// Memory that gives a work array of exactly this many doubles.
inline std::uint64_t bytes_for(std::int64_t doubles) {
  return static_cast<std::uint64_t>(doubles + static_cast<std::int64_t>(kSpareEntries)) * 8;
}

struct RunCase {
  int k;
  std::int64_t work_doubles_per_word;  // b / n; 0 for the whole machine
  const char* what;
};

inline std::string run_case_name(const ::testing::TestParamInfo<RunCase>& info) { return test_name(info.param.what); }

inline void PrintTo(const RunCase& c, std::ostream* out) { *out << c.what; }

// The bytes the files of a directory hold now (their lengths: the work files
// are written from their first block on, so they have no holes).
inline std::uint64_t directory_bytes(const std::filesystem::path& directory) {
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    struct stat status {};
    if (::stat(entry.path().c_str(), &status) == 0) total += static_cast<std::uint64_t>(status.st_size);
  }
  return total;
}

// Runs the case in `dir` and checks it against what run_needs said before
// it started: the work array, and the disk. The directory is looked at after
// every transfer of a block: the files only grow until they are deleted, so
// the largest sum seen is the most the run took at once. The run's summary,
// or nothing when the run did not finish (a failure has been reported).
inline std::optional<RunSummary> run_as_planned(const RunCase& c, const ScratchDir& dir) {
  const std::int32_t n = word_count(c.k);
  TestHost host;
  RunOptions options(dir.path());
  if (c.work_doubles_per_word > 0) options.memory_bytes = bytes_for(c.work_doubles_per_word * n);
  const RunNeeds needs = run_needs(c.k, options);
  std::uint64_t disk_peak = 0;
  host.on_pump = [&](std::int64_t) {
    disk_peak = std::max(disk_peak, directory_bytes(dir.path()));
    return false;
  };
  RunSummary summary;
  const int result = calculate_pi(c.k, host, tick_ms(), options, &summary);
  EXPECT_EQ(result, kRunDone) << summary.failure;
  if (result != kRunDone) return std::nullopt;
  EXPECT_EQ(summary.work_array_bytes, needs.work_array_bytes);
  EXPECT_EQ(summary.in_core, needs.in_core);
  EXPECT_EQ(summary.in_core, c.work_doubles_per_word == 0);
  if (c.work_doubles_per_word > 0) {
    EXPECT_EQ(summary.work_array_bytes, bytes_for(c.work_doubles_per_word * n));
  }
  EXPECT_EQ(disk_peak, needs.disk_bytes) << "the files took at most " << disk_peak << " bytes at once";
  EXPECT_EQ(std::filesystem::file_size(dir / "pi_data.txt"), result_file_bytes(c.k));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(dir.files(), std::vector<std::string>{"pi_data.txt"});
  return summary;
}

// A whole run whose digits are compared with MPFR's, every one of them.
inline void expect_pi_run(const RunCase& c) {
  ScratchDir dir;
  const std::optional<RunSummary> summary = run_as_planned(c, dir);
  ASSERT_TRUE(summary);
  const std::string digits = digits_of(read_file(dir / "pi_data.txt"));
  const std::string expected = pi_digits(digit_count(c.k));
  ASSERT_EQ(digits.size(), expected.size());
  std::size_t first_wrong = 0;
  while (first_wrong < digits.size() && digits[first_wrong] == expected[first_wrong]) ++first_wrong;
  EXPECT_EQ(first_wrong, digits.size()) << "digits differ from " << first_wrong << " of " << digits.size();
  EXPECT_EQ(summary->verdict, Verdict::Verified);
}

}  // namespace vardis::testing
