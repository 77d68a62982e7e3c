#pragma once
// The timed lines of a run's log, shared by the driver and both front ends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardis {

// "%3dh %02dm %02ds" of an elapsed time in milliseconds: "  0h 01m 05s".
std::string elapsed_text(std::int64_t elapsed_ms);

// The first line of a run: the size name and " Calculation Start.  %d iterations.\n".
std::string start_line(int k);

// The last line of a successful run, without a line feed.
std::string output_line(std::int64_t elapsed_ms);

// Milliseconds as seconds with three decimals: "0.052".
std::string seconds_text(double ms);

// A memory figure for a person, in the largest binary unit it fills, with the
// exact count: "16.0 KiB (16424 bytes)", "1.50 GiB (1610612736 bytes)"; under
// 1 KiB just "1000 bytes".
std::string memory_text(std::uint64_t bytes);

// The exact time of a run, without a line feed: "Total 1.532 s".
std::string total_line(std::int64_t elapsed_ms);

// How far a run is and how long it still needs, for the progress bar and
// line. A run's steps are the initial value, its loops and the output; they
// take about the same time each. The time left comes from `expected_ms`, what
// runs of this size and thread count took on this machine before, while the
// run is within it, and from the pace of the steps so far otherwise.
struct ProgressEstimate {
  double fraction = 0;                  // 0 .. 1
  std::optional<std::int64_t> left_ms;  // unknown before the first step
};

// A run of 2^k digits follows its own log lines through this.
class ProgressTracker {
 public:
  explicit ProgressTracker(int k, std::optional<std::int64_t> expected_ms = std::nullopt)
      : k_(k), expected_ms_(expected_ms) {}
  // Takes a log line; true when it finished a step.
  bool note(std::string_view line);
  // The step in progress, 0 the initial value, then the loops from 1.
  int loop() const { return loop_; }
  int loops_announced() const { return k_ - 1; }
  int steps_done() const { return steps_done_; }
  ProgressEstimate estimate(std::int64_t elapsed_ms) const;

 private:
  int k_;
  std::optional<std::int64_t> expected_ms_;
  int loop_ = 0;
  int steps_done_ = 0;
};

// "  0h 00m 12s left", or "" when nothing is known yet.
std::string time_left_text(const ProgressEstimate& estimate);

}  // namespace vardis
