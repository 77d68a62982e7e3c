#include "cli/app.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/args.h"
#include "cli/json.h"
#include "cli/report.h"
#include "cli/terminal_host.h"
#include "driver/calculate_pi.h"
#include "driver/progress.h"
#include "driver/result_file.h"
#include "driver/sizes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "records/records.h"

#ifndef VARDIS_VERSION
#define VARDIS_VERSION "unknown"
#endif

namespace vardis::cli {

namespace {

constexpr std::string_view kProgram = "vardis-cli";

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void complain(std::FILE* err, std::string_view message) {
  print(err, std::string(kProgram) + ": " + std::string(message) + "\n");
}

std::string records_json(const Records& records) {
  std::string array = "[";
  for (int k = kMinSizeExponent; k <= kMaxSizeExponent; ++k) {
    if (k != kMinSizeExponent) array += ",";
    const Records::Entry seconds = records.seconds(k);
    array += JsonObject()
                 .add("size", short_size_name(k))
                 .raw("seconds", seconds ? std::to_string(*seconds) : "null")
                 .str();
  }
  return array + "]";
}

// One calculation and what came of it.
struct Outcome {
  int result = kRunAbandoned;
  int signal_number = 0;  // the stop signal of an abandoned run, 0 if none came
  std::int64_t elapsed_ms = 0;
  RunSummary summary;

  bool done() const { return result == kRunDone; }
  bool stopped() const { return !done() && signal_number != 0; }
  bool verified() const { return done() && summary.verdict == Verdict::Verified; }
  std::string_view status() const { return done() ? "done" : stopped() ? "stopped" : "failed"; }
  int exit_status() const {
    if (stopped()) return kExitSignalBase + signal_number;
    if (!done()) return kExitFailed;
    return verified() ? kExitDone : kExitWrongDigits;
  }
};

Outcome calculate(const Options& options, const SignalCatcher& signals, const ConsoleOptions& console) {
  TerminalHost host(options.k, signals, console);
  host.append_log(start_line(options.k));
  RunOptions run;
  run.directory = options.directory;
  run.memory_bytes = options.memory_bytes;
  run.alter_result = options.alter_result;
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

// The members every run has in the JSON output, after its size.
void add_run_members(JsonObject& json, const Outcome& outcome) {
  const RunSummary& summary = outcome.summary;
  json.add("status", outcome.status())
      .raw("seconds", seconds_text(static_cast<double>(outcome.elapsed_ms)))
      .add("loops", summary.loops)
      .raw("memory", JsonObject()
                         .add("total", summary.total_memory)
                         .add("available", summary.available_memory)
                         .str())
      .add("work_array_bytes", summary.work_array_bytes)
      .add("products", summary.in_core ? "in-core" : "out-of-core")
      .add("verified", outcome.verified())
      .add("verified_digits", static_cast<std::uint64_t>(summary.verified_digits));
  if (!summary.failure.empty()) json.add("message", summary.failure);
}

JsonObject size_json(const Options& options) {
  JsonObject json;
  json.add("size", short_size_name(options.k))
      .add("digits", static_cast<std::uint64_t>(digit_count(options.k)));
  return json;
}

int show_records(const Options& options, const Records& records, std::FILE* out) {
  print(out, options.json ? JsonObject().raw("records", records_json(records)).str() + "\n"
                          : records.text());
  return kExitDone;
}

ConsoleOptions console_for(const Options& options, std::FILE* log, std::FILE* err) {
  ConsoleOptions console;
  console.log = log;
  console.errors = err;
  console.live_progress = !options.quiet && ::isatty(::fileno(err)) == 1;
  return console;
}

int run_once(const Options& options, Records& records, std::FILE* out, std::FILE* err) {
  std::FILE* log = options.quiet ? nullptr : options.json ? err : out;
  const SignalCatcher signals;
  const Outcome outcome = calculate(options, signals, console_for(options, log, err));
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
    JsonObject json = size_json(options);
    add_run_members(json, outcome);
    if (outcome.done()) json.add("result_file", (options.directory / kResultFileName).string());
    print(out, json.raw("records", records_json(records)).str() + "\n");
  }
  return status;
}

// --repeat: the runs one after the other, a line for each (no log lines), up
// to the first that does not end verified.
int run_repeated(const Options& options, Records& records, std::FILE* out, std::FILE* err) {
  const int count = *options.repeat;
  std::FILE* lines = options.quiet ? nullptr : options.json ? err : out;
  std::FILE* summary_stream = options.json ? lines : out;
  const SignalCatcher signals;
  const ConsoleOptions console = console_for(options, nullptr, err);

  char header[96];
  std::snprintf(header, sizeof header, " Calculation Start.  %d iterations, %d run%s in a row.\n",
                options.k - 1, count, count == 1 ? "" : "s");
  print_to(lines, std::string(size_name(options.k)) + header);

  int runs = 0;
  int failures = 0;
  std::vector<std::int64_t> verified_ms;
  std::string runs_json;
  int status = kExitDone;
  bool stopped = false;
  for (int run = 1; run <= count && status == kExitDone; ++run) {
    const Outcome outcome = calculate(options, signals, console);
    JsonObject json;
    json.add("run", run);
    add_run_members(json, outcome);
    if (!runs_json.empty()) runs_json += ',';
    runs_json += json.str();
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
    JsonObject times;
    if (spread) {
      times.raw("best", seconds_text(static_cast<double>(spread->best_ms)))
          .raw("median", seconds_text(spread->median_ms))
          .raw("worst", seconds_text(static_cast<double>(spread->worst_ms)));
    }
    const std::string summary = JsonObject()
                                    .add("runs", runs)
                                    .add("failures", failures)
                                    .raw("seconds", spread ? times.str() : "null")
                                    .str();
    JsonObject json = size_json(options);
    json.add("repeat", count).raw("runs", "[" + runs_json + "]").raw("summary", summary);
    print(out, json.raw("records", records_json(records)).str() + "\n");
  }
  return status;
}

}  // namespace

int run_cli(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
  const auto parsed = parse_args(args);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    complain(err, error->message + "; try '" + std::string(kProgram) + " --help'");
    return kExitUsage;
  }
  const Options& options = std::get<Options>(parsed);
  switch (options.action) {
    case Action::Help: print(out, help_text()); return kExitDone;
    case Action::Version: print(out, std::string(kProgram) + " " VARDIS_VERSION "\n"); return kExitDone;
    case Action::ShowRecords:
    case Action::Run: break;
  }

  std::error_code error;
  if (!std::filesystem::is_directory(options.directory, error)) {
    const std::string reason = error ? error.message() : "not a directory";
    complain(err, "cannot use directory " + options.directory.string() + ": " + reason);
    return kExitFailed;
  }
  Records records = Records::load(options.directory / kRecordsFileName);
  if (options.action == Action::ShowRecords) return show_records(options, records, out);
  return options.repeat ? run_repeated(options, records, out, err)
                        : run_once(options, records, out, err);
}

}  // namespace vardis::cli
