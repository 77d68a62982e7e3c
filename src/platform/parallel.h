// Threads of the numerical code, and the CPUs they run on.
//
// The transforms, spectrum products, rounding check and carry chains share
// their loops among a run's threads, the calling thread among them. The count
// is a value the caller passes in; nothing here remembers it between calls.
// Results do not depend on it: every value is computed by the same
// operations on the same inputs, only on another thread.
//
// This unit is the only one that knows how the threads are made (OpenMP);
// the rest of the program sees ranges of indices handed to a callable.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vardis {

// A callable passed by reference for the duration of a call: no allocation,
// one indirect call. The callable must outlive the FunctionRef.
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
      FunctionRef(F&& f)  // NOLINT(google-explicit-constructor): lambdas convert at the call
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return std::invoke(*static_cast<std::remove_reference_t<F>*>(object), std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// ---- When work is shared

// Loops over fewer doubles than this (1 MiB) run on the calling thread alone:
// starting the other threads and the closing barrier cost a few microseconds
// on an idle machine and up to a scheduler time slice on a busy one, too much
// for the many short products of the Newton iterations.
inline constexpr std::size_t kSharedDoubles = std::size_t{1} << 17;

// Whether a loop over `doubles` array entries is shared among the threads.
constexpr bool worth_sharing(std::size_t doubles) { return doubles >= kSharedDoubles; }

// ---- Shared loops

enum class Schedule {
  Static,   // each thread one contiguous run of chunks, fixed in advance
  Dynamic,  // chunks handed out one by one as threads become free
};

namespace parallel_detail {
// The shared case of for_ranges.
void share_ranges(int threads, std::int64_t count, std::int64_t grain, Schedule schedule,
                  FunctionRef<void(std::int64_t begin, std::int64_t end)> body);
}  // namespace parallel_detail

// Calls body(begin, end) on ranges that together cover [0, count) once each,
// on up to `threads` threads when `share` is true, else once on the calling
// thread with the whole range (inlined: no cost over a plain call). Range
// ends other than `count` are multiples of `grain` (>= 1). Static chunking
// calls body at most once per thread, dynamic chunking once per chunk of
// `grain` indices. Inside another shared loop's body the range stays on that
// body's thread. The body must not throw.
template <typename Body>
inline void for_ranges(int threads, bool share, std::int64_t count, std::int64_t grain, Schedule schedule,
                       Body&& body) {
  if (count <= 0) return;
  if (!share || threads <= 1 || count <= grain) {
    body(std::int64_t{0}, count);
    return;
  }
  parallel_detail::share_ranges(threads, count, grain, schedule, body);
}

// Takes an exception out of a shared loop, whose body must not throw: the
// body does its work through run(), which keeps the first exception of any
// thread and makes the later calls return at once; rethrow(), on the calling
// thread after the loop, throws it there.
class FirstFailure {
 public:
  template <typename Work>
  void run(Work&& work) noexcept {
    if (failed_.load(std::memory_order_relaxed)) return;
    try {
      work();
    } catch (...) {
      keep(std::current_exception());
    }
  }
  void rethrow() const {
    if (failed_.load(std::memory_order_acquire)) std::rethrow_exception(first_);
  }

 private:
  void keep(std::exception_ptr error) noexcept {
    const std::lock_guard lock(mutex_);
    if (!first_) first_ = std::move(error);
    failed_.store(true, std::memory_order_release);
  }
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr first_;
};

// ---- Carry chains

// A chain over `links` consecutive links (entries or words whose carries pass
// from one to the next), cut into pieces that the threads work on as if
// nothing came from below; the caller then passes each piece's carry into the
// next one up. One piece per thread, at most kMaxChainPieces, when the chain
// spans `doubles` array entries worth sharing; else one piece.
class ChainPieces {
 public:
  static constexpr int kMaxChainPieces = 64;

  ChainPieces(std::int64_t links, std::size_t doubles, int threads);

  int count() const { return count_; }
  // Piece p covers the links [begin(p), end(p)) counted from the chain's
  // start; piece count()-1 ends at `links`.
  std::int64_t begin(int p) const { return std::min(links_, p * per_piece_); }
  std::int64_t end(int p) const { return begin(p + 1); }

  // Calls piece(p) for every piece, the pieces shared among the threads.
  void for_each(FunctionRef<void(int p)> piece) const;

 private:
  std::int64_t links_;
  int threads_;
  int count_;
  std::int64_t per_piece_;
};

// ---- Starting a run's threads

struct ThreadStart {
  int threads = 1;      // threads the run computes on, 1 .. the count asked for
  std::string warning;  // why fewer were started, one log line; empty if none were refused
};

// Makes ready `wanted` threads (the calling thread among them) for the shared
// loops that the calling thread starts with that count. A thread the system
// refuses (memory, process limits) is left out here, with a warning, rather
// than ending the program in the middle of a loop; the runtime's own limits
// (OMP_THREAD_LIMIT) count as well. Returns the count the loops then use.
ThreadStart start_threads(int wanted);

// ---- CPUs

// A logical CPU this process may run on: its number as the system counts
// them, and the core and package (socket) it belongs to (numbered as the
// system does; cores are unique within a package only).
struct CpuInfo {
  int cpu;
  int core;
  int package;
};

// The CPUs the calling thread may run on (its affinity mask, which the
// cgroup's cpuset bounds), by CPU number.
std::vector<CpuInfo> allowed_cpus();

// How many CPUs the calling thread may run on, at least 1.
int usable_cores();

// The CPUs the calling thread may run on now, ascending.
std::vector<int> current_thread_cpus();

// Confines the calling thread to `cpu`; throws std::system_error if the
// system refuses (a CPU outside the allowed set).
void pin_current_thread(int cpu);

// Confines the threads of a run for as long as it lives: thread i of the
// team of `threads` started by the calling thread (the caller is thread 0)
// runs on cpus[i % cpus.size()] only. Afterwards each thread may again use
// the CPUs it could before. Throws std::system_error if a CPU is refused (no
// thread stays pinned then) and std::invalid_argument for an empty list.
class PinnedRun {
 public:
  PinnedRun(int threads, std::vector<int> cpus);
  ~PinnedRun();
  PinnedRun(const PinnedRun&) = delete;
  PinnedRun& operator=(const PinnedRun&) = delete;

 private:
  void restore() noexcept;

  int threads_;
  std::vector<std::vector<int>> previous_;  // each thread's CPUs before
};

}  // namespace vardis
