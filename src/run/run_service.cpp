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

namespace {

int calculate_pi_with_hooks(int k, Host& host, std::int64_t start_tick, const RunOptions& options, RunSummary* summary,
                            const RunHooks& hooks) {
  return calculate_pi(k, host, start_tick, options, summary, hooks);
}

// The records at start, once the temporaries of a save that an earlier,
// killed process left behind are gone.
Records load_records(const std::filesystem::path& file) {
  Records::remove_stale_temporaries(file);
  return Records::load(file);
}

}  // namespace

RunService::RunService(std::filesystem::path directory, std::string program, SystemInfo system, RunSeams seams)
    : records_file_(directory / kRecordsFileName),
      history_file_(directory / kHistoryFileName),
      program_(std::move(program)),
      system_(std::move(system)),
      seams_(std::move(seams)),
      records_(load_records(records_file_)) {}

RunOutcome RunService::run(int k, Host& host, const Stopwatch& clock, const RunOptions& options) {
  RunOutcome outcome;
  outcome.k = k;
  int result = kRunAbandoned;
  try {
    const Computation& compute = seams_.compute ? seams_.compute : Computation(calculate_pi_with_hooks);
    result = compute(k, host, clock.start_tick(), options, &outcome.summary, seams_.run);
  } catch (const std::exception& error) {
    // What the driver does not expect still ends as a failed run, said once.
    outcome.summary.failure = error.what();
    host.message_box(error.what(), "ERROR");
  }
  const std::int64_t measured_ms = clock.elapsed_ms();
  outcome.elapsed_ms = seams_.elapsed_ms ? seams_.elapsed_ms(measured_ms) : measured_ms;
  outcome.end = result == kRunDone ? RunEnd::Done : host.stop_requested() ? RunEnd::Stopped : RunEnd::Failed;
  // The record first: a history that cannot be written must not cost it.
  // The records file holds the twelve sizes only, and keeps its layout.
  if (outcome.verified() && !is_extended_size(k)) keep_record(outcome);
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
  } catch (const UnsyncedError& error) {
    records_ = updated;  // in place; only its way to the disk is in doubt
    outcome.records_error = std::string(error.what()) + "; the new records are saved but may not be on disk yet";
  } catch (const FileError& error) {
    outcome.records_error = std::string(error.what()) + "; the earlier records are kept";
    outcome.record_lost = true;
  }
}

void RunService::keep_in_history(RunOutcome& outcome) const {
  try {
    append_history(history_file_, entry_of_run(outcome.k, outcome.outcome_name(), outcome.elapsed_ms, outcome.summary,
                                               program_, system_));
  } catch (const UnsyncedError& error) {
    outcome.history_error = std::string(error.what()) + "; the run is in the history but may not be on disk yet";
  } catch (const FileError& error) {
    outcome.history_error = std::string(error.what()) + "; the run is not in the history";
    outcome.history_line_lost = true;
  }
}

}  // namespace vardis
