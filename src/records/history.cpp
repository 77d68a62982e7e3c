#include "records/history.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>
#include <ctime>

#include "driver/sizes.h"
#include "platform/file.h"

namespace vardis {

namespace {

using Json = nlohmann::ordered_json;

// A whole number member of type T; `fallback` where it is missing. Anything
// else (a fraction, a number out of T's range, text) throws: the library's own
// conversion would cast a double out of range, which is undefined.
template <typename T>
T whole_number(const Json& line, const char* key, std::optional<T> fallback = std::nullopt) {
  const auto member = line.find(key);
  if (member == line.end() && fallback) return *fallback;
  if (member == line.end()) throw std::invalid_argument(std::string("no ") + key);
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(value);
  } else if (member->is_number_integer()) {
    const auto value = member->get<std::int64_t>();
    if (std::cmp_greater_equal(value, std::numeric_limits<T>::min()) &&
        std::cmp_less_equal(value, std::numeric_limits<T>::max()))
      return static_cast<T>(value);
  }
  throw std::invalid_argument(std::string("bad ") + key);
}

// Throws for a missing member or one of another type.
HistoryEntry from_json(const Json& line) {
  HistoryEntry entry;
  const auto k = parse_size(line.at("size").get<std::string>());
  if (!k || whole_number<std::int64_t>(line, "digits") != digit_count(*k)) throw std::invalid_argument("no such size");
  entry.k = *k;
  entry.time_utc = line.at("time_utc").get<std::string>();
  entry.threads = whole_number<int>(line, "threads");
  entry.elapsed_ms = whole_number<std::int64_t>(line, "elapsed_ms");
  entry.outcome = line.at("outcome").get<std::string>();
  entry.verdict = line.at("verdict").get<std::string>();
  if (entry.threads < 1 || entry.elapsed_ms < 0) throw std::invalid_argument("out of range");
  // Details a later version may leave out or add to are taken when present.
  entry.in_core = line.value("in_core", false);
  entry.work_array_bytes = whole_number<std::uint64_t>(line, "work_array_bytes", 0);
  entry.memory_budget_bytes = whole_number<std::uint64_t>(line, "memory_budget_bytes", 0);
  entry.program = line.value("program", "");
  entry.message = line.value("message", "");
  SystemInfo& system = entry.system;
  system.cpu_model = line.value("cpu_model", "");
  system.cores = whole_number<unsigned>(line, "cores", 0u);
  system.memory_bytes = whole_number<std::uint64_t>(line, "memory_bytes", 0);
  system.os = line.value("os", "");
  system.kernel = line.value("kernel", "");
  system.version = line.value("version", "");
  system.build = line.value("build", "");
  return entry;
}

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
  return {{"cpu_model", system.cpu_model},
          {"cores", system.cores},
          {"memory_bytes", system.memory_bytes},
          {"os", system.os},
          {"kernel", system.kernel},
          {"version", system.version},
          {"build", system.build}};
}

Json entry_json(const HistoryEntry& entry) {
  Json line = {{"time_utc", entry.time_utc},
               {"size", short_size_name(entry.k)},
               {"digits", digit_count(entry.k)},
               {"threads", entry.threads},
               {"elapsed_ms", entry.elapsed_ms},
               {"outcome", entry.outcome},
               {"verdict", entry.verdict},
               {"in_core", entry.in_core},
               {"work_array_bytes", entry.work_array_bytes},
               {"memory_budget_bytes", entry.memory_budget_bytes}};
  line.update(system_json(entry.system));
  line["program"] = entry.program;
  if (!entry.message.empty()) line["message"] = entry.message;
  return line;
}

std::string history_line(const HistoryEntry& entry) {
  // Invalid UTF-8 (from a strange CPU name, say) is replaced rather than thrown.
  return entry_json(entry).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void append_history(const std::filesystem::path& path, const HistoryEntry& entry) {
  append_line(path, history_line(entry));
}

History parse_history(std::string_view text) {
  History history;
  std::size_t line_number = 0;
  for (std::size_t start = 0; start < text.size();) {
    ++line_number;
    const std::size_t end = text.find('\n', start);
    const bool cut = end == std::string_view::npos;
    const std::string_view line = text.substr(start, cut ? std::string_view::npos : end - start);
    start = cut ? text.size() : end + 1;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const Json parsed = Json::parse(line, nullptr, false);
    try {
      if (parsed.is_discarded() || !parsed.is_object()) throw std::invalid_argument("not an object");
      history.entries.push_back(from_json(parsed));
    } catch (const std::exception&) {
      history.warnings.push_back(std::string(kHistoryFileName) + " line " + std::to_string(line_number) +
                                 (cut ? " is cut off" : " is damaged") + "; skipped");
    }
  }
  return history;
}

History read_history(const std::filesystem::path& path) {
  std::string text;
  try {
    const File file = File::open_read(path);
    char chunk[1 << 16];
    while (const std::size_t got = file.read_some_at(text.size(), chunk, sizeof chunk)) text.append(chunk, got);
  } catch (const FileError& error) {
    if (error.error_number() == ENOENT) return {};
    return {{}, {std::string(error.what()) + "; no history shown"}};
  }
  return parse_history(text);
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
  std::string csv =
      "time_utc,size,digits,threads,elapsed_ms,outcome,verdict,in_core,work_array_bytes,"
      "memory_budget_bytes,cpu_model,cores,memory_bytes,os,kernel,version,build,program,message\r\n";
  for (const HistoryEntry& entry : entries) {
    const SystemInfo& system = entry.system;
    const std::vector<std::string> fields = {entry.time_utc,
                                             std::string(short_size_name(entry.k)),
                                             std::to_string(digit_count(entry.k)),
                                             std::to_string(entry.threads),
                                             std::to_string(entry.elapsed_ms),
                                             entry.outcome,
                                             entry.verdict,
                                             entry.in_core ? "true" : "false",
                                             std::to_string(entry.work_array_bytes),
                                             std::to_string(entry.memory_budget_bytes),
                                             system.cpu_model,
                                             std::to_string(system.cores),
                                             std::to_string(system.memory_bytes),
                                             system.os,
                                             system.kernel,
                                             system.version,
                                             system.build,
                                             entry.program,
                                             entry.message};
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) csv += ',';
      csv += csv_field(fields[i]);
    }
    csv += "\r\n";
  }
  return csv;
}

}  // namespace vardis
