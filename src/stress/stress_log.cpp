/*
 * Writes the stress test's JSON-lines log and history entries, and reads a log back into the state
 * needed to resume it. StressLog's methods each build one event object ("begin", "start",
 * "result", "crashed", "resume", "end") and hand it to write, which stamps the time and appends it
 * under a mutex so that lines from concurrent runs do not interleave. read_resume_state replays
 * the last "begin" and the events after it, rebuilding the per-CPU tallies, counting a start with
 * no result as a crash, and working out where a cycle resumes.
 */
#include "stress/stress_log.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "summary/sizes.h"
#include "platform/file.h"
#include "records/history.h"

namespace vardis::stress {

namespace {

using Json = nlohmann::ordered_json;

// A log line longer than this is not one of ours.
constexpr std::size_t kLongestLine = 1 << 16;

Json cpu_json(const StressCpu& cpu) { return {{"cpu", cpu.cpu}, {"core", cpu.core}, {"package", cpu.package}}; }

std::string_view verdict_name(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::Verified:
      return "verified";
    case RunVerdict::Wrong:
      return "wrong";
    case RunVerdict::Failed:
      return "failed";
    case RunVerdict::Stopped:
      return "stopped";
  }
  // Reached only for a value outside the enum, which is logged as failed.
  return "failed";
}

Json optional_ms(const std::optional<std::chrono::milliseconds>& value) {
  return value ? Json(value->count()) : Json(nullptr);
}

Json first_error_json(const std::optional<FirstError>& error) {
  if (!error) return nullptr;
  // A crash has no digit or time, so only "crashed" is written; otherwise first_wrong_digit is
  // null when it is unknown.
  Json json = {{"run", error->run}, {"size", short_size_name(error->k)}};
  if (error->crashed) {
    json["crashed"] = true;
  } else {
    json["first_wrong_digit"] = error->first_wrong_digit ? Json(*error->first_wrong_digit) : Json(nullptr);
    // Milliseconds are written as fractional seconds: 1500 becomes 1.5.
    json["seconds_into_run"] = static_cast<double>(error->elapsed_ms) / 1000.0;
  }
  return json;
}

std::size_t index_of(const StressPlan& plan, int cpu) {
  const auto found = std::ranges::find_if(plan.cpus, [cpu](const StressCpu& entry) { return entry.cpu == cpu; });
  // Returns plan.cpus.size() when the CPU is not in the plan; read_resume_state checks for that.
  return static_cast<std::size_t>(found - plan.cpus.begin());
}

// The plan of a "begin" line; throws nlohmann's exceptions on a wrong shape.
StressPlan plan_of(const Json& begin) {
  StressPlan plan;
  for (const Json& cpu : begin.at("cpus"))
    plan.cpus.push_back({cpu.at("cpu").get<int>(), cpu.at("core").get<int>(), cpu.at("package").get<int>()});
  for (const Json& size : begin.at("sizes")) {
    const std::optional<int> k = parse_size(size.get<std::string>());
    // This and the throw below are caught by read_resume_state, like nlohmann's exceptions, and
    // make the file count as not a stress log.
    if (!k) throw std::invalid_argument("size");
    plan.sizes.push_back(*k);
  }
  plan.per_cpu = std::chrono::milliseconds(begin.at("per_cpu_ms").get<std::int64_t>());
  plan.rounds = begin.at("rounds").get<int>();
  // A null duration_ms leaves plan.duration unset, as optional_ms writes an unset one.
  if (!begin.at("duration_ms").is_null())
    plan.duration = std::chrono::milliseconds(begin.at("duration_ms").get<std::int64_t>());
  plan.all_at_once = begin.at("mode").get<std::string>() == "all-at-once";
  plan.stop_on_error = begin.at("stop_on_error").get<bool>();
  if (!begin.at("inject_fault").is_null()) plan.inject_fault_cpu = begin.at("inject_fault").get<int>();
  if (plan.cpus.empty() || plan.sizes.empty()) throw std::invalid_argument("plan");
  return plan;
}

}  // namespace

