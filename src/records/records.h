#pragma once
// The records file "I": the best time in whole seconds for each of the twelve
// sizes 16K .. 32M (kRecordSizeCount; the extended sizes are never in it),
// kept from one start of the program to the next. Shared by both front ends.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "summary/sizes.h"

namespace vardis {

inline constexpr std::string_view kRecordsFileName = "I";
// Only this many leading bytes of the file are read; the rest is ignored.
inline constexpr std::size_t kRecordsReadLimit = 2048;

// The longest time a record line holds: 999h 59m 59s.
inline constexpr std::uint32_t kMaxRecordSeconds = 999 * 3600 + 59 * 60 + 59;

// The records compare like with like: only runs on one thread enter them.
inline constexpr int kRecordThreads = 1;

// The table of best times. An entry without a value means "no time known"; a
// known time may be 0 seconds (a run of under one second).
class Records {
 public:
  using Seconds = std::uint32_t;
  using Entry = std::optional<Seconds>;

  // Reads up to kRecordsReadLimit bytes of the file text. Line i (counted by
  // line feeds, whatever its form) gives the record of size i when it starts
  // with '+' (a known time, 0 seconds included): hours at characters 2-4, minutes at 7-8, seconds at 11-12. The
  // characters are not checked; each counts as (byte - '0'), and the sum is
  // taken modulo 2^32. A '+' line cut off by the end of the data counts the
  // missing characters as '0', so it yields the digits that are present.
  static Records parse(std::string_view data);

  // Reads the records file. A missing file is created empty; a file that
  // cannot be read (or created) leaves every size without a record. A time a
  // record line cannot hold (over kMaxRecordSeconds, which only a damaged file
  // gives) is no record either. Never throws.
  static Records load(const std::filesystem::path& path);
  // The same without creating a missing file, for commands that only show the records.
  static Records read(const std::filesystem::path& path);

  // Writes `text` to the file through a temporary in the same directory that
  // is renamed into place, so a failed save leaves the old file whole.
  // Throws FileError ("cannot save I: <reason>"), or UnsyncedError when the
  // new file is in place but its directory could not be synced.
  static void save(const std::filesystem::path& path, std::string_view text);

  // Deletes the temporaries that saves killed half-way left beside the file:
  // those whose process is gone (the name holds its id) or started after the
  // temporary was last written (the id now belongs to another), and those of
  // the older form without an id that predate this process. Never throws.
  static void remove_stale_temporaries(const std::filesystem::path& path);

  // After a successful run of size exponent k on `threads` threads that took
  // elapsed_ms: the whole seconds become the record when there was none or
  // they are fewer; an equal or worse time changes nothing. A run on more than
  // kRecordThreads threads never enters the table, nor does a run of an
  // extended size (past kMaxRecordSizeExponent). True when the record changed.
  bool update(int k, std::uint64_t elapsed_ms, int threads);

  // The twelve record lines, "+ %03dh %02dm %02ds    [%s]\n" for a known time
  // and "- Not calculated. [%s]\n" otherwise.
  std::string text() const;

  Entry seconds(int k) const { return table_.at(static_cast<std::size_t>(k - kMinSizeExponent)); }
  const std::array<Entry, kRecordSizeCount>& table() const { return table_; }

 private:
  std::array<Entry, kRecordSizeCount> table_{};
};

// The record line of one size, as in the records file.
std::string record_line(int k, Records::Seconds seconds, bool plus_form);

}  // namespace vardis
