#include "records/history.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "driver/sizes.h"
#include "platform/file.h"

namespace vardis {

namespace {

using Json = nlohmann::ordered_json;

Json to_json(const HistoryEntry& entry) {
  const SystemInfo& system = entry.system;
  Json line = {{"time_utc", entry.time_utc},
               {"size", short_size_name(entry.k)},
               {"digits", digit_count(entry.k)},
               {"threads", entry.threads},
               {"elapsed_ms", entry.elapsed_ms},
               {"outcome", entry.outcome},
               {"verdict", entry.verdict},
               {"in_core", entry.in_core},
               {"work_array_bytes", entry.work_array_bytes},
               {"memory_budget_bytes", entry.memory_budget_bytes},
               {"cpu_model", system.cpu_model},
               {"cores", system.cores},
               {"memory_bytes", system.memory_bytes},
               {"os", system.os},
               {"kernel", system.kernel},
               {"version", system.version},
               {"build", system.build},
               {"program", entry.program}};
  if (!entry.message.empty()) line["message"] = entry.message;
  return line;
}

// Throws nlohmann::json::exception for a missing member or one of another type.
HistoryEntry from_json(const Json& line) {
  HistoryEntry entry;
  const auto k = parse_size(line.at("size").get<std::string>());
  if (!k || line.at("digits").get<std::int64_t>() != digit_count(*k))
    throw std::invalid_argument("no such size");
  entry.k = *k;
  entry.time_utc = line.at("time_utc").get<std::string>();
  entry.threads = line.at("threads").get<int>();
  entry.elapsed_ms = line.at("elapsed_ms").get<std::int64_t>();
  entry.outcome = line.at("outcome").get<std::string>();
  entry.verdict = line.at("verdict").get<std::string>();
  if (entry.threads < 1 || entry.elapsed_ms < 0) throw std::invalid_argument("out of range");
  // Details a later version may leave out or add to are taken when present.
  entry.in_core = line.value("in_core", false);
  entry.work_array_bytes = line.value("work_array_bytes", std::uint64_t{0});
  entry.memory_budget_bytes = line.value("memory_budget_bytes", std::uint64_t{0});
  entry.program = line.value("program", "");
  entry.message = line.value("message", "");
  SystemInfo& system = entry.system;
  system.cpu_model = line.value("cpu_model", "");
  system.cores = line.value("cores", 0u);
  system.memory_bytes = line.value("memory_bytes", std::uint64_t{0});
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

std::string utc_now_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string history_line(const HistoryEntry& entry) {
  // Invalid UTF-8 (from a strange CPU name, say) is replaced rather than thrown.
  return to_json(entry).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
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
