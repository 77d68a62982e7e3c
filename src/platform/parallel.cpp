#include "platform/parallel.h"

#include <hwloc.h>
#include <omp.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace vardis {

namespace {

// ---- Runtime settings read from the environment

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A count with an optional one-letter unit: the leading digits and what follows.
struct Amount {
  unsigned long long value;
  std::string_view unit;
};

std::optional<Amount> parse_amount(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view value = trimmed(text);
  if (value.empty() || std::isdigit(static_cast<unsigned char>(value.front())) == 0) return std::nullopt;
  const std::string copy(value);
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(copy.c_str(), &end, 10);
  if (errno != 0) return std::nullopt;
  return Amount{number, trimmed(std::string_view(copy).substr(static_cast<std::size_t>(end - copy.c_str())))};
}

// Values the runtime accepts for OMP_WAIT_POLICY and GOMP_SPINCOUNT; it
// rejects any other (an empty one too) and then spins at its default.
bool valid_wait_policy(const char* text) {
  return text != nullptr && (same_letters(trimmed(text), "active") || same_letters(trimmed(text), "passive"));
}

bool valid_spin_count(const char* text) {
  if (text != nullptr && (same_letters(trimmed(text), "infinite") || same_letters(trimmed(text), "infinity"))) {
    return true;
  }
  const std::optional<Amount> amount = parse_amount(text);
  return amount &&
         (amount->unit.empty() ||
          (amount->unit.size() == 1 && std::string_view("kKmMgGtT").find(amount->unit[0]) != std::string_view::npos));
}

// OpenMP's idle threads spin for a while before they sleep (GCC's runtime:
// 300000 rounds). On a busy machine a spinning thread takes the core that the
// thread it waits for needs: with one other busy process on a two-core
// machine, a 4M run on two threads took 18.5 s against 3.8 s on one thread.
// With 10000 rounds it took 4.6 s, while on an idle machine the two-thread
// runs stay within 3% of endless spinning (sleeping at once costs 19% at 1M).
//
// The runtime reads its settings once, in its own constructor. It is linked
// into the program statically (see CMakeLists.txt), so its constructor runs
// among the program's, after this one of higher priority, and after the C
// library has set up the environment: setting the variable here is enough,
// however the program was started. A setting of the user's own is kept.
[[gnu::constructor(101), gnu::used]] void limit_idle_spinning() {
  if (valid_wait_policy(std::getenv("OMP_WAIT_POLICY")) || valid_spin_count(std::getenv("GOMP_SPINCOUNT"))) return;
  setenv("GOMP_SPINCOUNT", "10000", 1);
}

// The stack size the runtime gives its threads when the user sets one
// (OMP_STACKSIZE, else GOMP_STACKSIZE: a count of kilobytes, or with a unit
// B, K, M or G); none when neither is set or valid.
std::optional<std::size_t> runtime_stack_size() {
  for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
    const std::optional<Amount> amount = parse_amount(std::getenv(name));
    if (!amount || amount->unit.size() > 1) continue;
    const char unit = amount->unit.empty() ? 'k' : static_cast<char>(std::tolower(amount->unit[0]));
    const std::size_t shift = std::string_view("bkmg").find(unit);
    if (shift == std::string_view::npos) continue;
    return static_cast<std::size_t>(amount->value) << (10 * shift);
  }
  return std::nullopt;
}

// How many of `extra` threads the system makes at once, with the stack size
// the runtime will ask for. The runtime ends the program when it cannot make
// a thread, so its threads are tried here first; once made they stay for the
// next loops, which use the same count.
int threads_the_system_makes(int extra) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  if (const std::optional<std::size_t> size = runtime_stack_size()) pthread_attr_setstacksize(&attributes, *size);
  std::mutex gate;
  gate.lock();
  std::vector<pthread_t> made;
  for (int i = 0; i < extra; ++i) {
    pthread_t thread;
    const auto wait_at_gate = [](void* shut) -> void* {
      std::lock_guard<std::mutex> pass(*static_cast<std::mutex*>(shut));
      return nullptr;
    };
    if (pthread_create(&thread, &attributes, wait_at_gate, &gate) != 0) break;
    made.push_back(thread);
  }
  gate.unlock();
  for (const pthread_t thread : made) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return static_cast<int>(made.size());
}

// ---- CPU sets

int set_thread_cpus(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) {
    if (cpu < 0 || cpu >= CPU_SETSIZE) return EINVAL;
    CPU_SET(cpu, &set);
  }
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct TopologyDeleter {
  void operator()(hwloc_topology* topology) const { hwloc_topology_destroy(topology); }
};
using Topology = std::unique_ptr<hwloc_topology, TopologyDeleter>;

Topology load_topology() {
  hwloc_topology_t topology = nullptr;
  if (hwloc_topology_init(&topology) != 0) return nullptr;
  Topology owned(topology);
  if (hwloc_topology_load(topology) != 0) return nullptr;
  return owned;
}

// Core and package of info.cpu from the topology; false if it has no answer.
bool place_from_hwloc(hwloc_topology_t topology, CpuInfo& info) {
  const hwloc_obj_t pu = hwloc_get_pu_obj_by_os_index(topology, static_cast<unsigned>(info.cpu));
  if (pu == nullptr) return false;
  const hwloc_obj_t core = hwloc_get_ancestor_obj_by_type(topology, HWLOC_OBJ_CORE, pu);
  const hwloc_obj_t package = hwloc_get_ancestor_obj_by_type(topology, HWLOC_OBJ_PACKAGE, pu);
  if (core == nullptr || package == nullptr || core->os_index == HWLOC_UNKNOWN_INDEX ||
      package->os_index == HWLOC_UNKNOWN_INDEX) {
    return false;
  }
  info.core = static_cast<int>(core->os_index);
  info.package = static_cast<int>(package->os_index);
  return true;
}

