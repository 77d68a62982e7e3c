/*
 * Runs the --stress test from the terminal: it builds a plan, fresh from the options or from the
 * log of a resumed test, refuses it early when memory or disk will not do, and hands it to
 * run_stress with a PiRunner that polls the SignalCatcher. A Reporter receives each run's events,
 * writing them to the stress log and one line per finished run to the terminal. Afterwards the
 * result is closed in the log, appended to the history as one line, and printed as a verdict table
 * and, with --json, as a JSON object. With --json all human text goes to stderr so that stdout
 * carries only JSON.
 */
#include "cli/stress_command.h"

#include <unistd.h>

#include <mutex>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/app.h"
#include "cli/terminal_host.h"
#include "summary/sizes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "records/history.h"
#include "stress/cpu_list.h"
#include "platform/parallel.h"
#include "stress/pi_runner.h"
#include "stress/stress_log.h"
#include "stress/stress_test.h"

namespace vardis::cli {

namespace {

using Json = nlohmann::ordered_json;
using namespace vardis::stress;

// A null stream stands for quiet output and writes nothing. Flushing after each piece keeps lines
// in order when stdout and stderr share a terminal.
void print(std::FILE* stream, std::string_view text) {
  if (stream == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The message always goes to stderr; with --json stdout also gets an object with the error and
// exit code. Returning the status lets callers write return refuse(...).
int refuse(const Options& options, const std::string& message, int status, std::FILE* out, std::FILE* err) {
  print(err, "vardis-cli: " + message + "\n");
  if (options.json) print(out, Json{{"error", message}, {"exit_code", status}}.dump() + "\n");
  return status;
}

std::string cpu_name(const StressCpu& cpu) {
  return "CPU " + std::to_string(cpu.cpu) + " (core " + std::to_string(cpu.core) + ")";
}

// Milliseconds shown as seconds with three decimals: 51 becomes "0.051".
std::string seconds_text(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
  return text;
}

// The log file and the terminal's lines, one event at a time.
class Reporter final : public StressEvents {
 public:
  Reporter(StressLog& log, std::FILE* lines) : log_(log), lines_(lines) {}
  void run_started(const StressCpu& cpu, int k, int run, int round) override { log_.run_started(cpu, k, run, round); }
  // The log is written before the lock is taken; mutex_ only keeps terminal lines of runs that end
  // at the same time from interleaving.
  void run_ended(const StressCpu& cpu, int k, int run, const RunReport& report) override {
    log_.run_ended(cpu, k, run, report);
    std::string line = cpu_name(cpu) + " run " + std::to_string(run) + ", " + std::string(short_size_name(k)) + ": ";
    switch (report.verdict) {
      case RunVerdict::Verified:
        line += "verified, " + seconds_text(report.elapsed_ms) + " s";
        break;
      case RunVerdict::Wrong:
        line += "WRONG DIGITS";
        // Without a known first wrong digit the line says just "WRONG DIGITS" and the time.
        if (report.first_wrong_digit) line += " from digit " + std::to_string(*report.first_wrong_digit);
        line += ", " + seconds_text(report.elapsed_ms) + " s";
        break;
      case RunVerdict::Failed:
        line += "failed: " + report.message;
        break;
      case RunVerdict::Stopped:
        line += "stopped";
        break;
    }
    const std::lock_guard lock(mutex_);
    print(lines_, line + "\n");
  }

 private:
  StressLog& log_;
  std::FILE* lines_;
  std::mutex mutex_;
};

std::string sizes_text(const std::vector<int>& sizes) {
  std::string text;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Three sizes read as "A, B and C": a comma before each but the last, which takes "and"; one
    // size stands alone.
    if (i > 0) text += i + 1 == sizes.size() ? " and " : ", ";
    text += short_size_name(sizes[i]);
  }
  return text;
}

// A planned time in whole seconds: "60 s".
std::string duration_text(std::int64_t ms) { return std::to_string(ms / 1000) + " s"; }

std::string plan_line(const StressPlan& plan, const std::filesystem::path& log) {
  std::vector<int> numbers;
  for (const StressCpu& cpu : plan.cpus) numbers.push_back(cpu.cpu);
  std::string line = "Stress test: " + sizes_text(plan.sizes) + (plan.sizes.size() > 1 ? " in turn" : "") + ", ";
  if (plan.all_at_once) {
    line += "on CPUs " + format_cpu_list(numbers) + " all at once for ";
    // All at once, the planned time is --duration when set, otherwise the time per CPU multiplied
    // by the rounds.
    const auto total = plan.duration ? plan.duration->count() : plan.per_cpu.count() * plan.rounds;
    line += duration_text(total);
  } else {
    line +=
        "on CPUs " + format_cpu_list(numbers) + " one at a time, " + duration_text(plan.per_cpu.count()) + " each, ";
    line += plan.duration ? "for " + duration_text(plan.duration->count())
                          : std::to_string(plan.rounds) + (plan.rounds == 1 ? " round" : " rounds");
  }
  if (plan.inject_fault_cpu) line += "; a fault is injected on CPU " + std::to_string(*plan.inject_fault_cpu);
  return line + ". Log: " + log.string() + "\n";
}

// The plan of a new test, from the options and the CPUs this process may use.
std::variant<StressPlan, std::string> plan_of(const StressOptions& options, const std::vector<StressCpu>& allowed) {
  std::vector<int> numbers;
  for (const StressCpu& cpu : allowed) numbers.push_back(cpu.cpu);
  const auto cpus = parse_cpu_list(options.cpus, numbers);
  if (const auto* error = std::get_if<CpuListError>(&cpus)) return error->message;
  StressPlan plan;
  // Each chosen number is mapped back to its StressCpu in allowed, which also carries its core for
  // the run lines.
  for (const int cpu : std::get<std::vector<int>>(cpus))
    plan.cpus.push_back(*std::ranges::find(allowed, cpu, &StressCpu::cpu));
  plan.sizes = options.sizes;
  plan.per_cpu = options.per_cpu;
  plan.rounds = options.rounds.value_or(1);
  if (options.duration) plan.duration = *options.duration;
  plan.all_at_once = options.all_at_once;
  plan.stop_on_error = options.stop_on_error;
  plan.inject_fault_cpu = options.inject_fault_cpu;
  // A fault CPU outside the tested set is refused, and the message lists the CPUs that are tested.
  if (plan.inject_fault_cpu && std::ranges::find(plan.cpus, *plan.inject_fault_cpu, &StressCpu::cpu) == plan.cpus.end())
    return "CPU " + std::to_string(*plan.inject_fault_cpu) + " of '--inject-fault' is not among the CPUs tested (" +
           format_cpu_list(std::get<std::vector<int>>(cpus)) + ")";
  return plan;
}

}  // namespace

int run_stress_test(const Options& options, const SystemInfo& system, std::FILE* out, std::FILE* err) {
  const StressOptions& stress = options.stress;
  // Run lines go nowhere with --quiet, to stderr with --json, and to stdout otherwise.
  std::FILE* lines = options.quiet ? nullptr : options.json ? err : out;
  const std::vector<StressCpu> allowed = allowed_cpus();

  StressPlan plan;
  std::optional<ResumeState> resume;
  // The log defaults to the stress log name inside the working directory; a resumed test keeps
  // writing to the log it was read from.
  std::filesystem::path log_path = stress.log.value_or(options.directory / kStressLogName);
  if (stress.resume) {
    auto state = read_resume_state(*stress.resume);
    if (const auto* error = std::get_if<ResumeError>(&state))
      return refuse(options, error->message, kExitUsage, out, err);
    resume = std::get<ResumeState>(std::move(state));
    plan = resume->plan;
    // A resumed plan is refused if it names a CPU this process may no longer use.
    for (const StressCpu& cpu : plan.cpus) {
      if (std::ranges::find(allowed, cpu.cpu, &StressCpu::cpu) == allowed.end())
        return refuse(options, "CPU " + std::to_string(cpu.cpu) + " of the stress log is not one this process may use",
                      kExitUsage, out, err);
    }
    log_path = *stress.resume;
    // The folders of the runs that the crash cut short.
    std::error_code ignored;
    // Errors are ignored so that a folder which no longer exists does not stop the resume.
    for (const CpuTally& tally : resume->crashed)
      std::filesystem::remove_all(options.directory / ("stress-cpu" + std::to_string(tally.cpu.cpu)), ignored);
  } else {
    auto planned = plan_of(stress, allowed);
    if (const auto* error = std::get_if<std::string>(&planned)) return refuse(options, *error, kExitUsage, out, err);
    plan = std::get<StressPlan>(std::move(planned));
  }

  // Memory and disk for the runs, before the log or any folder is made.
  if (const auto refusal = stress_refusal(plan.sizes, plan.all_at_once ? static_cast<int>(plan.cpus.size()) : 1,
                                          options.directory, options.memory_bytes))
    return refuse(options, *refusal, kExitUsage, out, err);
  StressLog log(log_path);
  const SignalCatcher signals;
  // The stop callback polls the SignalCatcher, so a caught signal ends the runs;
  // pin_current_thread lets the runner pin each run's thread.
  PiRunner runner(
      options.directory, options.memory_bytes, [&signals] { return signals.caught() != 0; }, pin_current_thread);
  Reporter reporter(log, lines);
  StressResult result;
  const std::int64_t start_ms = tick_ms();
  try {
    if (resume) {
      // Each CPU that was running when the machine stopped is recorded in the log and counted as
      // an error.
      log.resumed(resume->point, resume->crashed);
      for (const CpuTally& tally : resume->crashed)
        print(lines, cpu_name(tally.cpu) + " was running " + std::string(short_size_name(tally.first_error->k)) +
                         " when the machine stopped: counted as an error\n");
    } else {
      // A new log starts with the plan, this process's id and the program version.
      log.begin(plan, static_cast<int>(::getpid()), system.version);
    }
    print(lines, plan_line(plan, log_path));
    result = run_stress(plan, runner, reporter, tick_ms, resume ? &resume->point : nullptr);
  } catch (const FileError& error) {
    // A log that cannot be written ends the test at once with kExitFailed, skipping the history
    // line and the verdict.
    return refuse(options, std::string(error.what()) + "; the stress test cannot keep its log", kExitFailed, out, err);
  }
  const int status = result.exit_status(signals.caught());
  try {
    // A failure to close the log is reported, but the status and the remaining output stand.
    log.end(result, status);
  } catch (const FileError& error) {
    print(err, "vardis-cli: " + std::string(error.what()) + "\n");
  }
  // One line in the history for the whole test; its runs never enter I.
  try {
    // The recorded time runs from the moment the log was opened, so resuming counts only this
    // session's time.
    append_stress_history(options.directory / kHistoryFileName, plan, result,
                          result.stopped ? kOutcomeStopped : kOutcomeDone, tick_ms() - start_ms, "vardis-cli", system);
  } catch (const FileError& error) {
    print(err, "vardis-cli: " + std::string(error.what()) + "; the stress test is not in the history\n");
  }

  print(options.json ? err : out, verdict_table(result));
  if (result.stopped && !options.quiet) print(err, "vardis-cli: stress test stopped\n");
  if (options.json) {
    Json json = verdict_json(result);
    json["exit_code"] = status;
    json["log"] = log_path.string();
    // The replace handler turns invalid UTF-8 in messages into replacement characters instead of
    // throwing from dump.
    print(out, json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  }
  return status;
}

}  // namespace vardis::cli
