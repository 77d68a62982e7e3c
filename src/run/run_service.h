#pragma once
// One run as both front ends make it: the computation, how it ended, and what
// that changes on disk. A verified run on one thread that beats its line in
// the records file I goes into it (the twelve sizes 16K .. 32M only: I is not
// touched by a run of an extended size); every run that ends gets its line in
// history.jsonl. The front ends only present the outcome.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "driver/calculate_pi.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "records/records.h"
#include "summary/run_summary.h"

namespace vardis {

enum class RunEnd { Done, Stopped, Failed };

struct RunOutcome {
  int k = 0;
  RunEnd end = RunEnd::Failed;
  std::int64_t elapsed_ms = 0;  // computing time, the pauses for questions left out
  RunSummary summary;
  // Why the records file or the history could not be written, as the file
  // layer says it, and what that means ("cannot save I: ...; the earlier
  // records are kept"); empty when it was written or had nothing to take. A
  // record that could not be saved is not in records() either; one whose save
  // only failed to reach the disk is.
  std::string records_error;
  std::string history_error;
  // The record or the history line is not on disk at all (not merely unsynced).
  bool record_lost = false;
  bool history_line_lost = false;

  bool done() const { return end == RunEnd::Done; }
  bool stopped() const { return end == RunEnd::Stopped; }
  bool verified() const { return done() && summary.verdict == Verdict::Verified; }
  // How the history names the end: kOutcomeDone, kOutcomeStopped or kOutcomeFailed.
  std::string_view outcome_name() const;
};

// What tests may change about the service's runs; a production service has
// none. `elapsed_ms` replaces the measured computing time (it is given the
// measured one), so that a test of the records does not depend on the
// machine's speed. `compute` replaces the computation itself (calculate_pi
// with the same arguments), so that what the service keeps of a run of 64M
// or more can be tested without computing one.
using Computation = std::function<int(int k, Host& host, std::int64_t start_tick, const RunOptions& options,
                                      RunSummary* summary, const RunHooks& hooks)>;
struct RunSeams {
  RunHooks run;
  std::function<std::int64_t(std::int64_t measured_ms)> elapsed_ms;
  Computation compute;
};

class RunService {
 public:
  // directory: where I and history.jsonl are (the runs' own directory is in
  // their options); program: "vardis" or "vardis-cli", as the history names it.
  RunService(std::filesystem::path directory, std::string program, SystemInfo system, RunSeams seams = {});

  // The records as this service last read or saved them.
  const Records& records() const { return records_; }

  // Runs 2^k digits on `host`, timed by `clock` (started by the caller, who
  // pauses it while a question stands open). A run that did not finish was
  // stopped when the host had been asked to stop, and failed otherwise (the
  // host has shown why). Then a verified run of one of the records' sizes is
  // entered in the records and I is saved, and after that the run is
  // appended to the history: a failure of either is in the outcome and does
  // not keep the other from being written.
  RunOutcome run(int k, Host& host, const Stopwatch& clock, const RunOptions& options);

 private:
  void keep_record(RunOutcome& outcome);
  void keep_in_history(RunOutcome& outcome) const;

  std::filesystem::path records_file_;
  std::filesystem::path history_file_;
  std::string program_;
  SystemInfo system_;
  RunSeams seams_;
  Records records_;
};

}  // namespace vardis