int read_topology_number(int cpu, const char* name, int otherwise) {
  std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/" + name);
  int value = 0;
  return in >> value ? value : otherwise;
}

// The kernel's own account, where hwloc has none: a CPU without it counts as
// a core of its own in package 0.
void place_from_sysfs(CpuInfo& info) {
  info.core = read_topology_number(info.cpu, "core_id", info.cpu);
  info.package = read_topology_number(info.cpu, "physical_package_id", 0);
}

}  // namespace

// ---- Shared loops

void parallel_detail::share_ranges(int threads, std::int64_t count, std::int64_t grain, Schedule schedule,
                                   FunctionRef<void(std::int64_t, std::int64_t)> body) {
  grain = std::max<std::int64_t>(grain, 1);
  const std::int64_t chunks = (count + grain - 1) / grain;
  // Loops inside a shared loop's body stay on its thread: the team is the
  // run's whole share of the machine already.
  if (threads <= 1 || chunks <= 1 || omp_get_level() > 0) {
    body(0, count);
    return;
  }
  const auto range_end = [&](std::int64_t chunk) { return std::min(count, chunk * grain); };
  if (schedule == Schedule::Static) {
#pragma omp parallel num_threads(threads)
    {
      const std::int64_t team = omp_get_num_threads();
      const std::int64_t id = omp_get_thread_num();
      const std::int64_t first = chunks * id / team;
      const std::int64_t last = chunks * (id + 1) / team;
      if (first < last) body(first * grain, range_end(last));
    }
  } else {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) body(chunk * grain, range_end(chunk + 1));
  }
}

// ---- Carry chains

ChainPieces::ChainPieces(std::int64_t links, std::size_t doubles, int threads)
    : links_(std::max<std::int64_t>(links, 0)),
      threads_(std::max(threads, 1)),
      count_(worth_sharing(doubles) ? std::clamp(threads_, 1, kMaxChainPieces) : 1),
      per_piece_(std::max<std::int64_t>(1, (links_ + count_ - 1) / count_)) {}

void ChainPieces::for_each(FunctionRef<void(int)> piece) const {
  for_ranges(threads_, count_ > 1, count_, 1, Schedule::Static, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t p = first; p < last; ++p) piece(static_cast<int>(p));
  });
}

// ---- Starting a run's threads

ThreadStart start_threads(int wanted) {
  wanted = std::max(wanted, 1);
  ThreadStart start;
  if (wanted == 1 || omp_get_level() > 0) return start;
  const int made = 1 + threads_the_system_makes(wanted - 1);
  int started = 1;
  if (made > 1) {
#pragma omp parallel num_threads(made)
    {
#pragma omp master
      started = omp_get_num_threads();
    }
  }
  start.threads = started;
  if (started < wanted) {
    const std::string reason =
        made < wanted ? "the system refused more" : "OMP_THREAD_LIMIT or the runtime allowed no more";
    start.warning = "Could start only " + std::to_string(started) + " of " + std::to_string(wanted) + " threads (" +
                    reason + "); computing on " + std::to_string(started) + (started == 1 ? " thread" : " threads") +
                    ".\n";
  }
  return start;
}

// ---- CPUs

std::vector<int> current_thread_cpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, omp_get_num_procs());
}

std::vector<CpuInfo> allowed_cpus() {
  const Topology topology = load_topology();
  std::vector<CpuInfo> result;
  for (const int cpu : current_thread_cpus()) {
    CpuInfo info{cpu, cpu, 0};
    if (!topology || !place_from_hwloc(topology.get(), info)) place_from_sysfs(info);
    result.push_back(info);
  }
  return result;
}

void pin_current_thread(int cpu) {
  const int error = set_thread_cpus({cpu});
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot pin a thread to CPU " + std::to_string(cpu));
  }
}

PinnedRun::PinnedRun(int threads, std::vector<int> cpus) : threads_(std::max(threads, 1)), previous_(threads_) {
  if (cpus.empty()) throw std::invalid_argument("a pinned run needs at least one CPU");
  std::atomic<int> refused_cpu = -1;
  std::atomic<int> error = 0;
#pragma omp parallel num_threads(threads_) if (threads_ > 1)
  {
    const int id = omp_get_thread_num();
    previous_[static_cast<std::size_t>(id)] = current_thread_cpus();
    const int cpu = cpus[static_cast<std::size_t>(id) % cpus.size()];
    if (const int refused = set_thread_cpus({cpu}); refused != 0) {
      error = refused;
      refused_cpu = cpu;
    }
  }
  if (error != 0) {
    restore();
    throw std::system_error(error.load(), std::generic_category(),
                            "cannot pin a thread to CPU " + std::to_string(refused_cpu.load()));
  }
}

PinnedRun::~PinnedRun() { restore(); }

void PinnedRun::restore() noexcept {
#pragma omp parallel num_threads(threads_) if (threads_ > 1)
  {
    const std::vector<int>& before = previous_[static_cast<std::size_t>(omp_get_thread_num())];
    if (!before.empty()) set_thread_cpus(before);
  }
}

}  // namespace vardis
