#include "cli/app.h"

#include <unistd.h>

#include <cstdlib>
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
#include "summary/sizes.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/file.h"
#include "platform/kernel_level.h"
#include "platform/machine.h"
#include "platform/parallel.h"
#include "records/history.h"
#include "records/records.h"
#include "run/run_service.h"

namespace vardis::cli {

namespace {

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
  for (int k = kMinSizeExponent; k <= kMaxRecordSizeExponent; ++k) {
    const Records::Entry seconds = records.seconds(k);
    array.push_back({{"size", short_size_name(k)}, {"seconds", seconds ? Json(*seconds) : Json(nullptr)}});
  }
  return array;
}

// Milliseconds as JSON seconds: 0.052.
Json seconds_json(double ms) { return ms / 1000.0; }

// A run as the terminal shows it: the service's outcome and the stop signal
// that ended it, if one did.
struct Outcome {
  RunOutcome run;
  int signal_number = 0;

  bool done() const { return run.done(); }
  bool stopped() const { return run.stopped(); }
  bool verified() const { return run.verified(); }
  int exit_status() const {
    if (stopped()) return kExitSignalBase + signal_number;
    if (!done()) return kExitFailed;
    return verified() ? kExitDone : kExitWrongDigits;
  }
};

// The check of a finished run's digits, as the result line and --json name it.
std::string_view verdict_word(const Outcome& outcome);

RunOptions run_options_of(const Options& options) {
  RunOptions run(options.directory, options.memory_bytes);
  run.threads = options.threads == Options::kAllCores ? usable_cores() : options.threads;
  return run;
}

Outcome calculate(RunService& service, const Options& options, SignalCatcher& signals, const ConsoleOptions& console) {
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
  const RunOptions run = run_options_of(options);
  Outcome outcome;
  const Stopwatch clock;
  host.start(clock.start_tick());
  outcome.run = service.run(options.k, host, clock, run);
  host.finish();
  if (outcome.done())
    host.append_log(output_line(outcome.run.elapsed_ms) + "\n");
  else
    outcome.signal_number = signals.caught();
  if (console.events != nullptr) {
    print(console.events, Json{{"event", "result"},
                               {"status", outcome.run.outcome_name()},
                               {"verdict", verdict_word(outcome)},
                               {"elapsed_ms", outcome.run.elapsed_ms},
                               {"threads", outcome.run.summary.threads}}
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

// A records file that could not be saved, said on stderr.
void report_records(const Outcome& outcome, const Options& options, std::FILE* err) {
  if (!outcome.run.records_error.empty()) complain(err, naming_folder(outcome.run.records_error, options.directory));
}

// A run that is not in the history, said on stderr.
void report_history(const Outcome& outcome, const Options& options, std::FILE* err) {
  if (!outcome.run.history_error.empty()) complain(err, naming_folder(outcome.run.history_error, options.directory));
}

// The check of a finished run's digits, as the result line and --json name it.
std::string_view verdict_word(const Outcome& outcome) {
  if (!outcome.done()) return "not checked";
  switch (outcome.run.summary.verdict) {
    case Verdict::Verified:
      return "verified";
    case Verdict::Wrong:
      return "wrong";
    case Verdict::Unchecked:
      break;
  }
  return "not checked";
}

// The last line of every run, one fixed form for scripts, even with -q:
// "Result: 1M 0.983 s verified" (or wrong, not checked) for a run that
// finished, "Result: 1M failed" or "Result: 1M stopped" for one that did not.
std::string result_line(const Outcome& outcome, int k, std::int64_t elapsed_ms) {
  std::string line = "Result: " + std::string(short_size_name(k)) + " ";
  if (!outcome.done()) return line + std::string(outcome.run.outcome_name()) + "\n";
  return line + seconds_text(static_cast<double>(elapsed_ms)) + " s " + std::string(verdict_word(outcome)) + "\n";
}

// Where the result line goes: stdout, or stderr when stdout holds the JSON.
std::FILE* result_stream(const Options& options, std::FILE* out, std::FILE* err) {
  return options.json || options.json_events ? err : out;
}

// A run that is not in the history or whose record was not saved is a failed
// one, unless it already ended worse.
int with_write_failures(int status, const Outcome& outcome) {
  const bool unwritten = outcome.run.history_line_lost || outcome.run.record_lost;
  return status == kExitDone && unwritten ? kExitFailed : status;
}

// The members every run has in the JSON output, after its size.
void add_run_members(Json& json, const Outcome& outcome) {
  const RunSummary& summary = outcome.run.summary;
  json["status"] = outcome.run.outcome_name();
  json["seconds"] = seconds_json(static_cast<double>(outcome.run.elapsed_ms));
  json["elapsed_ms"] = outcome.run.elapsed_ms;
  json["threads"] = summary.threads;
  json["loops"] = summary.loops;
  json["memory"] = {{"total", summary.total_memory}, {"available", summary.available_memory}};
  json["memory_budget_bytes"] = summary.memory_budget;
  json["work_array_bytes"] = summary.work_array_bytes;
  json["products"] = summary.in_core ? "in-core" : "out-of-core";
  json["verified"] = outcome.verified();
  json["verdict"] = verdict_word(outcome);
  // Digits compared with those of pi: all of them match only when verified.
  json["checked_digits"] = summary.verified_digits;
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
  print_json(out, {{"system", system_json(system)},
                   {"runs", runs},
                   {"stress_tests", history.stress_tests},
                   {"warnings", history.warnings}});
  return kExitDone;
}

ConsoleOptions console_for(const Options& options, const SystemInfo& system, std::FILE* log, std::FILE* out,
                           std::FILE* err) {
  ConsoleOptions console;
  console.log = log;
  console.errors = err;
  console.directory = options.directory;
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

int run_once(const Options& options, RunService& service, const SystemInfo& system, std::FILE* out, std::FILE* err) {
  std::FILE* log = log_stream(options, out, err);
  SignalCatcher signals;
  const Outcome outcome = calculate(service, options, signals, console_for(options, system, log, out, err));
  report_history(outcome, options, err);
  if (outcome.done()) {
    report_verdict(outcome, verdict_text(outcome.run.summary, options.k), log, err);
    if (outcome.verified()) {
      report_records(outcome, options, err);
      print_to(log, service.records().text());
    }
    print_to(log, total_line(outcome.run.elapsed_ms) + "\n");
  } else if (outcome.stopped() && !options.quiet) {
    complain(err, "calculation stopped");
  }
  print(result_stream(options, out, err), result_line(outcome, options.k, outcome.run.elapsed_ms));
  if (options.json) {
    Json json = size_json(options);
    add_run_members(json, outcome);
    if (outcome.done()) json["result_file"] = (options.directory / kResultFileName).string();
    json["records"] = records_json(service.records());
    json["system"] = system_json(system);
    print_json(out, json);
  }
  return with_write_failures(outcome.exit_status(), outcome);
}

// --repeat: the runs one after the other, a line for each (no log lines), up
// to the first that does not end verified.
int run_repeated(const Options& options, RunService& service, const SystemInfo& system, std::FILE* out,
                 std::FILE* err) {
  const int count = *options.repeat;
  std::FILE* lines = log_stream(options, out, err);
  std::FILE* summary_stream = options.json || options.json_events ? lines : out;
  SignalCatcher signals;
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
  Outcome last;
  for (int run = 1; run <= count && status == kExitDone; ++run) {
    const Outcome outcome = last = calculate(service, options, signals, console);
    report_history(outcome, options, err);
    Json json = {{"run", run}};
    add_run_members(json, outcome);
    runs_json.push_back(std::move(json));
    status = with_write_failures(outcome.exit_status(), outcome);
    if (outcome.stopped()) {
      stopped = true;
      break;
    }
    ++runs;
    const std::string prefix = "Run " + std::to_string(run) + " of " + std::to_string(count) + ": ";
    if (!outcome.done()) {
      ++failures;
      std::string line = prefix + "failed";
      if (!outcome.run.summary.failure.empty()) line.append(": ").append(outcome.run.summary.failure);
      print_to(lines, line + "\n");
      continue;
    }
    report_verdict(outcome,
                   prefix + seconds_text(static_cast<double>(outcome.run.elapsed_ms)) + " s. " +
                       verdict_text(outcome.run.summary, options.k),
                   lines, err);
    if (!outcome.verified()) {
      ++failures;
      continue;
    }
    verified_ms.push_back(outcome.run.elapsed_ms);
    report_records(outcome, options, err);
  }

  const std::optional<TimeSpread> spread = spread_of(verified_ms);
  print_to(summary_stream, repeat_summary(runs, failures, spread) + "\n");
  if (stopped && !options.quiet) complain(err, "calculation stopped");
  // Every run verified: the best time; otherwise the run that ended the series.
  const bool all_verified = runs == count && failures == 0 && !stopped;
  print(result_stream(options, out, err),
        result_line(last, options.k, all_verified && spread ? spread->best_ms : last.run.elapsed_ms));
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
    json["records"] = records_json(service.records());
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
  Options options = std::get<Options>(parsed);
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

  if (options.action == Action::Run || options.action == Action::Stress) {
    try {
      kernel_level();  // VARDIS_KERNELS naming a level this processor lacks is a setting to correct
    } catch (const std::runtime_error& failure) {
      return refuse(options.json, failure.what(), kExitUsage, out, err);
    }
  }
  if (options.action == Action::Run && options.threads > usable_cores()) {
    // Allowed (a test of the scheduler, a machine about to get its cores
    // back), but rarely meant.
    complain(err, std::to_string(options.threads) + " threads on " + std::to_string(usable_cores()) +
                      " usable cores; they take turns on the cores and the run is slower than with " +
                      std::to_string(usable_cores()));
  }
  std::error_code error;
  bool folder_not_made_yet = false;
  if (options.user_data) {
    const char* const xdg_data_home = std::getenv("XDG_DATA_HOME");
    const char* const home = std::getenv("HOME");
    try {
      // Showing the records or the history of a folder that is not there yet creates nothing.
      options.directory = options.action == Action::Run ? user_data_directory(xdg_data_home, home)
                                                        : user_data_path(xdg_data_home, home);
    } catch (const FileError& failure) {
      return refuse(options.json, failure.what(), kExitFailed, out, err);
    }
    folder_not_made_yet = !std::filesystem::exists(options.directory, error);
  }
  if (!folder_not_made_yet && !std::filesystem::is_directory(options.directory, error)) {
    const std::string reason = error ? error.message() : "not a directory";
    return refuse(options.json, "cannot use directory " + options.directory.string() + ": " + reason, kExitUsage, out,
                  err);
  }
  if (options.action == Action::ShowHistory) return show_history(options, system, out, err);
  if (options.action == Action::Stress) return run_stress_test(options, system, out, err);
  if (options.action == Action::ShowRecords) {
    return show_records(options, Records::read(options.directory / kRecordsFileName), out);
  }
  // A budget that holds no work array, or a folder without the disk space
  // the run needs, is a setting to correct, not a run.
  if (const auto refusal = start_refusal(options.k, run_options_of(options))) {
    return refuse(options.json, *refusal, kExitUsage, out, err);
  }
  // The hidden --test-alter-result reaches the run through the tests' seam,
  // never through the options of a run.
  RunSeams seams;
  seams.run.alter_result = options.alter_result;
  RunService service(options.directory, std::string(kProgram), system, std::move(seams));
  return options.repeat ? run_repeated(options, service, system, out, err)
                        : run_once(options, service, system, out, err);
}

}  // namespace vardis::cli
