#include "cli/app.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "cli/args.h"
#include "cli/json.h"
#include "cli/terminal_host.h"
#include "driver/calculate_pi.h"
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
constexpr std::string_view kResultFileName = "pi_data.txt";

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void complain(std::FILE* err, std::string_view message) {
  print(err, std::string(kProgram) + ": " + std::string(message) + "\n");
}

std::string start_line(int k) {
  char line[64];
  std::snprintf(line, sizeof line, " Calculation Start.  %d iterations.\n", k - 1);
  return std::string(size_name(k)) + line;
}

std::string records_json(const Records& records) {
  std::string array = "[";
  for (int k = kMinSizeExponent; k <= kMaxSizeExponent; ++k) {
    if (k != kMinSizeExponent) array += ",";
    const Records::Seconds seconds = records.seconds(k);
    array += JsonObject()
                 .add("size", short_size_name(k))
                 .raw("seconds", seconds == 0 ? "null" : std::to_string(seconds))
                 .str();
  }
  return array + "]";
}

// Everything a finished, failed or stopped run reports in its JSON summary.
std::string run_json(const Options& options, std::string_view status, std::int64_t elapsed_ms,
                     const RunSummary& summary, const Records& records) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(elapsed_ms) / 1000.0);
  JsonObject json;
  json.add("size", short_size_name(options.k))
      .add("digits", static_cast<std::uint64_t>(digit_count(options.k)))
      .add("status", status)
      .raw("seconds", seconds)
      .add("loops", summary.loops)
      .raw("memory", JsonObject()
                         .add("total", summary.total_memory)
                         .add("available", summary.available_memory)
                         .str())
      .add("work_array_bytes", summary.work_array_bytes)
      .add("products", summary.in_core ? "in-core" : "out-of-core");
  if (!summary.failure.empty()) json.add("message", summary.failure);
  if (status == "done") json.add("result_file", (options.directory / kResultFileName).string());
  return json.raw("records", records_json(records)).str() + "\n";
}

int show_records(const Options& options, const Records& records, std::FILE* out) {
  print(out, options.json ? JsonObject().raw("records", records_json(records)).str() + "\n"
                          : records.text());
  return kExitDone;
}

int run_calculation(const Options& options, Records& records, std::FILE* out, std::FILE* err) {
  const bool log_to_err = options.json;
  ConsoleOptions console;
  console.log = options.quiet ? nullptr : log_to_err ? err : out;
  console.errors = err;
  console.live_progress = !options.quiet && ::isatty(::fileno(err)) == 1;

  const SignalCatcher signals;
  TerminalHost host(options.k, signals, console);
  host.append_log(start_line(options.k));

  RunOptions run;
  run.directory = options.directory;
  run.memory_bytes = options.memory_bytes;
  RunSummary summary;
  const std::int64_t start = tick_ms();
  host.start(start);
  const int result = calculate_pi(options.k, host, start, run, &summary);
  host.finish();
  std::int64_t elapsed = tick_ms() - start;

  if (result != kRunDone) {
    const int signal_number = signals.caught();
    if (options.json)
      print(out, run_json(options, signal_number != 0 ? "stopped" : "failed", elapsed, summary, records));
    if (signal_number != 0) {
      if (!options.quiet) complain(err, "calculation stopped");
      return kExitSignalBase + signal_number;
    }
    return kExitFailed;
  }

  host.append_log(elapsed_text(elapsed) + " PI value output -> pi_data.txt\n");
  records.update(options.k, static_cast<std::uint64_t>(elapsed));
  const std::string lines = records.text(options.k);
  int status = kExitDone;
  try {
    Records::save(options.directory / kRecordsFileName, lines);
  } catch (const FileError& error) {
    complain(err, std::string(error.what()) + "; the earlier records are kept");
    status = kExitFailed;
  }
  host.append_log(lines);
  if (options.json) print(out, run_json(options, "done", elapsed, summary, records));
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
  return run_calculation(options, records, out, err);
}

}  // namespace vardis::cli
