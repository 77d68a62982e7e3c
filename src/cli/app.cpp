#include "cli/app.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/args.h"
#include "cli/report.h"
#include "cli/stress_command.h"
#include "cli/terminal_host.h"
#include "driver/calculate_pi.h"
#include "driver/progress.h"
#include "driver/result_file.h"
#include "driver/sizes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/machine.h"
#include "platform/threads.h"
#include "records/history.h"
#include "records/records.h"

namespace vardis::cli {

namespace {

constexpr std::string_view kProgram = "vardis-cli";

using Json = nlohmann::ordered_json;

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void complain(std::FILE* err, std::string_view message) {
  print(err, std::string(kProgram) + ": " + std::string(message) + "\n");
}

// One JSON object on a line of its own.
void print_json(std::FILE* out, const Json& json) {
  print(out, json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

Json records_json(const Records& records) {
  Json array = Json::array();
  for (int k = kMinSizeExponent; k <= kMaxSizeExponent; ++k) {
    const Records::Entry seconds = records.seconds(k);
    array.push_back({{"size", short_size_name(k)}, {"seconds", seconds ? Json(*seconds) : Json(nullptr)}});
  }
  return array;
}

// Milliseconds as JSON seconds: 0.052.
Json seconds_json(double ms) { return ms / 1000.0; }

// One calculation and what came of it.
struct Outcome {
  int result = kRunAbandoned;
  int signal_number = 0;  // the stop signal of an abandoned run, 0 if none came
  std::int64_t elapsed_ms = 0;
  RunSummary summary;

  bool done() const { return result == kRunDone; }
  bool stopped() const { return !done() && signal_number != 0; }
  bool verified() const { return done() && summary.verdict == Verdict::Verified; }
  std::string_view status() const { return done() ? kOutcomeDone : stopped() ? kOutcomeStopped : kOutcomeFailed; }
  int exit_status() const {
    if (stopped()) return kExitSignalBase + signal_number;
    if (!done()) return kExitFailed;
    return verified() ? kExitDone : kExitWrongDigits;
  }
};

Outcome calculate(const Options& options, const SignalCatcher& signals, const ConsoleOptions& console) {
  if (console.events != nullptr) {
    print(console.events, Json{{"event", "start"},
                               {"pid", static_cast<int>(::getpid())},
                               {"version", query_system().version},
                               {"size", short_size_name(options.k)},
                               {"digits", digit_count(options.k)}}
                                  .dump() +
                              "\n");
  }
  TerminalHost host(options.k, signals, console);
  host.append_log(start_line(options.k));
  RunOptions run;
  run.directory = options.directory;
  run.memory_bytes = options.memory_bytes;
  run.alter_result = options.alter_result;
  run.threads = options.threads == Options::kAllCores ? usable_cores() : options.threads;
  Outcome outcome;
  const Stopwatch clock;
  host.start(clock.start_tick());
  outcome.result = calculate_pi(options.k, host, clock.start_tick(), run, &outcome.summary);
  host.finish();
  outcome.elapsed_ms = clock.elapsed_ms();
  if (outcome.done())
    host.append_log(output_line(outcome.elapsed_ms) + "\n");
  else
    outcome.signal_number = signals.caught();
  if (console.events != nullptr) {
    print(console.events, Json{{"event", "result"},
                               {"status", outcome.status()},
                               {"verdict", verdict_name(outcome.summary.verdict)},
                               {"elapsed_ms", outcome.elapsed_ms},
                               {"threads", outcome.summary.threads}}
                                  .dump() +
                              "\n");
  }
  return outcome;
}

// Prints on a stream that may be none.
void print_to(std::FILE* stream, std::string_view text) {
  if (stream != nullptr) print(stream, text);
}

// A verdict line on the log; wrong digits are also said on stderr, whatever the log does.
void report_verdict(const Outcome& outcome, std::string_view line, std::FILE* log, std::FILE* err) {
  print_to(log, std::string(line) + "\n");
  if (!outcome.verified() && log != err) print(err, std::string(kWrongDigitsLine) + "\n");
}

// Enters a verified run's time and saves the records file; false, said on
// stderr, when the file could not be written.
bool keep_time(const Options& options, Records& records, const Outcome& outcome, std::FILE* err) {
  records.update(options.k, static_cast<std::uint64_t>(outcome.elapsed_ms), outcome.summary.threads);
  try {
    Records::save(options.directory / kRecordsFileName, records.text());
    return true;
  } catch (const FileError& error) {
    complain(err, std::string(error.what()) + "; the earlier records are kept");
    return false;
  }
}

// Adds the run to history.jsonl beside I; a failure to do so is said on stderr
// and changes nothing else.
void keep_in_history(const Options& options, const Outcome& outcome, const SystemInfo& system, std::FILE* err) {
  try {
    append_history(options.directory / kHistoryFileName,
                   entry_of_run(options.k, outcome.status(), outcome.elapsed_ms, outcome.summary, kProgram, system));
  } catch (const FileError& error) {
    complain(err, std::string(error.what()) + "; the run is not in the history");
  }
}

// The members every run has in the JSON output, after its size.
void add_run_members(Json& json, const Outcome& outcome) {
  const RunSummary& summary = outcome.summary;
  json["status"] = outcome.status();
  json["seconds"] = seconds_json(static_cast<double>(outcome.elapsed_ms));
  json["elapsed_ms"] = outcome.elapsed_ms;
  json["threads"] = summary.threads;
  json["loops"] = summary.loops;
  json["memory"] = {{"total", summary.total_memory}, {"available", summary.available_memory}};
  json["memory_budget_bytes"] = summary.memory_budget;
  json["work_array_bytes"] = summary.work_array_bytes;
  json["products"] = summary.in_core ? "in-core" : "out-of-core";
  json["verified"] = outcome.verified();
  json["verified_digits"] = summary.verified_digits;
  if (!summary.failure.empty()) json["message"] = summary.failure;
}

Json size_json(const Options& options) {
  return {{"size", short_size_name(options.k)}, {"digits", digit_count(options.k)}};
}

int show_records(const Options& options, const Records& records, std::FILE* out) {
  if (options.json)
    print_json(out, {{"records", records_json(records)}});
  else
    print(out, records.text());
  return kExitDone;
}

int show_history(const Options& options, const SystemInfo& system, std::FILE* out, std::FILE* err) {
  const History history = read_history(options.directory / kHistoryFileName);
  for (const std::string& warning : history.warnings) complain(err, warning);
  const std::map<int, std::size_t> best = best_runs(history.entries, system);
  const std::vector<std::size_t> shown = newest_first(history.entries, options.history_k);
  if (!options.json) {
    print(out, history_table(history.entries, shown, best, system));
    return kExitDone;
  }
  Json runs = Json::array();
  for (const std::size_t i : shown) {
    Json run = entry_json(history.entries[i]);
    const auto best_of_size = best.find(history.entries[i].k);
    run["best"] = best_of_size != best.end() && best_of_size->second == i;
    runs.push_back(std::move(run));
  }
  print_json(out, {{"system", system_json(system)}, {"runs", runs}, {"warnings", history.warnings}});
  return kExitDone;
}

ConsoleOptions console_for(const Options& options, const SystemInfo& system, std::FILE* log, std::FILE* out,
                           std::FILE* err) {
  ConsoleOptions console;
  console.log = log;
  console.errors = err;
  console.live_progress = !options.quiet && ::isatty(::fileno(err)) == 1;
  if (options.json_events) console.events = out;
  const int threads = options.threads == Options::kAllCores ? usable_cores() : options.threads;
  console.expected_ms =
      expected_run_ms(read_history(options.directory / kHistoryFileName).entries, options.k, threads, system);
  return console;
}

// Where the log lines go: stdout, or stderr when stdout carries JSON.
std::FILE* log_stream(const Options& options, std::FILE* out, std::FILE* err) {
  if (options.quiet) return nullptr;
  return options.json || options.json_events ? err : out;
}

int run_once(const Options& options, Records& records, const SystemInfo& system, std::FILE* out, std::FILE* err) {
  std::FILE* log = log_stream(options, out, err);
  const SignalCatcher signals;
  const Outcome outcome = calculate(options, signals, console_for(options, system, log, out, err));
  keep_in_history(options, outcome, system, err);
  int status = outcome.exit_status();
  if (outcome.done()) {
    report_verdict(outcome, verdict_text(outcome.summary, options.k), log, err);
    if (outcome.verified()) {
      if (!keep_time(options, records, outcome, err)) status = kExitFailed;
      print_to(log, records.text());
    }
  } else if (outcome.stopped() && !options.quiet) {
    complain(err, "calculation stopped");
  }
  print_to(log, total_line(outcome.elapsed_ms) + "\n");
  if (options.json) {
    Json json = size_json(options);
    add_run_members(json, outcome);
    if (outcome.done()) json["result_file"] = (options.directory / kResultFileName).string();
    json["records"] = records_json(records);
    json["system"] = system_json(system);
    print_json(out, json);
  }
  return status;
}

// --repeat: the runs one after the other, a line for each (no log lines), up
// to the first that does not end verified.
int run_repeated(const Options& options, Records& records, const SystemInfo& system, std::FILE* out, std::FILE* err) {
  const int count = *options.repeat;
  std::FILE* lines = log_stream(options, out, err);
  std::FILE* summary_stream = options.json || options.json_events ? lines : out;
  const SignalCatcher signals;
  const ConsoleOptions console = console_for(options, system, nullptr, out, err);

  char header[96];
  std::snprintf(header, sizeof header, " Calculation Start.  %d iterations, %d run%s in a row.\n", options.k - 1, count,
                count == 1 ? "" : "s");
  print_to(lines, std::string(size_name(options.k)) + header);

  int runs = 0;
  int failures = 0;
  std::vector<std::int64_t> verified_ms;
  Json runs_json = Json::array();
  int status = kExitDone;
  bool stopped = false;
  for (int run = 1; run <= count && status == kExitDone; ++run) {
    const Outcome outcome = calculate(options, signals, console);
    keep_in_history(options, outcome, system, err);
    Json json = {{"run", run}};
    add_run_members(json, outcome);
    runs_json.push_back(std::move(json));
    status = outcome.exit_status();
    if (outcome.stopped()) {
      stopped = true;
      break;
    }
    ++runs;
    const std::string prefix = "Run " + std::to_string(run) + " of " + std::to_string(count) + ": ";
    if (!outcome.done()) {
      ++failures;
      std::string line = prefix + "failed";
      if (!outcome.summary.failure.empty()) line.append(": ").append(outcome.summary.failure);
      print_to(lines, line + "\n");
      continue;
    }
    report_verdict(outcome,
                   prefix + seconds_text(static_cast<double>(outcome.elapsed_ms)) + " s. " +
                       verdict_text(outcome.summary, options.k),
                   lines, err);
    if (!outcome.verified()) {
      ++failures;
      continue;
    }
    verified_ms.push_back(outcome.elapsed_ms);
    if (!keep_time(options, records, outcome, err)) status = kExitFailed;
  }

  const std::optional<TimeSpread> spread = spread_of(verified_ms);
  print_to(summary_stream, repeat_summary(runs, failures, spread) + "\n");
  if (stopped && !options.quiet) complain(err, "calculation stopped");
  if (options.json) {
    Json times = nullptr;
    if (spread) {
      times = {{"best", seconds_json(static_cast<double>(spread->best_ms))},
               {"median", seconds_json(spread->median_ms)},
               {"worst", seconds_json(static_cast<double>(spread->worst_ms))}};
    }
    Json json = size_json(options);
    json["repeat"] = count;
    json["runs"] = runs_json;
    json["summary"] = {{"runs", runs}, {"failures", failures}, {"seconds", times}};
    json["records"] = records_json(records);
    json["system"] = system_json(system);
    print_json(out, json);
  }
  return status;
}

// A usage or set-up error: a line on stderr and, with --json, an object on
// stdout; the exit status either way.
int refuse(bool json, std::string_view message, int exit_status, std::FILE* out, std::FILE* err) {
  complain(err, message);
  if (json) print_json(out, {{"error", message}, {"exit_code", exit_status}});
  return exit_status;
}

// --json among arguments that did not parse.
bool asks_for_json(std::span<const std::string_view> args) {
  const auto end = std::ranges::find(args, std::string_view("--"));
  return std::find(args.begin(), end, std::string_view("--json")) != end;
}

}  // namespace

int run_cli(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
  const auto parsed = parse_args(args);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    return refuse(asks_for_json(args), error->message + "; try '" + std::string(kProgram) + " --help'", kExitUsage, out,
                  err);
  }
  const Options& options = std::get<Options>(parsed);
  const SystemInfo system = query_system();
  switch (options.action) {
    case Action::Help:
      print(out, help_text());
      return kExitDone;
    case Action::Version:
      print(out, std::string(kProgram) + " " + system.version + "\n");
      return kExitDone;
    case Action::ShowRecords:
    case Action::ShowHistory:
    case Action::Run:
    case Action::Stress:
      break;
  }

  std::error_code error;
  if (!std::filesystem::is_directory(options.directory, error)) {
    const std::string reason = error ? error.message() : "not a directory";
    return refuse(options.json, "cannot use directory " + options.directory.string() + ": " + reason, kExitFailed, out,
                  err);
  }
  if (options.action == Action::ShowHistory) return show_history(options, system, out, err);
  if (options.action == Action::Stress) return run_stress_test(options, system, out, err);
  Records records = Records::load(options.directory / kRecordsFileName);
  if (options.action == Action::ShowRecords) return show_records(options, records, out);
  return options.repeat ? run_repeated(options, records, system, out, err)
                        : run_once(options, records, system, out, err);
}

}  // namespace vardis::cli
