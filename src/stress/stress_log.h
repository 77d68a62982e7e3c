#pragma once
// The stress log: one JSON object per line, each written and flushed to disk
// before the run it announces starts and after it ends, so that the lines up
// to a crash or a power loss survive whole. It also carries the plan, so that
// --resume can go on where a stopped or crashed test left off.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/machine.h"
#include "stress/stress_test.h"

namespace vardis::stress {

inline constexpr std::string_view kStressLogName = "stress-log.jsonl";

// The verdict as JSON: {"cpus": [{"cpu", "core", "package", "runs", "errors",
// "failures", "first_error"}], "failing_cpus": [...]}.
nlohmann::ordered_json verdict_json(const StressResult& result);

// Adds the stress test to history.jsonl as one line of its own: "mode":
// "stress", how it ended ("done", "stopped", "failed"), its sizes and time,
// the verdict's members and the machine's details. Throws FileError.
void append_stress_history(const std::filesystem::path& history, const StressPlan& plan, const StressResult& result,
                           std::string_view outcome, std::int64_t elapsed_ms, std::string_view program,
                           const SystemInfo& system);

// Appends events to the log; every line is on the disk (fsync) when a call returns.
class StressLog final : public StressEvents {
 public:
  // Lines go to `path` (created when missing); every call throws FileError
  // when its line cannot be written.
  explicit StressLog(std::filesystem::path path) : path_(std::move(path)) {}

  void begin(const StressPlan& plan, int pid, std::string_view version);
  void resumed(const ResumePoint& point, const std::vector<CpuTally>& crashed);
  void end(const StressResult& result, int exit_status);
  void run_started(const StressCpu& cpu, int k, int run, int round) override;
  void run_ended(const StressCpu& cpu, int k, int run, const RunReport& report) override;

 private:
  void write(nlohmann::ordered_json line);

  std::filesystem::path path_;
  std::mutex mutex_;
};

// What a log says of an unfinished stress test.
struct ResumeState {
  StressPlan plan;
  ResumePoint point;
  // The CPUs whose last run has a start but no result: the machine stopped
  // during it (a crash, a power loss or a kill). Already counted as errors in
  // point.tallies.
  std::vector<CpuTally> crashed;
};

struct ResumeError {
  std::string message;
};

// Reads a log written by StressLog. A test that ended, or a file that is not
// such a log, gives an error that says so; a line cut off by a crash is left out.
std::variant<ResumeState, ResumeError> read_resume_state(const std::filesystem::path& path);

}  // namespace vardis::stress
