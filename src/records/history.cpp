#include "records/history.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <utility>

#include "summary/sizes.h"
#include "platform/file.h"

namespace vardis {

namespace {

using Json = nlohmann::ordered_json;
// A member of a history line as read: nullptr when the line has none.
using Member = const Json*;

const Json& required(Member member) {
  if (member == nullptr) throw std::invalid_argument("a member is missing");
  return *member;
}

// Text members the line may leave out; one of another type throws.
std::string optional_text(Member member) { return member != nullptr ? member->get<std::string>() : std::string(); }

// A whole number member of type T; `fallback` where it is missing (required
// when there is none). Anything else (a fraction, a number out of T's range,
// text) throws: the library's own conversion would cast a double out of
// range, which is undefined.
template <typename T>
T whole_number(Member member, std::optional<T> fallback = std::nullopt) {
  if (member == nullptr && fallback) return *fallback;
  const Json& value = required(member);
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (std::cmp_greater_equal(number, std::numeric_limits<T>::min()) &&
        std::cmp_less_equal(number, std::numeric_limits<T>::max()))
      return static_cast<T>(number);
  }
  throw std::invalid_argument("not a whole number in range");
}

// One member of a history line, the CSV export's columns and the --json
// system block: its name, its value in an entry, and how it is read back
// (throwing for a line that is not a whole entry).
struct Field {
  std::string_view name;
  bool machine;            // one of the machine's details
  bool left_out_if_empty;  // written only when it says something
  Json (*write)(const HistoryEntry&);
  void (*read)(Member, HistoryEntry&);
};

// The members in the order of a line. The run's own are required (size
// before digits, which are checked against it); every line this program has
// written carries in_core, so a line without it was not written whole and
// is damaged (read as either value, it would misstate how the run worked).
// The details after it are taken when present: older lines may lack them.
const std::array kFields = {
    Field{"time_utc", false, false, [](const HistoryEntry& e) -> Json { return e.time_utc; },
          [](Member m, HistoryEntry& e) { e.time_utc = required(m).get<std::string>(); }},
    Field{"size", false, false, [](const HistoryEntry& e) -> Json { return short_size_name(e.k); },
          [](Member m, HistoryEntry& e) {
            const auto k = parse_size(required(m).get<std::string>());
            if (!k) throw std::invalid_argument("no such size");
            e.k = *k;
          }},
    Field{"digits", false, false, [](const HistoryEntry& e) -> Json { return digit_count(e.k); },
          [](Member m, HistoryEntry& e) {
            if (whole_number<std::int64_t>(m) != digit_count(e.k)) throw std::invalid_argument("not the size's digits");
          }},
    Field{"threads", false, false, [](const HistoryEntry& e) -> Json { return e.threads; },
          [](Member m, HistoryEntry& e) {
            e.threads = whole_number<int>(m);
            if (e.threads < 1) throw std::invalid_argument("no threads");
          }},
    Field{"elapsed_ms", false, false, [](const HistoryEntry& e) -> Json { return e.elapsed_ms; },
          [](Member m, HistoryEntry& e) {
            e.elapsed_ms = whole_number<std::int64_t>(m);
            if (e.elapsed_ms < 0) throw std::invalid_argument("a negative time");
          }},
    Field{"outcome", false, false, [](const HistoryEntry& e) -> Json { return e.outcome; },
          [](Member m, HistoryEntry& e) { e.outcome = required(m).get<std::string>(); }},
    Field{"verdict", false, false, [](const HistoryEntry& e) -> Json { return e.verdict; },
          [](Member m, HistoryEntry& e) { e.verdict = required(m).get<std::string>(); }},
    Field{"in_core", false, false, [](const HistoryEntry& e) -> Json { return e.in_core; },
          [](Member m, HistoryEntry& e) { e.in_core = required(m).get<bool>(); }},
    Field{"work_array_bytes", false, false, [](const HistoryEntry& e) -> Json { return e.work_array_bytes; },
          [](Member m, HistoryEntry& e) { e.work_array_bytes = whole_number<std::uint64_t>(m, 0); }},
    Field{"memory_budget_bytes", false, false, [](const HistoryEntry& e) -> Json { return e.memory_budget_bytes; },
          [](Member m, HistoryEntry& e) { e.memory_budget_bytes = whole_number<std::uint64_t>(m, 0); }},
    Field{"cpu_model", true, false, [](const HistoryEntry& e) -> Json { return e.system.cpu_model; },
          [](Member m, HistoryEntry& e) { e.system.cpu_model = optional_text(m); }},
    Field{"cores", true, false, [](const HistoryEntry& e) -> Json { return e.system.cores; },
          [](Member m, HistoryEntry& e) { e.system.cores = whole_number<unsigned>(m, 0u); }},
    Field{"memory_bytes", true, false, [](const HistoryEntry& e) -> Json { return e.system.memory_bytes; },
          [](Member m, HistoryEntry& e) { e.system.memory_bytes = whole_number<std::uint64_t>(m, 0); }},
    Field{"os", true, false, [](const HistoryEntry& e) -> Json { return e.system.os; },
          [](Member m, HistoryEntry& e) { e.system.os = optional_text(m); }},
    Field{"kernel", true, false, [](const HistoryEntry& e) -> Json { return e.system.kernel; },
          [](Member m, HistoryEntry& e) { e.system.kernel = optional_text(m); }},
    Field{"version", true, false, [](const HistoryEntry& e) -> Json { return e.system.version; },
          [](Member m, HistoryEntry& e) { e.system.version = optional_text(m); }},
    Field{"build", true, false, [](const HistoryEntry& e) -> Json { return e.system.build; },
          [](Member m, HistoryEntry& e) { e.system.build = optional_text(m); }},
    Field{"kernel_level", true, true, [](const HistoryEntry& e) -> Json { return e.system.kernel_level; },
          [](Member m, HistoryEntry& e) { e.system.kernel_level = optional_text(m); }},
    Field{"program", false, false, [](const HistoryEntry& e) -> Json { return e.program; },
          [](Member m, HistoryEntry& e) { e.program = optional_text(m); }},
    Field{"message", false, true, [](const HistoryEntry& e) -> Json { return e.message; },
          [](Member m, HistoryEntry& e) { e.message = optional_text(m); }},
};

// Throws for a line that is not a whole entry.
HistoryEntry from_json(const Json& line) {
  HistoryEntry entry;
  for (const Field& field : kFields) {
    const auto member = line.find(std::string(field.name));
    field.read(member == line.end() ? nullptr : &*member, entry);
  }
  return entry;
}

// A value as a CSV cell shows it: text as it is, numbers and truth values as JSON writes them.
std::string cell_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::Verified:
      return kVerdictVerified;
    case Verdict::Wrong:
      return kVerdictWrong;
    case Verdict::Unchecked:
      break;
  }
  return kVerdictUnchecked;
}