Json verdict_json(const StressResult& result) {
  Json cpus = Json::array();
  Json failing = Json::array();
  for (const CpuTally& tally : result.cpus) {
    Json cpu = cpu_json(tally.cpu);
    cpu["runs"] = tally.runs;
    cpu["errors"] = tally.errors;
    cpu["failures"] = tally.failures;
    cpu["first_error"] = first_error_json(tally.first_error);
    cpus.push_back(std::move(cpu));
    // Only CPUs with errors are listed as failing; failures alone do not put a CPU there.
    if (tally.errors > 0) failing.push_back(tally.cpu.cpu);
  }
  return {{"cpus", cpus}, {"failing_cpus", failing}};
}

void append_stress_history(const std::filesystem::path& history, const StressPlan& plan, const StressResult& result,
                           std::string_view outcome, std::int64_t elapsed_ms, std::string_view program,
                           const SystemInfo& system) {
  Json sizes = Json::array();
  for (const int k : plan.sizes) sizes.push_back(short_size_name(k));
  Json line = {{"time_utc", utc_now_text()},
               {"mode", kModeStress},
               {"outcome", outcome},
               {"sizes", sizes},
               {"stress", plan.all_at_once ? "all-at-once" : "cycle"},
               {"elapsed_ms", elapsed_ms},
               {"program", program}};
  // update merges the verdict and system keys into the line, replacing any key of the same name.
  line.update(verdict_json(result));
  line.update(system_json(system));
  // The replace handler writes invalid UTF-8 in strings as replacement characters instead of
  // throwing.
  append_line(history, line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

void StressLog::write(Json line) {
  line["time"] = utc_now_text();
  // The time is stamped before the lock is taken, so two concurrent lines may land with their
  // times out of order.
  const std::lock_guard lock(mutex_);
  append_line(path_, line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

void StressLog::begin(const StressPlan& plan, int pid, std::string_view version) {
  Json cpus = Json::array();
  for (const StressCpu& cpu : plan.cpus) cpus.push_back(cpu_json(cpu));
  Json sizes = Json::array();
  for (const int k : plan.sizes) sizes.push_back(short_size_name(k));
  write({{"event", "begin"},
         {"pid", pid},
         {"version", version},
         {"mode", plan.all_at_once ? "all-at-once" : "cycle"},
         {"cpus", cpus},
         {"sizes", sizes},
         {"per_cpu_ms", plan.per_cpu.count()},
         {"rounds", plan.rounds},
         {"duration_ms", optional_ms(plan.duration)},
         {"stop_on_error", plan.stop_on_error},
         {"inject_fault", plan.inject_fault_cpu ? Json(*plan.inject_fault_cpu) : Json(nullptr)}});
}

void StressLog::resumed(const ResumePoint& point, const std::vector<CpuTally>& crashed) {
  for (const CpuTally& tally : crashed) {
    Json line = {{"event", "crashed"}};
    line.update(cpu_json(tally.cpu));
    // Each tally read_resume_state puts in crashed has first_error set, since it is set before the
    // tally is pushed.
    line["size"] = short_size_name(tally.first_error->k);
    line["run"] = tally.first_error->run;
    write(std::move(line));
  }
  // The round is written from 1, matching the start lines, whose rounds are read back with 1
  // subtracted.
  write({{"event", "resume"}, {"round", point.round + 1}, {"cpu_index", point.cpu_index}});
}

void StressLog::end(const StressResult& result, int exit_status) {
  Json line = {{"event", "end"}, {"stopped", result.stopped}, {"exit_code", exit_status}};
  line.update(verdict_json(result));
  write(std::move(line));
}

void StressLog::run_started(const StressCpu& cpu, int k, int run, int round) {
  Json line = {{"event", "start"}};
  line.update(cpu_json(cpu));
  line["size"] = short_size_name(k);
  line["run"] = run;
  line["round"] = round;
  write(std::move(line));
}

void StressLog::run_ended(const StressCpu& cpu, int k, int run, const RunReport& report) {
  Json line = {{"event", "result"}};
  line.update(cpu_json(cpu));
  line["size"] = short_size_name(k);
  line["run"] = run;
  line["verdict"] = verdict_name(report.verdict);
  line["ms"] = report.elapsed_ms;
  if (report.verdict == RunVerdict::Wrong)
    line["first_wrong_digit"] = report.first_wrong_digit ? Json(*report.first_wrong_digit) : Json(nullptr);
  if (!report.message.empty()) line["message"] = report.message;
  write(std::move(line));
}

std::variant<ResumeState, ResumeError> read_resume_state(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ResumeError{"cannot read the stress log " + path.string()};
  const ResumeError not_a_log{path.string() + " is not a stress log of vardis-cli --stress"};

  ResumeState state;
  bool begun = false;
  bool ended = false;
  // The last start of each CPU that has no result yet: CPU index -> (k, run).
  std::map<std::size_t, std::pair<int, int>> running;
  std::string text;
  int round = 0;
  std::size_t last_index = 0;
  while (std::getline(in, text)) {
    // An overlong line ends the read as not a log instead of being parsed.
    if (text.size() > kLongestLine) return not_a_log;
    // With exceptions off, bad JSON comes back as a discarded value rather than throwing.
    Json line = Json::parse(text, nullptr, false);
    // A line cut short by a crash (closed by the next append) is skipped.
    if (line.is_discarded()) continue;
    if (!line.is_object() || !line.contains("event")) return not_a_log;
    try {
      const std::string event = line.at("event").get<std::string>();
      if (event == "begin") {  // a log may hold several tests: the last one counts
        state = ResumeState{};
        running.clear();
        ended = false;
        round = 0;
        last_index = 0;
        state.plan = plan_of(line);
        for (const StressCpu& cpu : state.plan.cpus) state.point.tallies.push_back({cpu, 0, 0, 0, std::nullopt});
        begun = true;
        continue;
      }
      if (!begun) return not_a_log;
      if (event == "end") {
        ended = true;
        continue;
      }
      // Other events, such as "resume", are passed over; the position after a resume comes from
      // the later start lines.
      if (event != "start" && event != "result" && event != "crashed") continue;
      const std::size_t index = index_of(state.plan, line.at("cpu").get<int>());
      if (index >= state.plan.cpus.size()) return not_a_log;
      const std::optional<int> k = parse_size(line.at("size").get<std::string>());
      if (!k) return not_a_log;
      const int run = line.at("run").get<int>();
      CpuTally& tally = state.point.tallies[index];
      if (event == "start") {
        running[index] = {*k, run};
        // Each start stores its 1-based round as 0-based and marks its CPU as the last begun;
        // results do not move the position.
        round = line.at("round").get<int>() - 1;
        last_index = index;
      } else if (event == "crashed") {
        running.erase(index);
        // A logged crash counts as an error with no digit and no time; its first_error is kept
        // only if none came earlier.
        ++tally.errors;
        if (!tally.first_error) tally.first_error = FirstError{run, *k, 0, std::nullopt, true};
      } else {
        running.erase(index);
        const std::string verdict = line.at("verdict").get<std::string>();
        const std::int64_t ms = line.at("ms").get<std::int64_t>();
        // Stopped runs add to neither the run count nor the elapsed time.
        if (verdict == "stopped") continue;
        ++tally.runs;
        state.point.elapsed_ms += ms;
        // Failed runs count as runs and failures but not as errors; only wrong results are errors.
        if (verdict == "failed") ++tally.failures;
        if (verdict == "wrong") {
          ++tally.errors;
          std::optional<std::int64_t> digit;
          // A missing and a null first_wrong_digit both leave the digit unset.
          if (line.contains("first_wrong_digit") && !line["first_wrong_digit"].is_null())
            digit = line["first_wrong_digit"].get<std::int64_t>();
          if (!tally.first_error) tally.first_error = FirstError{run, *k, ms, digit, false};
        }
      }
    } catch (const Json::exception&) {
      return not_a_log;
    } catch (const std::invalid_argument&) {
      return not_a_log;
    }
  }
  if (!begun) return not_a_log;
  if (ended) return ResumeError{"the stress test in " + path.string() + " has ended; nothing to resume"};

  // Starts still without a result when the log ends are runs cut short; they count as crashes and
  // are returned in state.crashed, the form StressLog::resumed logs.
  for (const auto& [index, what] : running) {
    CpuTally& tally = state.point.tallies[index];
    ++tally.errors;
    if (!tally.first_error) tally.first_error = FirstError{what.second, what.first, 0, std::nullopt, true};
    state.crashed.push_back(tally);
  }
  // A cycle goes on with the CPU after the one that ran last.
  state.point.round = round;
  // With 4 CPUs and the last start on index 3 of round 0 (logged as round 1), the test resumes at
  // index 0 of round 1.
  state.point.cpu_index = last_index + 1;
  if (state.point.cpu_index >= state.plan.cpus.size()) {
    state.point.cpu_index = 0;
    ++state.point.round;
  }
  return state;
}

}  // namespace vardis::stress
