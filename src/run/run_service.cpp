#include "run/run_service.h"

#include <exception>
#include <utility>

#include "platform/file.h"
#include "records/history.h"

namespace vardis {

std::string_view RunOutcome::outcome_name() const {
  switch (end) {
    case RunEnd::Done:
      return kOutcomeDone;
    case RunEnd::Stopped:
      return kOutcomeStopped;
    case RunEnd::Failed:
      return kOutcomeFailed;
  }
  return kOutcomeFailed;
}

RunService::RunService(std::filesystem::path directory, std::string program, SystemInfo system, RunSeams seams)
    : records_file_(directory / kRecordsFileName),
      history_file_(directory / kHistoryFileName),
      program_(std::move(program)),
      system_(std::move(system)),
      seams_(std::move(seams)),
      records_(Records::load(records_file_)) {}

RunOutcome RunService::run(int k, Host& host, const Stopwatch& clock, const RunOptions& options) {
  RunOutcome outcome;
  outcome.k = k;
  int result = kRunAbandoned;
  try {
    result = calculate_pi(k, host, clock.start_tick(), options, &outcome.summary, seams_.run);
  } catch (const std::exception& error) {
    // What the driver does not expect still ends as a failed run, said once.
    outcome.summary.failure = error.what();
    host.message_box(error.what(), "ERROR");
  }
  const std::int64_t measured_ms = clock.elapsed_ms();
  outcome.elapsed_ms = seams_.elapsed_ms ? seams_.elapsed_ms(measured_ms) : measured_ms;
  outcome.end = result == kRunDone ? RunEnd::Done : host.stop_requested() ? RunEnd::Stopped : RunEnd::Failed;
  // The record first: a history that cannot be written must not cost it.
  if (outcome.verified()) keep_record(outcome);
  keep_in_history(outcome);
  return outcome;
}

// Every verified run rewrites I whole (twelve lines, whatever the file held);
// only a faster single-thread time changes a line.
void RunService::keep_record(RunOutcome& outcome) {
  Records updated = records_;
  updated.update(outcome.k, static_cast<std::uint64_t>(outcome.elapsed_ms), outcome.summary.threads);
  try {
    Records::save(records_file_, updated.text());
    records_ = updated;
  } catch (const FileError& error) {
    outcome.records_error = error.what();
  }
}

void RunService::keep_in_history(RunOutcome& outcome) const {
  try {
    append_history(history_file_, entry_of_run(outcome.k, outcome.outcome_name(), outcome.elapsed_ms, outcome.summary,
                                               program_, system_));
  } catch (const FileError& error) {
    outcome.history_error = error.what();
  }
}

}  // namespace vardis