std::string utc_now_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

HistoryEntry entry_of_run(int k, std::string_view outcome, std::int64_t elapsed_ms, const RunSummary& summary,
                          std::string_view program, const SystemInfo& system) {
  HistoryEntry entry;
  entry.time_utc = utc_now_text();
  entry.k = k;
  entry.threads = summary.threads;
  entry.elapsed_ms = elapsed_ms;
  entry.outcome = outcome;
  entry.verdict = verdict_name(summary.verdict);
  entry.in_core = summary.in_core;
  entry.work_array_bytes = summary.work_array_bytes;
  entry.memory_budget_bytes = summary.memory_budget;
  entry.program = program;
  entry.message = summary.failure;
  entry.system = system;
  return entry;
}

Json system_json(const SystemInfo& system) {
  HistoryEntry entry;
  entry.system = system;
  Json json = Json::object();
  for (const Field& field : kFields)
    if (field.machine) json[std::string(field.name)] = field.write(entry);
  return json;
}

Json entry_json(const HistoryEntry& entry) {
  Json line = Json::object();
  for (const Field& field : kFields) {
    Json value = field.write(entry);
    if (!field.left_out_if_empty || value != "") line[std::string(field.name)] = std::move(value);
  }
  return line;
}

std::string history_line(const HistoryEntry& entry) {
  // Invalid UTF-8 (from a strange CPU name, say) is replaced rather than thrown.
  return entry_json(entry).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void append_history(const std::filesystem::path& path, const HistoryEntry& entry) {
  append_line(path, history_line(entry));
}

namespace {

// Takes a history file's bytes in pieces of any size and reads them line by
// line, keeping no more than `line_cap` bytes of a line: a longer one is
// damaged, and is skipped without being held.
class HistoryReader {
 public:
  explicit HistoryReader(std::size_t line_cap) : line_cap_(line_cap) {}

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      take(bytes.substr(0, end));
      if (end == std::string_view::npos) return;
      end_line(false);
      bytes.remove_prefix(end + 1);
    }
  }

  // A last line without its line feed was cut off.
  History finish() {
    if (!line_.empty() || too_long_) end_line(true);
    if (unreported_ > 0)
      history_.warnings.push_back(std::string(kHistoryFileName) + ": " + std::to_string(unreported_) +
                                  " more damaged lines skipped");
    return std::move(history_);
  }

 private:
  // Bounds the warnings as well as the lines, whatever the file holds.
  static constexpr std::size_t kMaxWarnings = 100;

  void take(std::string_view part) {
    if (too_long_) return;
    if (line_.size() + part.size() > line_cap_) {
      too_long_ = true;
      std::string().swap(line_);
      return;
    }
    line_.append(part);
  }

  void end_line(bool cut) {
    ++line_number_;
    const bool too_long = std::exchange(too_long_, false);
    const std::string line = std::exchange(line_, std::string());
    if (!too_long && line.find_first_not_of(" \t\r") == std::string::npos) return;
    try {
      if (too_long) throw std::invalid_argument("too long");
      const Json parsed = Json::parse(line, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object()) throw std::invalid_argument("not an object");
      if (const auto mode = parsed.find("mode"); mode != parsed.end() && *mode == kModeStress) {
        ++history_.stress_tests;
        return;
      }
      history_.entries.push_back(from_json(parsed));
    } catch (const std::exception&) {
      if (history_.warnings.size() == kMaxWarnings) {
        ++unreported_;
        return;
      }
      history_.warnings.push_back(std::string(kHistoryFileName) + " line " + std::to_string(line_number_) +
                                  (cut && !too_long ? " is cut off" : " is damaged") + "; skipped");
    }
  }

  std::size_t line_cap_;
  std::string line_;
  bool too_long_ = false;
  std::size_t line_number_ = 0;
  std::size_t unreported_ = 0;
  History history_;
};

}  // namespace

