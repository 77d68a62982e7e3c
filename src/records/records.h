#pragma once
// The records file "I": the best time in whole seconds for each of the twelve
// sizes, kept from one start of the program to the next. Shared by both front ends.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "driver/sizes.h"

namespace vardis {

inline constexpr std::string_view kRecordsFileName = "I";
// Only this many leading bytes of the file are read; the rest is ignored.
inline constexpr std::size_t kRecordsReadLimit = 2048;

// The longest time a record line holds: 999h 59m 59s.
inline constexpr std::uint32_t kMaxRecordSeconds = 999 * 3600 + 59 * 60 + 59;

// The table of best times. Entry 0 means "no time known" (and also a time
// under one second, which is shown the same way).
class Records {
 public:
  using Seconds = std::uint32_t;

  // Reads up to kRecordsReadLimit bytes of the file text. Line i (counted by
  // line feeds, whatever its form) gives the record of size i when it starts
  // with '+': hours at characters 2-4, minutes at 7-8, seconds at 11-12. The
  // characters are not checked; each counts as (byte - '0'), and the sum is
  // taken modulo 2^32. A '+' line cut off by the end of the data counts the
  // missing characters as '0', so it yields the digits that are present.
  static Records parse(std::string_view data);

  // Reads the records file. A missing file is created empty; a file that
  // cannot be read (or created) leaves every record at 0. A time a record
  // line cannot hold (kMaxRecordSeconds and over, which only a damaged file
  // gives) is no record either: it reads as 0. Never throws.
  static Records load(const std::filesystem::path& path);

  // Writes `text` to the file through a temporary in the same directory that
  // is renamed into place, so a failed save leaves the old file whole.
  // Throws FileError ("cannot save I: <reason>").
  static void save(const std::filesystem::path& path, std::string_view text);

  // After a successful run of size exponent k that took elapsed_ms: a better
  // time replaces the record, an equal or worse one does not, and a run under
  // one second sets 0 (which it can only do where there was no record).
  void update(int k, std::uint64_t elapsed_ms);

  // The twelve record lines, "+ %03dh %02dm %02ds    [%s]\n" for a known time
  // and "- Not calculated. [%s]\n" otherwise. The line of size exponent
  // always_plus_k takes the '+' form even at 0 seconds: that is the text
  // written right after update(always_plus_k, ...).
  std::string text(std::optional<int> always_plus_k = std::nullopt) const;

  Seconds seconds(int k) const { return table_.at(static_cast<std::size_t>(k - kMinSizeExponent)); }
  const std::array<Seconds, kSizeCount>& table() const { return table_; }

 private:
  std::array<Seconds, kSizeCount> table_{};
};

// The record line of one size, as in the records file.
std::string record_line(int k, Records::Seconds seconds, bool plus_form);

}  // namespace vardis
