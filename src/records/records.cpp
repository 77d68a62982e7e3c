#include "records/records.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include "platform/file.h"
#include "platform/process.h"

namespace vardis {

namespace {

constexpr std::size_t kHoursAt = 2, kMinutesAt = 7, kSecondsAt = 11;  // field offsets in a '+' line
constexpr std::size_t kPlusLineSkip = 12;                             // from the '+' to the last seconds digit
constexpr std::uint64_t kMsPerSecond = 1000;

std::size_t index_of(int k) {
  if (k < kMinSizeExponent || k > kMaxRecordSizeExponent)
    throw std::out_of_range("size exponent " + std::to_string(k) + " outside the records' " +
                            std::to_string(kMinSizeExponent) + ".." + std::to_string(kMaxRecordSizeExponent));
  return static_cast<std::size_t>(k - kMinSizeExponent);
}

constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kTemporaryHexDigits = 8;

// A name for the temporary that no other process picks, with the id of the
// process that writes it: "I.4711.1f3a9c0e.tmp".
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::random_device entropy;
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%d.%08x.tmp", this_process_id(), static_cast<unsigned>(entropy()));
  return path.parent_path() / (path.filename().string() + suffix);
}

bool all_hex(std::string_view text) {
  return text.size() == kTemporaryHexDigits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// What a temporary's name says of its writer: nothing for a name that is not
// one of ours, 0 for the older form without a process id.
std::optional<int> writer_of(std::string_view name, std::string_view target) {
  if (name.size() <= target.size() + 1 + kTemporaryEnd.size() || !name.starts_with(target) ||
      name[target.size()] != '.' || !name.ends_with(kTemporaryEnd))
    return std::nullopt;
  const std::string_view middle =
      name.substr(target.size() + 1, name.size() - target.size() - 1 - kTemporaryEnd.size());
  if (all_hex(middle)) return 0;
  const auto dot = middle.find('.');
  if (dot == std::string_view::npos || !all_hex(middle.substr(dot + 1))) return std::nullopt;
  int pid = 0;
  const auto [end, error] = std::from_chars(middle.data(), middle.data() + dot, pid);
  if (error != std::errc{} || end != middle.data() + dot || pid <= 0) return std::nullopt;
  return pid;
}

std::time_t last_written(const std::filesystem::path& file) {
  const auto when = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file));
  return std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(when));
}

// Left by a save that will never finish it: its writer is gone, or the
// process with its id started after it was last written. One whose writer
// cannot be told (a process whose start is hidden) is kept.
bool stale(const std::filesystem::path& file, int writer) {
  if (writer != 0 && !process_exists(writer)) return true;
  const std::optional<std::time_t> started = process_start_time(writer == 0 ? this_process_id() : writer);
  return started && last_written(file) < *started;
}

}  // namespace

Records Records::parse(std::string_view data) {
  data = data.substr(0, std::min(data.size(), kRecordsReadLimit));
  const std::size_t end = data.size();
  // A character as a digit; positions past the data count as '0'.
  auto digit = [&](std::size_t at) -> std::int64_t {
    return at < end ? std::int64_t{static_cast<unsigned char>(data[at])} - '0' : 0;
  };

  Records records;
  std::size_t p = 0;
  for (std::size_t line = 0; line < records.table_.size(); ++line) {
    if (p < end && data[p] == '+') {
      const std::int64_t seconds = digit(p + kHoursAt) * 360000 + digit(p + kHoursAt + 1) * 36000 +
                                   digit(p + kHoursAt + 2) * 3600 + digit(p + kMinutesAt) * 600 +
                                   digit(p + kMinutesAt + 1) * 60 + digit(p + kSecondsAt) * 10 +
                                   digit(p + kSecondsAt + 1);
      records.table_[line] = static_cast<Seconds>(static_cast<std::uint64_t>(seconds));
      p += kPlusLineSkip;
    }
    // On to the line feed (at least one step), then past it.
    ++p;
    while (p < end && data[p] != '\n') ++p;
    ++p;
    if (p > end) break;
  }
  return records;
}

Records Records::load(const std::filesystem::path& path) {
  // Appending creates a missing file empty and leaves an existing one alone.
  { std::ofstream create_if_missing(path, std::ios::app); }
  return read(path);
}

Records Records::read(const std::filesystem::path& path) {
  try {
    const File file = File::open_read(path);
    std::string data(kRecordsReadLimit, '\0');
    data.resize(file.read_some_at(0, data.data(), data.size()));
    Records records = parse(data);
    // Written back as they are, such times would widen the hours field and
    // no longer read as the same time.
    for (Entry& seconds : records.table_)
      if (seconds > kMaxRecordSeconds) seconds.reset();
    return records;
  } catch (const std::exception&) {
    return {};
  }
}

void Records::save(const std::filesystem::path& path, std::string_view text) {
  try {
    ReplacingFile file(path, temporary_beside(path));
    file.append(text.data(), text.size());
    file.commit();
  } catch (const UnsyncedError&) {
    throw;
  } catch (const FileError& error) {
    if (error.error_number() != 0) throw FileError("save", path, error.error_number());
    throw FileError("save", path, std::string(error.what()));
  }
}

void Records::remove_stale_temporaries(const std::filesystem::path& path) {
  const std::string target = path.filename().string();
  std::error_code error;
  const std::filesystem::path directory = path.parent_path().empty() ? "." : path.parent_path();
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<int> writer = writer_of(entry->path().filename().string(), target);
    try {
      if (writer && entry->is_regular_file() && stale(entry->path(), *writer)) remove_file(entry->path());
    } catch (const std::exception&) {
      // One that cannot be looked at or deleted stays; the next start tries again.
    }
  }
}

bool Records::update(int k, std::uint64_t elapsed_ms, int threads) {
  if (is_extended_size(k)) return false;
  Entry& record = table_[index_of(k)];
  if (threads > kRecordThreads) return false;
  const std::uint64_t seconds = elapsed_ms / kMsPerSecond;
  // A time a record line cannot hold is not entered rather than entered wrong.
  if (seconds > kMaxRecordSeconds || (record && *record <= seconds)) return false;
  record = static_cast<Seconds>(seconds);
  return true;
}

std::string Records::text() const {
  std::string lines;
  for (int k = kMinSizeExponent; k <= kMaxRecordSizeExponent; ++k) {
    const Entry seconds = table_[index_of(k)];
    lines += record_line(k, seconds.value_or(0), seconds.has_value());
  }
  return lines;
}

std::string record_line(int k, Records::Seconds seconds, bool plus_form) {
  const std::string name(size_name(k));
  char line[64];
  if (plus_form)
    std::snprintf(line, sizeof line, "+ %03uh %02um %02us    [%s]\n", seconds / 3600, seconds / 60 % 60, seconds % 60,
                  name.c_str());
  else
    std::snprintf(line, sizeof line, "- Not calculated. [%s]\n", name.c_str());
  return line;
}

}  // namespace vardis