History parse_history(std::string_view text, std::size_t line_cap) {
  HistoryReader reader(line_cap);
  reader.feed(text);
  return reader.finish();
}

History read_history(const std::filesystem::path& path, std::size_t line_cap) {
  HistoryReader reader(line_cap);
  try {
    const File file = File::open_read(path);
    std::vector<char> chunk(1 << 16);
    std::uint64_t offset = 0;
    while (const std::size_t got = file.read_some_at(offset, chunk.data(), chunk.size())) {
      reader.feed(std::string_view(chunk.data(), got));
      offset += got;
    }
  } catch (const FileError& error) {
    if (error.error_number() == ENOENT) return {};
    return {{}, {std::string(error.what()) + "; no history shown"}};
  }
  return reader.finish();
}

std::map<int, std::size_t> best_runs(const std::vector<HistoryEntry>& entries, const SystemInfo& machine) {
  std::map<int, std::size_t> best;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& entry = entries[i];
    if (!entry.verified() || !entry.system.same_machine(machine)) continue;
    const auto found = best.find(entry.k);
    if (found == best.end() || entry.elapsed_ms < entries[found->second].elapsed_ms) best[entry.k] = i;
  }
  return best;
}

std::optional<std::int64_t> expected_run_ms(const std::vector<HistoryEntry>& entries, int k, int threads,
                                            const SystemInfo& machine) {
  std::vector<std::int64_t> times;
  for (auto entry = entries.rbegin(); entry != entries.rend() && times.size() < kExpectedFrom; ++entry) {
    if (entry->verified() && entry->k == k && entry->threads == threads && entry->system.same_machine(machine))
      times.push_back(entry->elapsed_ms);
  }
  if (times.empty()) return std::nullopt;
  std::ranges::sort(times);
  return times[times.size() / 2];
}

std::string history_csv(const std::vector<HistoryEntry>& entries) {
  std::string csv;
  // One row: the cell of each field, as `cell` gives it.
  const auto add_row = [&csv](const auto& cell) {
    for (const Field& field : kFields) {
      if (&field != kFields.data()) csv += ',';
      csv += cell(field);
    }
    csv += "\r\n";
  };
  add_row([](const Field& field) { return std::string(field.name); });
  for (const HistoryEntry& entry : entries)
    add_row([&entry](const Field& field) { return csv_field(cell_text(field.write(entry))); });
  return csv;
}

}  // namespace vardis
