#pragma once
#include <chrono>
#include <cstdint>

namespace vardis {

// Milliseconds of a monotonic clock; only differences mean anything.
inline std::int64_t tick_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The time a run has been computing: from its start, less the pauses in which
// it waited for a person (a question standing open). Pauses may nest; the
// time counts again once the outermost one ends.
class Stopwatch {
 public:
  using Clock = std::int64_t (*)();
  explicit Stopwatch(Clock clock = tick_ms) : clock_(clock), start_tick_(clock()) {}

  std::int64_t start_tick() const { return start_tick_; }
  // The pauses so far, one in progress included.
  std::int64_t paused_ms() const { return paused_ms_ + (depth_ > 0 ? clock_() - pause_tick_ : 0); }
  std::int64_t elapsed_ms() const { return clock_() - start_tick_ - paused_ms(); }

  void pause() {
    if (depth_++ == 0) pause_tick_ = clock_();
  }
  void resume() {
    if (depth_ > 0 && --depth_ == 0) paused_ms_ += clock_() - pause_tick_;
  }

 private:
  Clock clock_;
  std::int64_t start_tick_;
  std::int64_t paused_ms_ = 0;
  std::int64_t pause_tick_ = 0;
  int depth_ = 0;
};

// Pauses a stopwatch (if there is one) for the life of the scope.
class PauseScope {
 public:
  explicit PauseScope(Stopwatch* watch) : watch_(watch) {
    if (watch_ != nullptr) watch_->pause();
  }
  ~PauseScope() {
    if (watch_ != nullptr) watch_->resume();
  }
  PauseScope(const PauseScope&) = delete;
  PauseScope& operator=(const PauseScope&) = delete;

 private:
  Stopwatch* watch_;
};

}  // namespace vardis
